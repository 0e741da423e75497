// STRVIEW's loaders: the stress materials of the block labels, the activity
// they give, and the results with strains (displacement pairs followed by
// strain triples, two triples on two-sided edges, one per sector at
// multi-sector vertices), paged in one block or edge at a time.
//
// The model, the descriptor, the label resolution and the paging of positions
// and mesh links are SHOW's (show/loaders.h); these routines add what a
// stress node carries (sv_records.h) and keep the payload buffer in step with
// SHOW's node buffer. Messages and exits are SHOW's: a results file that does
// not fit the model is "%s: invalid file format".
#pragma once

#include <cstdint>

#include "lib/stream.h"
#include "lib/window.h"

// STRVIEW's chunk reader of one block label record (length bytes) into
// material index `material`: 50 the seven elastic constants (and the
// elastic flag), 60 the five thermal floats, 90 the two allowable stresses,
// others skipped. A chunk's size is checked against what remains; a chunk
// shorter than its data reads what it holds, a longer one is skipped past.
// Raises 3 for a size below 2 or beyond the record, or a non-finite value.
void sv_read_material_chunks(xfile &data, int16_t material, int32_t length);

// Reads the data files (SHOW's resolution with STRVIEW's chunks), then the
// activity of blocks, edges and vertices, then label -1 for inactive items.
void activate_blocks();

// Bytes the results file must have for the loaded model and its activity.
int64_t sv_expected_results_size();

// Checks the array limits of STRVIEW (2978 vertices, 1092 edges, 448 blocks)
// on the loaded model: raises 1 beyond them.
void sv_check_model_limits();

// Reads the results and the mesh section into the large store, each block's
// ranges of the thirteen display types (its stress material current), then
// the global ranges. Fatal "%s: invalid file format" (results path) when the
// results do not fit; Esc: "Loading cancelled", exit 0.
void sv_load_results(xfile &model, xfile &results, window_record *progress_parent);

// SHOW's paging with the payloads in step.
void sv_page_in_block(int16_t block);
void sv_page_in_block_boundary(int16_t block);
int sv_page_in_edge(int16_t edge);

// Brings the payloads in step with what SHOW's own paging left in the node
// buffer (SHOW's outline routines page edges and boundaries themselves).
void sv_sync_payload();
