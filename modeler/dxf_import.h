// Import of drawing-exchange files (DXF, text form) into the model.
//
// Points become vertices, lines and straight polyline segments straight edges,
// arcs, circles and bulged polyline segments arc edges; block references are
// expanded through their transforms, nested ones included. Every vertex and
// edge goes through the geometry kernel (geometry.h), so imported geometry
// merges with what the model holds, is cut at every crossing and splits the
// blocks it crosses as if drawn by hand. The import only adds to the model.
//
// Of the file, the HEADER's drawing extents ($EXTMIN, $EXTMAX), every
// ENTITIES section and the BLOCKS section (as the target of INSERT and of
// the copies of an array insert; block names ignore the case of letters) are
// read; every other section, entity and group is skipped. Entities of paper
// space are skipped. Linetypes matter on polyline vertices only: a vertex naming any
// linetype but CONTINUOUS, BYLAYER or BYBLOCK (in any case) drops the segment
// that ends at it and every later one, until a vertex names one of those again.
//
// The file is read whole and checked before the model is touched: a file that
// cannot be read as DXF (a code line that is no number, a value that does not
// fit its group's type, a file cut short, no ENTITIES section, coordinates
// beyond 1e10 once the block transforms are applied) is refused with
// "!File %s has invalid format" and nothing is added. So is a drawing with
// more edges or vertices than a model file can hold, and one that reaches
// beyond the model file's bound of coordinates (1e6 m). Only then are the
// pieces added; Esc (polled through the hooks) stops the import with
// "$Cancelled", and running out of memory with "!Out of memory"; what was
// added stays. What was left out on purpose is told by a message that stays
// ('$'), and a drawing that adds nothing says so.
//
// The view: usable extents (both given, of positive size, within the bound)
// become the view window, widened to take in the current one when the model
// holds something that the window does not cover; without usable extents,
// the box of what the file adds does, with the model's own box. The editor's
// hook makes it square as Zoom Natural does.
//
// During the import the attraction radius is 10 times the model's tolerance
// (its part that follows the window's width, and at least a few float steps
// of the drawing's coordinates), so only end points that coincide to within
// twice that become one vertex; the saved radius comes back afterwards,
// scaled like the tolerance when the import changed the view window. While
// the pieces are added, the kernel searches through a spatial index
// (spatial_index.h), unless the model holds meshes.
//
// The module does not draw and does not run dialogs; dxf_import_command asks
// for the file name through the library's file dialog.
#pragma once

#include <cstdint>
#include <string>

#include "model/model.h"

// What the import asks of the editor around it. Any member may be null: the
// model's own hooks (status, break_requested) are then used, and the view is
// set by model_set_window.
struct dxf_import_hooks {
    void *ctx;
    void (*status)(void *ctx, const char *text);  // status line, first char = kind
    int (*break_requested)(void *ctx);            // nonzero when Esc or Ctrl-C is pending
    // Makes the rectangle the view window and redraws (the editor's Zoom).
    void (*set_view_window)(void *ctx, model_state *m, float x1, float y1, float x2, float y2);
    // Progress of the phase: 0 reading the file, 1 adding the pieces.
    void (*progress)(void *ctx, int phase, double fraction);
};

// Results of dxf_import_file.
enum : int {
    DXF_IMPORTED = 0,  // the whole drawing was added
    DXF_REFUSED = -1,  // nothing added: the file could not be opened or read
    DXF_STOPPED = -2,  // Esc, out of memory, or blocks without header: part added
};

// Counts of what an import left out on purpose, for its closing note.
struct dxf_import_notes {
    int32_t unequal_curves;     // arcs and bulges under a transform that is no similarity
    int32_t tilted;             // entities whose extrusion is neither +Z nor -Z
    int32_t recursive_inserts;  // block references nested too deep or into themselves
    int32_t missing_blocks;     // block references to blocks that do not exist
    int32_t degenerate;         // zero-length lines, zero-radius arcs and circles
    int32_t unread_curves;      // LWPOLYLINE, ELLIPSE and SPLINE entities, not read
    int32_t pieces;             // vertices and edges handed to the kernel
};

// Imports the DXF file at path into m (see the module comment). Messages go
// through hooks (or the model's status hook): "Reading file %s...", the
// failure messages, "$Cancelled", and a note of what was left out. Returns
// DXF_IMPORTED, DXF_REFUSED or DXF_STOPPED; notes (may be null) receives the
// counts. Raises nothing.
int dxf_import_file(model_state *m, const std::string &path, const dxf_import_hooks *hooks,
                    dxf_import_notes *notes = nullptr);

// The File pull-down's Import DXF item: "Select file from the list", the file
// dialog (pattern "*.dxf", title "DXF File", button "OK"), then dxf_import_file.
// Cancel changes nothing. Returns what dxf_import_file returned, or 1 for a
// cancelled dialog.
int dxf_import_command(model_state *m, const dxf_import_hooks *hooks);

// Moves the sides of window w (x1, y1, x2, y2, the model's length unit) that
// lie beyond the model file's bound of coordinates onto it, so that the model
// file can hold the window.
void dxf_clamp_window(const model_state *m, double w[4]);

// Index of text in the sorted table of the keywords the reader knows (exact,
// case-sensitive byte comparison), -1 when it is none of them.
int dxf_keyword_index(const char *text);
