// Paged memory: 2048-byte pages that live in memory frames, in slots of the
// extended memory block or in a swap file, and the frames that element pools take
// their chunks from.
//
// SHELL and MODELER keep their record pools and the screen under open windows
// here, so that they can hold more than conventional memory allows. A page is
// named by its index in a table of PAGE_COUNT descriptors and lives in one of
// three places:
//   - a frame: 2048 bytes of conventional memory (or of the high memory area);
//   - a slot of the program's extended memory block (slot i at offset i * 2048);
//   - the swap file, at offset index * 2048.
// Pages in frames or slots are resident and sit on a recently-used chain; when
// room is needed the least recently used page leaves its place (written to the
// swap file only when its memory copy differs from the file's). Slots are kept on
// the lowest free pages, so that a newly allocated page starts in extended memory.
//
// The frames are also the chunks of the element pools of SHELL and MODELER:
// init_paged_memory installs paged_memory_chunk_source for the pools created
// after it, and a frame lent to a pool is no page's until it comes back.
//
// Page contents belong to the caller, with two rules every user keeps:
//   - bytes 0-3 belong to the pager: it keeps its chain links there while the page
//     sits in a frame, so what a read returns there is unspecified;
//   - bytes 4-5 hold the user's chain word: the index of the next page of the
//     user's chain, or -1 (little-endian 16-bit). Bytes 6-7 are free for the user.
// free_page_chain and the swap-out of pages follow the chain words.
//
// Two forms, chosen when the module is compiled:
//   - SHELL's full form: the high memory area (12 frames and the descriptor table),
//     the largest extended memory block and a swap file, created on the first page
//     that has to go to disk, exclusively and with a unique name, by the large
//     store's temporary-file routine, and removed at exit.
//   - MODELER's reduced form (compile definition KARVO_PAGED_REDUCED): no high
//     memory area, no extended memory and no swap file. Every step that would move
//     a page to or from extended memory or the swap file raises ERR_OUT_OF_MEMORY
//     instead, so pages live only in frames and running out of frames is running
//     out of memory.
//
// Failures: ERR_OUT_OF_MEMORY (1) when no free page descriptor is left, when no
// frame can be had, and in the reduced form whenever a page would have to leave
// its frame; ERR_IO (2) on any swap file failure (the file's error state is
// cleared first). A raise leaves the table consistent: only the page being
// written may then hold undefined data.
//
// This module owns the descriptor table, the frames, the slots' assignment and
// the swap file's contents. It does not own the extended memory block itself
// (lib/xms) nor the swap file's name and lifetime (lib/bigstore).
#pragma once

#include <cstdint>

#include "lib/pool.h"

#ifdef KARVO_PAGED_REDUCED
inline constexpr bool PAGED_REDUCED = true;  // MODELER's form
#else
inline constexpr bool PAGED_REDUCED = false;  // SHELL's form
#endif

enum : uint32_t {
    PAGE_SIZE = 2048,              // bytes of a page, a frame and a slot
    PAGE_COUNT = 5118,             // descriptors in the table
    PAGE_TABLE_BYTES = 40944,      // PAGE_COUNT * 8
    PAGE_HMA_FRAMES = 12,          // frames at the start of the high memory area
    PAGED_SHELL_RESERVE = 16384,   // conventional memory SHELL leaves to the rest of itself
    PAGED_MODELER_RESERVE = 4096,  // the same for MODELER
};

// Room for the file dialog's item arrays (one pointer a name; its names lie in
// page frames), which SHELL and MODELER add to their reserves. An array grows by
// half its size and may move while it grows, so 5000 names take up to
// (3936 + 5904) * 8 bytes at once, about 77 KB; 112 KB holds 8856. It is at
// most 1/32 of the memory budget, so that a small machine keeps its frames.
constexpr uint32_t PAGED_FILE_LIST_ROOM = 114688;
uint32_t paged_file_list_reserve();

enum : int {
    PAGE_NONE = -1,       // no page: the end of a chain, "nothing saved"
    PAGE_CHAIN_WORD = 4,  // offset of the user's chain word in a page
    PAGE_USER_WORD = 6,   // offset of the 16-bit word free for the user
};

