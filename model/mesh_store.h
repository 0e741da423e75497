// The store where meshed pieces keep their interior nodes and mesh edges.
//
// While a piece is meshed, loaded or drawn its mesh lives in the work pools of
// the model state; otherwise it is set aside in paged memory
// (lib/paged_memory.h), one page chain per pool with each chunk in a page of
// its own, by pool_swap_out and pool_swap_in. The handle kept in the piece's
// record is the first page of the chain, -1 for nothing stored. Putting a pool
// aside and getting it back keeps the running index of every record, so the
// indices inside the records stay valid.
//
// The pager must be running before the first mesh is stored, and the pools of
// the model take their chunks from its frames: a program that keeps meshes
// calls mesh_store_start before it makes its model. MODELER does so at
// start-up; so do the tests and the tools that build meshed models
// (tests/support/paged_model.h). The model links MODELER's reduced form
// (karvo_paged_modeler), where pages never leave their frames: the frames are
// the memory of the model's pools and stored meshes alike, and running out of
// them is running out of memory.
//
// This module owns nothing but the meaning of the handles and the size of the
// memory left beside the frames; the pages belong to the pager.
#pragma once

#include <cstddef>
#include <cstdint>

struct pool;

// Conventional memory left beside the frames for the chunk tables of the
// model's pools, on top of PAGED_MODELER_RESERVE. A pool indexes its chunks in
// two tables of memory blocks (12 bytes a chunk, grown by doubling); the
// largest model the file can hold (16383 edges, 32767 vertices, blocks and
// labels: about 1600 chunks) with the mesher's copy of its vertices, edges and
// blocks needs under 48 KB of them at any time.
constexpr uint32_t MESH_STORE_TABLE_RESERVE = 65536;

// Starts MODELER's paged memory: init_paged_memory with PAGED_MODELER_RESERVE
// plus MESH_STORE_TABLE_RESERVE plus extra_reserve (MODELER adds the file
// dialog's room, paged_file_list_reserve). Once per program, before any pool
// of the model is made. Raises 1 when the page table cannot be had.
void mesh_store_start(uint32_t extra_reserve = 0);

// Stores the live records of pool p, which must be packed (records at indices
// 0 .. n - 1, as the mesher and the readers fill them). Returns the handle, -1
// for an empty pool. The pool is left as it is. Raises 1 when no page or frame
// is left (nothing is then kept).
int16_t mesh_store_put(pool *p);

// Empties pool p and refills it from handle h, each record at its old index; h
// stays stored. h = -1 leaves p empty. Raises 1 when the pool cannot get the
// chunks it needs.
void mesh_store_get(pool *p, int16_t h);

// Number of records of record_size bytes stored under h, counted from the pages
// themselves (0 for -1 or a handle that names no page in use).
int32_t mesh_store_count(int16_t h, size_t record_size);

// Frees the pages of handle h; -1 is ignored.
void mesh_store_free(int16_t h);
