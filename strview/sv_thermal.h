// STRVIEW's side of the thermal link: when the settings key Thermal names a
// solved heat transfer problem, STRFEM took each heat-linked block's thermal
// load from that problem's temperatures, and STRVIEW takes the same
// temperatures to compute the stresses of that load.
//
// The link is read as STRFEM reads it (problem/heat_link.h): the heat problem's
// descriptor (completed with the stress problem's folder), its data and
// library files (a block label with a heat material there is heat-linked; the
// data file's record decides for a label both hold) and its results. A
// heat-linked block's temperature change at a point is the heat problem's
// temperature there less the block's dT: linear in each triangle between its
// nodes, as the strains are, so that its mean over a triangle is the change
// STRFEM loaded the triangle with. A block outside the heat problem has no
// thermal load; without
// the key a block's dT is its temperature change. The temperatures live in
// strview_state (thermal_linked, heat_block, heat) and reach the node
// payloads when blocks and edges are paged in.
#pragma once

// Reads the link named by setting (the key's value; nullptr or "" for none)
// on the model just read (block label indices and edge labels as the model
// file holds them). Fatal messages, as STRFEM's: "Unable to open file %s",
// "Problem descriptor file %s has invalid format", "IO error while reading
// file %s", "The thermal problem %s is not a heat transfer problem", "The
// thermal problem %s uses another model", "Data file %s has invalid format"
// (a linked data, library or results file), "The results file %s does not
// match the model". A linked data or library file that cannot be opened is
// skipped. Raises 1 when memory is short.
void sv_load_thermal_link(const char *setting);