// Bits of page_descriptor::flags.
enum : uint8_t {
    PAGE_IN_FRAME = 0x01,  // the data is in a frame
    PAGE_RESIDENT = 0x02,  // in a frame or a slot (on the recently-used chain when in use);
                           // on a free page: it holds a slot
    PAGE_DIRTY = 0x04,     // the data in memory differs from the swap file's
    PAGE_FREE = 0x08,      // on the free chain
};

// One descriptor, 8 bytes. The two link words are the next and the previous page
// (int16, -1 for none) of the chain the page is on: the free chain for a free
// page, the recently-used chain for a page resident in a slot. For a page in a
// frame they hold the frame's number (low and high 16 bits) and its chain links
// lie in bytes 0-3 of the frame.
struct page_descriptor {
    uint8_t flags;       // PAGE_IN_FRAME, PAGE_RESIDENT, PAGE_DIRTY, PAGE_FREE
    uint8_t spare;       // not used
    uint16_t link_low;   // next page, or the frame number's low 16 bits
    uint16_t link_high;  // previous page, or the frame number's high 16 bits
    int16_t location;    // slot of a page in a slot or of a free page holding one;
                         // the chain word of a page only in the swap file;
                         // -1 for a page in use never stored and a free page without slot
};
static_assert(sizeof(page_descriptor) == 8);

// The pager's state, one per program.
struct paged_memory_record {
    bool ready;                 // init_paged_memory has run
    bool hma_held;              // the high memory area holds frames and the table
    page_descriptor *table;     // PAGE_COUNT descriptors (in the HMA or a memory block)
    uint8_t *hma_frames;        // the high memory area's frames, NULL without it
    uint8_t *conv_block;        // the block of conventional frames, NULL when none
    uint32_t hma_frame_count;   // 0 or PAGE_HMA_FRAMES; frames 0 .. count - 1
    uint32_t conv_frame_count;  // frames in conv_block, numbered after the HMA's
    uint32_t free_frame_head;   // first free frame's number + 1, 0 for none
    uint32_t free_frame_count;  // free frames: the list's, then the untouched ones
    uint32_t untouched_frame;   // frames from here to the last were never used: they
                                //   follow the list in order, without link words
    uint32_t lent_frame_count;  // frames handed out by get_page_frame, not yet back
    uint32_t slot_count;        // S: slots of the extended memory block
    int16_t free_head;          // lowest free page, -1 when none
    int16_t lru_head;           // least recently used resident page, -1 when none
    int16_t lru_tail;           // most recently used resident page, -1 when none
    int16_t spare_slot_page;    // highest free page that holds a slot, -1 when none
    // Counters for tests; they never steer the pager.
    uint32_t swap_reads;   // pages read from the swap file
    uint32_t swap_writes;  // pages written to the swap file
    uint32_t evictions;    // pages that left their place for another
};

// Builds the frames and the table, leaving reserve bytes of conventional memory
// to the rest of the program (PAGED_SHELL_RESERVE, PAGED_MODELER_RESERVE):
//   1. full form: the high memory area, when it can be had, gives 12 frames and
//      holds the table; otherwise the table is a memory block (raises 1);
//   2. (largest free block - reserve) / 2048 frames in one block (none when that
//      is 0 or the block cannot be had);
//   3. full form: the largest extended memory block, S = its size / 2048 slots
//      (at most PAGE_COUNT);
//   4. every page free, pages 0 .. S - 1 holding slots 0 .. S - 1.
// Installs paged_memory_chunk_source for the pools created from now on.
void init_paged_memory(uint32_t reserve);

// Size of the largest free block of conventional memory, in paragraphs of 16 bytes.
uint32_t largest_free_dos_block();

// A free 2048-byte frame, 16-byte aligned, for the caller to keep until it calls
// release_page_frame. When none is free, the least recently used page that sits
// in a frame leaves it: into a spare slot when there is one, else to the swap file
// (written only when dirty). Raises 1 when no page sits in a frame (and, in the
// reduced form, when a page would have to leave); 2 when the swap file fails.
void *get_page_frame();

// Puts a frame that get_page_frame gave back on the free-frame list.
void release_page_frame(void *frame);

