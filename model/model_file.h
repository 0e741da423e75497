// The model file (".mod", signature "KM 300"): its layout, the writer, and the
// reader of this format and of the older " 201" format (".OMD").
//
// All numbers little-endian without padding; word = 16 bits, long = 32 bits.
// Lengths in the file are metres: the writer divides every length in memory by
// the model's length_factor, the reader multiplies by it. A half-edge
// reference is a word, edge index * 2 + side, -1 for none; indices are the
// records' positions in their section.
//
// Layout: header (64 bytes), edges (22 bytes each) from 64 plus the header's
// extra byte count, vertices (18), blocks (14), the mesh section (breaking
// points of the edges that belong to a mesh, then per meshed block its mesh
// edges and interior nodes), labels (18 bytes each) at the header's label offset.
//
// The flags of the file are not the memory flags shifted: each record kind has
// its own table (model_file_flags below), and bits without a file meaning are
// neither written nor read.
//
// Messages go to the status line through the model's hooks; every write goes
// to a temporary file beside the model file and is renamed over it only after
// a complete, checked write, so a failed save leaves the old file whole.
#pragma once

#include <cstdint>
#include <string>

#include "model/model.h"

// Sizes and offsets of the current format.
enum : int {
    MODEL_HEADER_SIZE = 64,
    MODEL_EDGE_SIZE = 22,
    MODEL_VERTEX_SIZE = 18,
    MODEL_BLOCK_SIZE = 14,
    MODEL_POINT_SIZE = 8,       // breaking_point_record: float x, y
    MODEL_MESH_EDGE_SIZE = 4,   // mesh_edge_record: two ring successors
    MODEL_MESH_NODE_SIZE = 10,  // mesh_node_record: float x, y, half-edge
    MODEL_LABEL_SIZE = 18,

    MH_SIGNATURE = 0,       // 6 bytes "KM 300"
    MH_TIME = 6,            // long, seconds since 1970 (unsigned)
    MH_CLASS = 10,          // word
    MH_EDGES = 12,          // word E
    MH_VERTICES = 14,       // word V
    MH_BLOCKS = 16,         // word B (outer region included)
    MH_LABELS = 18,         // word L
    MH_LABEL_OFFSET = 20,   // long
    MH_WINDOW = 24,         // 4 floats x1, y1, x2, y2 (metres)
    MH_LENGTH_FACTOR = 40,  // double
    MH_CARRIED = 48,        // word, carried through unchanged
    MH_NODE_TOTAL = 50,     // long
    MH_ZERO = 54,           // 8 zero bytes
    MH_EXTRA = 62,          // word: extra header bytes that follow

    ME_FLAGS = 0,
    ME_RADIUS = 2,
    ME_CX = 6,
    ME_CY = 10,
    ME_POINTS = 14,
    ME_LABEL = 16,
    ME_NEXT0 = 18,
    ME_NEXT1 = 20,
    MV_FLAGS = 0,
    MV_X = 2,
    MV_Y = 6,
    MV_HALF = 10,
    MV_SPACING = 12,
    MV_LABEL = 16,
    MB_FLAGS = 0,
    MB_INTERIOR = 2,
    MB_MESH_EDGES = 4,
    MB_BOUNDARY = 6,
    MB_OWNER = 8,
    MB_START = 10,
    MB_LABEL = 12,
};

// The older format (" 201" and earlier " 2" versions), read only.
enum : int {
    OLD_HEADER_SIZE = 52,  // sig[2], version[4], E at 6, V at 8, B at 10, 4 doubles at 12
    OLD_EDGE_SIZE = 30,    // flags, double radius at 2, cx at 10, cy at 14, label number
                           // at 24 (0 none), next0 at 26, next1 at 28
};

// Limits of the 16-bit references of the file.
enum : int32_t {
    MODEL_MAX_EDGES = 16383,    // so that edge * 2 + 1 fits a signed word
    MODEL_MAX_RECORDS = 32767,  // vertices, blocks, labels: signed word indices
};

enum model_record_kind { MODEL_FILE_EDGE, MODEL_FILE_VERTEX, MODEL_FILE_BLOCK, MODEL_FILE_LABEL };

// File flag bits of a record from its memory flags, and back.
uint16_t model_flags_to_file(model_record_kind kind, uint16_t memory_flags);
uint16_t model_flags_from_file(model_record_kind kind, uint16_t file_flags);

// The float the file holds for a length in memory: the nearest to
// value / factor among those that read back (times the factor) exactly as the
// value, so that writing what was read gives the same bytes.
float model_length_to_file(double value, double factor);
// The memory value of a length read from the file.
float model_length_from_file(float value, double factor);

// Writes the model to m->file_name. A full write (full_write_needed, or
// model_dirty 15, or an existing file that does not match the model) writes
// every section; otherwise the existing file is copied and only the header,
// the records (DIRTY_RECORDS) and the labels (DIRTY_LABELS) are rewritten.
// Compacts the pools and drops unused labels first. Returns 0, or -1 after a
// status message ("!Disk full", "!I/O error", "!Out of memory", "!Internal
// error", "!Unable to open file %s", or the message for a model too large for
// the file's 16-bit references); the old file is then unchanged and
// model_dirty kept.
int write_model_file(model_state *m);

// Progress of a save on the status line: "Saving to file %s, " at 0, then
// "+%2d%s" with the percentage.
void show_save_progress(model_state *m, double fraction);

// Reads m->file_name (with m's length factor) in place of m's records.
// Returns 0; -1 when the file cannot be opened or is not a valid model file
// ("!File %s has invalid format"); the caller then starts a new model. A file
// that does not exist gives no message; one that exists but cannot be opened
// gives "!" and the reason naming it ("%s is not a regular file", "%s is a
// folder", "%s may not be read").
// Out of memory and I/O errors other than a short file are raised. On -1 and
// on a raise m is left as it was. A short mesh section ("!Unexpected end of
// file"), a cancelled mesh loading, or a stored mesh that does not fit its
// boundary keeps the model without those meshes. Files of the older format are
// converted and the name gets ".mod".
//
// The caller sets m's length factor from the problem descriptor first (the
// default is metres). The file keeps its writer's factor: read with another,
// the model is the same in metres, but its breaking points are recomputed from
// lengths rounded in the new unit, and a count that lies at one half may come
// out one different. A stored mesh whose boundary then differs from its
// block's is dropped with "!Stored mesh does not fit the model in this length
// unit and was dropped" (without the unit when the factors agree).
int read_model_file(model_state *m);

// The model name with ".mod" in place of an old model's ".OMD" (in either
// case); any other name as it is.
std::string old_model_name_to_mod(const std::string &name);
