// The store where meshed pieces keep their interior nodes and mesh edges.
//
// While a piece is meshed, loaded or drawn its mesh lives in the work pools of
// the model state; otherwise it is set aside here under a 16-bit handle kept in
// the piece's record. Putting a pool aside and getting it back keeps the
// running index of every record, so the indices inside the records stay valid.
//
// The records are kept in memory blocks, one block per stored pool. This is the
// only module that knows where stored meshes live.
#pragma once

#include <cstddef>
#include <cstdint>

struct pool;

// Stores the live records of pool p, which must be packed (records at indices
// 0 .. n - 1, as the mesher and the readers fill them), record_size bytes each.
// Returns the handle, -1 for an empty pool. The pool is left as it is. Raises 1.
int16_t mesh_store_put(pool *p, size_t record_size);

// Empties pool p and refills it from handle h, each record at its old index.
// h = -1 leaves p empty. Raises 1.
void mesh_store_get(pool *p, int16_t h);

// Number of records stored under h (0 for -1 or an unknown handle).
int32_t mesh_store_count(int16_t h);

// Frees what handle h holds; -1 is ignored.
void mesh_store_free(int16_t h);

// Number of handles in use (for tests: a model freed whole leaves none).
int mesh_store_in_use();