// The frames as a pool chunk source: get_page_frame and release_page_frame.
extern const pool_chunk_source paged_memory_chunk_source;

// The lowest free page, in use from now on; it starts in its slot when it holds
// one. Raises 1 when no page is free.
int alloc_page();

// Returns a page in use to the free chain; its frame goes back to the free list,
// a slot stays with the free pages. Freeing a free page or an index out of range
// is a caller's mistake: asserted, and ignored when assertions are off.
void free_page(int page);

// Frees the pages of a chain from first, following the chain words, to -1. Stops
// early at an index that names no page in use.
void free_page_chain(int first);

// Frees every page in use.
void free_all_pages();

// Stores PAGE_SIZE bytes from buffer into the page (bytes 0-3 are not kept): in
// its frame or slot, or in a place made for it by evicting the least recently used
// page; when no page is resident at all, straight into the swap file. The page
// becomes the most recently used. Raises 1 or 2 as get_page_frame.
void pager_write_page(const void *buffer, int page);

// Loads the page's PAGE_SIZE bytes into buffer (bytes 0-3 unspecified). A page
// read from the swap file takes a free frame or a spare slot when there is one and
// stays only in the file otherwise; nothing is evicted. Raises 2 when the swap file
// fails (reduced form: 1 for a page that is not in a frame).
void pager_read_page(void *buffer, int page);

// The index of the page after page in its user's chain (its chain word), read
// from wherever the page lives; -1 at the end.
int page_chain_next(int page);

// --- The pager's own steps, public for tests --------------------------------

// Recently-used chain: appends the resident page as the most recent; unlinks it.
void lru_append_page(int page);
void lru_unlink_page(int page);

// Exchanges the flags and locations of two pages that are not in frames, keeping
// their links (moves a slot between two free pages).
void exchange_page_slots(int a, int b);

// Gives a page in use that is not resident a place: a free frame, else a spare
// slot, else (with may_evict) the place of the least recently used page. Returns
// 0 when it has a place, 1 when none could be had without evicting or nothing is
// resident. The caller puts the page on the recently-used chain. Raises as
// get_page_frame.
int pager_bind_frame(int page, bool may_evict);

// Swap file transfers of page index at offset index * 2048. The first write
// creates the file. Raise 2 on failure; in the reduced form raise 1.
void swap_read_page(void *buffer, int page);
void swap_write_page(const void *buffer, int page);

// --- Pool swap ---------------------------------------------------------------

// Stores the pool's chunks up to the last one that holds a live slot, each in a
// page of its own, in chunk order, and returns the first page (-1 for a pool with
// no live slot). While a chunk is written its bytes 4-5 carry the chain word and
// bytes 6-7 the iterator's offset when the iterator stands in that chunk (an
// iterator past the stored chunks is stored as the end of the last one), else 0;
// the chunk headers are restored after. The pool is not changed. On a raise the
// pages taken so far are freed and the raise passes on.
int pool_swap_out(pool *p);

// Rebuilds the pool from the page chain at first, one chunk per page in order: the
// pool's own chunks first, further chunks from its chunk source; chunks left over
// become empty. The chunk headers and the free list are rebuilt and the iterator
// put where it was stored. first = -1 makes the pool empty (chunks kept). The
// chain stays allocated: the caller frees it. Returns the iterator's position.
// Raises 1 when a chunk cannot be had (the pool unchanged), 2 when a page cannot
// be read (the pool then empty, sound).
pool_position pool_swap_in(pool *p, int first);

// --- Inspection and tests ----------------------------------------------------

const paged_memory_record &paged_memory_state();

// The descriptor of a page (index 0 .. PAGE_COUNT - 1).
const page_descriptor &page_descriptor_of(int page);

// Address of a frame by number, and the number of a frame address (-1 for an
// address that is not the start of a frame).
uint8_t *page_frame_address(uint32_t frame);
int64_t page_frame_number(const void *frame);

// Checks every invariant of the pager (chains, flags, frames, slots, the spare).
// Prints each fault on standard error and returns their number (0 when sound).
int paged_memory_check();

// For tests: gives back the frames, the table, the extended memory and the high
// memory area, removes the swap file and restores the default pool chunk source.
// Pools holding frames must be destroyed first.
void paged_memory_reset();
