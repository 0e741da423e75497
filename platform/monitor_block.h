// The monitor block, its address text, the launch token and the exit codes.
//
// The monitor block is the 258 bytes through which the programs of the package
// hand work to each other: SHELL queues commands in it, MONITOR runs them and
// records how each one ended, a program that fails leaves its message in it.
// MONITOR keeps the block in a shared mapping of a memory file whose descriptor
// every program it starts inherits. The address text "#SSSS:OOOO" names it: SSSS
// is the descriptor's number and OOOO the block's byte offset in the file, each
// as four upper-case hexadecimal digits. Every other program receives that text
// as its argument and attaches to the block from it.
//
// The block is a fixed binary format shared by all programs: little-endian, no
// padding, every field reached at its byte offset with explicit reads and
// writes. This module owns that layout and the meaning of the exit codes. It
// uses nothing but the C and C++ libraries, so that MONITOR, which links no
// support library, uses the same code as every other program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Byte offsets of the fields and the sizes of the block.
enum : int {
    BLOCK_ACTION_CODE = 0,      // int16: menu code of SHELL's last hand-over, -1 before the first
    BLOCK_LAST_EXIT_CODE = 2,   // int16: status of the last slot program (0 included)
    BLOCK_HANDED_OVER = 4,      // int16: 1 when SHELL handed over, 0 otherwise
    BLOCK_LAUNCH_TOKEN = 6,     // 9 bytes: the launch token and its terminator
    BLOCK_COMMAND_SLOTS = 15,   // 3 slots of 81 bytes, each a NUL-terminated command
    BLOCK_MESSAGE = 15,         // message of a program that ends with exit code 2
    MONITOR_BLOCK_SIZE = 258,   // bytes of the whole block
    BLOCK_SLOT_COUNT = 3,
    BLOCK_SLOT_SIZE = 81,       // bytes of one slot, terminator included
    BLOCK_SLOT_TEXT_MAX = 80,   // characters of a command, terminator excluded
    BLOCK_MESSAGE_MAX = 242,    // characters of a message, so that its terminator fits
    LAUNCH_TOKEN_SIZE = 9,      // 8 characters and the terminator
    BLOCK_ADDRESS_LENGTH = 10,  // characters of "#SSSS:OOOO"
};

// Exit codes of the programs, and the statuses that MONITOR stores for them.
enum : int {
    EXIT_CODE_DONE = 0,
    EXIT_CODE_SILENT = 1,         // ended without a message: bad argument, cancelled, fatal box
    EXIT_CODE_MESSAGE = 2,        // the message is in the block at offset 15
    EXIT_CODE_OUT_OF_MEMORY = 3,
    EXIT_CODE_IO = 4,             // input or output error, or another error without a message
    EXIT_CODE_SCREEN = 6,         // screen configuration not loaded or graphics mode not set
    EXIT_CODE_TOKEN = 8,          // the block's launch token is not the program's own
    EXIT_CODE_FP_FIRST = 129,     // floating-point errors of the run-time library,
    EXIT_CODE_FP_LAST = 139,      //   reported by SHELL as M6101 to M6111
    EXIT_CODE_START_FAILED = 256, // + errno: the program could not be started
    EXIT_CODE_SIGNALLED = 512,    // + signal number: a signal ended the program
};

// The launch token: the same 8 characters and terminator in every program.
extern const char monitor_launch_token[LAUNCH_TOKEN_SIZE];

// One program's hold on the block. A record that holds no block has bytes nullptr.
struct monitor_block {
    unsigned char *bytes = nullptr;  // the block's 258 bytes inside the mapping
    void *mapping = nullptr;         // start of the shared mapping, nullptr for none
    size_t mapping_size = 0;         // bytes mapped from the start of the file
    int fd = -1;                     // descriptor of the file holding the block, -1 for none
    bool owner = false;              // true when this program created the file (MONITOR)
    char address[BLOCK_ADDRESS_LENGTH + 1] = {};  // "#SSSS:OOOO" and its terminator
};

// Writes value (16 bits) as four hexadecimal digits, most significant first,
// upper-case A to F, into out[0..3]; writes no terminator.
void format_hex4(unsigned value, char *out);

// Writes the address text of a block at byte offset of descriptor fd, both
// 0..0xFFFF, into out (ten characters and the terminator).
void monitor_block_format_address(int fd, int offset, char *out);

// Parses an address text strictly: '#', four hex digits, ':', four hex digits
// and the end of the text (digits of either case). Returns false for anything
// else and then leaves *fd and *offset alone.
bool monitor_block_parse_address(const char *text, int *fd, int *offset);

// MONITOR: creates the block in a new memory file that the programs it starts
// inherit (the descriptor is not closed on exec), maps it shared, gives it its
// initial values and fills b->address with offset 0. Returns false with errno
// set when the system refuses; b then holds no block.
bool monitor_block_create(monitor_block *b);

// Every other program: attaches to the block that address names. The text must
// parse strictly, the descriptor must be open on a regular file (a memory file
// is one) at least offset + 258 bytes long, and it must map shared for reading
// and writing. Returns false for anything else (a malformed argument); b then
// holds no block.
bool monitor_block_attach(monitor_block *b, const char *address);

// Attaches to the block at byte offset of the file open on fd, with the checks
// of monitor_block_attach. For tools and tests that open the block file themselves.
bool monitor_block_attach_fd(monitor_block *b, int fd, int offset);

// Unmaps the block, closes the file when this program created it, and leaves b
// holding no block. Harmless on a record that holds none.
void monitor_block_release(monitor_block *b);

// Gives the block its initial values: action code -1, everything else zero.
void monitor_block_init(monitor_block *b);

// Reads and writes one of the int16 fields BLOCK_ACTION_CODE,
// BLOCK_LAST_EXIT_CODE and BLOCK_HANDED_OVER (little-endian, signed). A value
// written is cut to 16 bits.
int monitor_block_get(const monitor_block *b, int field);
void monitor_block_set(monitor_block *b, int field, int value);

// The text of command slot 0..2: its bytes up to the first zero byte, at most
// 81 of them. A text of 81 characters has no terminator in its slot and is not
// a command.
std::string monitor_block_slot(const monitor_block *b, int slot);

// Writes text and its terminator into command slot 0..2. Returns false and
// writes nothing when text is longer than 80 characters or holds a zero byte.
bool monitor_block_set_slot(monitor_block *b, int slot, std::string_view text);

// Writes a zero byte at position pos (0..80) of command slot 0..2: at 0 it
// empties the slot, at a blank it splits a command into path and argument.
void monitor_block_cut_slot(monitor_block *b, int slot, int pos);

// Where a command splits into program path and argument: the position of its
// last blank (the address text holds none, a path may), or -1 when it has none.
int monitor_slot_split(std::string_view command);

// Copies the 9 bytes of the launch token into the block, and compares them.
void monitor_block_write_token(monitor_block *b);
bool monitor_block_token_matches(const monitor_block *b);

// Writes a message for exit code 2 at offset 15, cut to 242 characters so that
// it ends, terminator included, inside the block. A zero byte ends text early.
void monitor_block_write_message(monitor_block *b, std::string_view text);

// The message at offset 15: its bytes up to the first zero byte, at most 242.
std::string monitor_block_message(const monitor_block *b);
