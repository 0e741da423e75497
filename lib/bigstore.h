// The large store: one sequential byte stream per program, addressed by a 32-bit
// position, that holds more than conventional memory can.
//
// The stream lies in three tiers, one after the other in stream order: a block of
// conventional memory (positions 0 up to the memory part), the program's extended
// memory block (up to the extended end), and a temporary file for the rest.
// Callers read, write and seek as in a file. Small transfers to the two slow tiers
// go through a 4096-byte staging buffer that reads ahead and writes behind, so that
// sequential access in small records costs one slow transfer per 4096 bytes;
// transfers of 4096 bytes and more go straight through. The conventional part can
// be enlarged after the data is written, moving data out of the slow tiers into it.
//
// The temporary file "$KARVO$.TMP" with a unique suffix is created on first need,
// exclusively and readable by its owner only, in the folder KARVOTMP names or else
// in the current directory, and removed by an at-exit handler, so also when a
// raise with no frame ends the program.
//
// Failures: the temporary file cannot be created (the last stream failure's text
// then names the folder and says why, for the caller's message), a file read or write fails, a
// move to or from extended memory fails, or the stream would grow past 2^31 - 1
// bytes: error 2. After a failed write the end is cut back to the data the tiers
// really hold. A read that runs past the end reads nothing, raises nothing and says
// so by returning 0.
//
// This module owns the store's state, its conventional block and its temporary
// file; the extended memory block belongs to lib/xms.
#pragma once

#include <cstdint>
#include <string>

#include "lib/stream.h"

enum : int32_t {
    BIGSTORE_STAGING_BYTES = 4096,  // size of the staging buffer
    BIGSTORE_FILE_PIECE = 65535,    // largest single transfer to or from the file
};

// The store's state, one per program.
struct bigstore_record {
    int32_t position;          // logical position in the stream
    int32_t end;               // size of the stream: the highest position written
    uint32_t memory_part;      // bytes held in the conventional block: positions 0 up to it
    uint8_t *conventional;     // the conventional block (lib/mem), NULL until the part is set
    int64_t extended_end;      // memory part + extended block size: end of the extended tier
    int64_t file_bias;         // a position p >= extended end lies at file offset
                               // p + bias - extended end
    uint16_t read_ahead;       // bytes at the staging buffer's end holding the stream
                               // from position on
    uint16_t write_behind;     // bytes at the staging buffer's start holding the stream just
                               // before position, not yet in a slow tier; never both non-zero
    int64_t file_read_pos;     // stream position the file stands at after the last read,
                               // -1 unknown
    int64_t file_write_pos;    // the same after the last write, -1 unknown
    uint8_t staging[BIGSTORE_STAGING_BYTES];  // the staging buffer
    xfile temp;                // the temporary file's stream, empty until first needed
    std::string temp_path;     // its absolute path, empty when none
    // Counters for tests and the benchmark; they never steer the store.
    uint32_t slow_reads;       // calls of bigstore_read_slow
    uint32_t slow_writes;      // calls of bigstore_write_slow
    uint32_t file_seeks;       // seeks of the temporary file
};

// Takes the largest extended memory block (xms_alloc_largest_emb); the extended
// end becomes the memory part plus its size. Returns the block's size in bytes, 0
// when there is none. Called once at start, before anything is written.
uint32_t bigstore_init_xms();

// Enlarges the conventional part as far as memory allows, keeping leave bytes of
// conventional memory free, and moves the data at those positions out of the slow
// tiers into it. reserve bytes are held while the block grows and freed after, so
// that much stays for later small blocks. When the new part would not be larger,
// nothing changes. Raises 2 when a slow tier fails while data moves.
void bigstore_set_memory_part(uint16_t reserve, uint32_t leave);

// Writes count bytes at the position and advances it. Returns the new end (the
// unchanged end for a count of 0 or less, which writes nothing). A write that
// starts past the end first fills the gap with zero bytes. Raises 2 when the
// stream would pass 2^31 - 1 bytes (nothing written) or a slow tier fails (the end
// is then cut back to what the tiers hold and the position set to the end).
int32_t bigstore_write(const void *src, int32_t count);

// Reads count bytes at the position and advances it. Returns count, or 0 when
// count is 0 or less or position + count passes the end: then nothing is read,
// dest and the position are untouched. Raises 2 when a slow tier fails; the
// position is then as before the call.
int32_t bigstore_read(void *dest, int32_t count);

// Moves the position to offset from origin 0 (start), 1 (position) or 2 (end).
// Returns 0, or -1 for another origin or a target below 0 or past 2^31 - 1 (the
// position is then unchanged). A target past the end is allowed. Raises 2 when
// the staged bytes cannot be written out.
int bigstore_seek(int32_t offset, int origin);

// The position.
int32_t bigstore_tell();

// Transfers count bytes at the position from or to the slow tiers (the extended
// block, then the file), advancing the position. The position must be at or past
// the memory part. The write opens the file when it needs it. Raise 2 on failure;
// a failed write goes through bigstore_io_error.
void bigstore_read_slow(void *dest, int32_t count);
void bigstore_write_slow(const void *src, int32_t count);

// Creates the temporary file (see above) and registers bigstore_exit_handler.
// Raises 2 when it cannot be created (a missing or unwritable folder). Does
// nothing when the file is open already.
void bigstore_open_temp();

// The temporary file's stream (empty until bigstore_open_temp), for a program that
// uses the temporary file on its own.
xfile &bigstore_temp_stream();

// At exit: closes and removes the temporary file. Never raises; safe to repeat.
void bigstore_exit_handler();

// Recovery after a failed write to the temporary file: clears the stream's error,
// cuts the end back to what the tiers hold (the file's length counts), sets the
// position to the end, forgets the staged bytes and the file's positions, and
// raises 2.
[[noreturn]] void bigstore_io_error();

// The state, for tests and the benchmark.
const bigstore_record &bigstore_state();

// For tests: removes the temporary file, frees the conventional block and starts
// the store over empty (no memory part, no extended tier). The extended block
// stays with lib/xms; call bigstore_init_xms again to use it.
void bigstore_reset();
