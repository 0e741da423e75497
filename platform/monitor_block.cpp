/*
 * Keeps a small fixed-size block in a memory file that a parent and the programs it starts map
 * together, so number fields, command slots, a token and a message pass between processes as plain
 * bytes. The creator sizes, maps and initialises the block and hands on its descriptor and offset
 * as a short text; a child parses that text and maps the same memory. The accessors work directly
 * on the mapped bytes and take no lock, so they need a successful create or attach first and are
 * not valid after release.
 */
#include "platform/monitor_block.h"

#include "platform/process.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

static_assert(BLOCK_COMMAND_SLOTS + BLOCK_SLOT_COUNT * BLOCK_SLOT_SIZE == MONITOR_BLOCK_SIZE);
// The slots and the message area both run to the block's last byte, so they overlap: a written
// message can destroy slot text, and the reverse.
static_assert(BLOCK_MESSAGE + BLOCK_MESSAGE_MAX + 1 == MONITOR_BLOCK_SIZE);
static_assert(BLOCK_LAUNCH_TOKEN + LAUNCH_TOKEN_SIZE == BLOCK_COMMAND_SLOTS);

// C++ rejects an array with no room for the literal's terminator, so LAUNCH_TOKEN_SIZE covers the
// closing zero, which is copied and compared too.
const char monitor_launch_token[LAUNCH_TOKEN_SIZE] = "KARVO300";

// Fills from the right and writes exactly four characters with no terminator; bits above the low
// 16 are dropped. 0x1A3 gives "01A3".
void format_hex4(unsigned value, char *out) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 3; i >= 0; i--) {
        out[i] = digits[value & 0xF];
        value >>= 4;
    }
}

void monitor_block_format_address(int fd, int offset, char *out) {
    assert(fd >= 0 && fd <= 0xFFFF && offset >= 0 && offset <= 0xFFFF);
    // The template supplies the '#', the ':' and the terminator that format_hex4 leaves out.
    // Descriptor 5 with offset 0x20 becomes "#0005:0020".
    std::memcpy(out, "#0000:0000", BLOCK_ADDRESS_LENGTH + 1);
    format_hex4(static_cast<unsigned>(fd), out + 1);
    format_hex4(static_cast<unsigned>(offset), out + 6);
}

// The value of one hexadecimal digit of either case, -1 for any other character.
static int monitor_block_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads four hex digits at text; false when one of them is not a digit.
static bool monitor_block_parse_hex4(const char *text, int *value) {
    int v = 0;
    for (int i = 0; i < 4; i++) {
        int d = monitor_block_hex_digit(text[i]);
        if (d < 0) return false;
        v = v * 16 + d;
    }
    *value = v;
    return true;
}

// Stores fd and offset only once the whole text has passed, so a failure leaves the caller's
// variables as they were.
bool monitor_block_parse_address(const char *text, int *fd, int *offset) {
    if (text == nullptr || text[0] != '#') return false;
    // Each check stops at the first character that is wrong, so a short text
    // is never read past its terminator.
    int f = 0, o = 0;
    if (!monitor_block_parse_hex4(text + 1, &f)) return false;
    if (text[5] != ':') return false;
    if (!monitor_block_parse_hex4(text + 6, &o)) return false;
    if (text[10] != '\0') return false;
    *fd = f;
    *offset = o;
    return true;
}

bool monitor_block_create(monitor_block *b) {
    *b = monitor_block{};
    // No close-on-exec: the descriptor is how the programs we start reach the block.
    int fd = memfd_create("karvo-monitor-block", 0);
    if (fd < 0) return false;
    if (process_size_file(fd, MONITOR_BLOCK_SIZE) != 0) {
        // close may change errno, so the cause of the failure is kept across it.
        int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    if (fd > 0xFFFF) {  // the address text has four digits for it
        close(fd);
        errno = EMFILE;
        return false;
    }
    if (!monitor_block_attach_fd(b, fd, 0)) {
        int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    // Must follow the attach, which resets the whole record and would clear the mark.
    b->owner = true;
    monitor_block_init(b);
    return true;
}

// Leaves the block's contents alone, since the creator has already filled them, and does not take
// ownership of the descriptor.
bool monitor_block_attach(monitor_block *b, const char *address) {
    int fd = -1, offset = 0;
    *b = monitor_block{};
    if (!monitor_block_parse_address(address, &fd, &offset)) return false;
    return monitor_block_attach_fd(b, fd, offset);
}

bool monitor_block_attach_fd(monitor_block *b, int fd, int offset) {
    *b = monitor_block{};
    if (fd < 0 || fd > 0xFFFF || offset < 0 || offset > 0xFFFF) return false;
    // A terminal, a pipe or a closed descriptor is not a block, and a file too
    // short for the block would end the program with a bus error at the first
    // access past its end.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size_t size = static_cast<size_t>(offset) + MONITOR_BLOCK_SIZE;
    if (st.st_size < 0 || static_cast<size_t>(st.st_size) < size) return false;
    // mmap accepts only page-aligned file offsets, so the mapping starts at the file's beginning
    // and the block's offset is added to the pointer afterwards.
    void *m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) return false;
    b->mapping = m;
    b->mapping_size = size;
    b->bytes = static_cast<unsigned char *>(m) + offset;
    b->fd = fd;
    monitor_block_format_address(fd, offset, b->address);
    return true;
}

void monitor_block_release(monitor_block *b) {
    if (b->mapping != nullptr) munmap(b->mapping, b->mapping_size);
    // A process that merely attached keeps its descriptor open, so it can still attach again or
    // pass it on.
    if (b->owner && b->fd >= 0) close(b->fd);
    *b = monitor_block{};
}

void monitor_block_init(monitor_block *b) {
    std::memset(b->bytes, 0, MONITOR_BLOCK_SIZE);
    // Zero would read as a real action code; -1 is stored as FF FF and comes back as -1.
    monitor_block_set(b, BLOCK_ACTION_CODE, -1);
}

int monitor_block_get(const monitor_block *b, int field) {
    assert(field == BLOCK_ACTION_CODE || field == BLOCK_LAST_EXIT_CODE ||
           field == BLOCK_HANDED_OVER);
    unsigned v = b->bytes[field] | (static_cast<unsigned>(b->bytes[field + 1]) << 8);
    // Going through 16 bits restores the sign: bytes FE FF make 0xFFFE, which is returned as -2
    // rather than 65534.
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

void monitor_block_set(monitor_block *b, int field, int value) {
    assert(field == BLOCK_ACTION_CODE || field == BLOCK_LAST_EXIT_CODE ||
           field == BLOCK_HANDED_OVER);
    // Keeps the low 16 bits, low byte first: 300 is stored as 2C 01, while 70000 would read back
    // as 4464.
    unsigned v = static_cast<uint16_t>(value);
    b->bytes[field] = static_cast<unsigned char>(v & 0xFF);
    b->bytes[field + 1] = static_cast<unsigned char>(v >> 8);
}

// Text of the bytes at p up to the first zero byte, at most max of them.
static std::string monitor_block_text(const unsigned char *p, size_t max) {
    const void *end = std::memchr(p, 0, max);
    // Without a zero byte the text is taken to fill the area, so reading stops at its end whatever
    // another process wrote there.
    size_t n = end ? static_cast<size_t>(static_cast<const unsigned char *>(end) - p) : max;
    return std::string(reinterpret_cast<const char *>(p), n);
}

static unsigned char *monitor_block_slot_bytes(const monitor_block *b, int slot) {
    assert(slot >= 0 && slot < BLOCK_SLOT_COUNT);
    return b->bytes + BLOCK_COMMAND_SLOTS + slot * BLOCK_SLOT_SIZE;
}

std::string monitor_block_slot(const monitor_block *b, int slot) {
    return monitor_block_text(monitor_block_slot_bytes(b, slot), BLOCK_SLOT_SIZE);
}

bool monitor_block_set_slot(monitor_block *b, int slot, std::string_view text) {
    // Refuses rather than shortens, and leaves the slot untouched; an embedded zero would make the
    // slot read back shorter than what was given.
    if (text.size() > BLOCK_SLOT_TEXT_MAX || text.find('\0') != std::string_view::npos) {
        return false;
    }
    unsigned char *p = monitor_block_slot_bytes(b, slot);
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    return true;
}

void monitor_block_cut_slot(monitor_block *b, int slot, int pos) {
    assert(pos >= 0 && pos <= BLOCK_SLOT_TEXT_MAX);
    // Only this byte changes: the text after it stays in the block, though monitor_block_slot no
    // longer returns it.
    monitor_block_slot_bytes(b, slot)[pos] = 0;
}

// Splits at the last space: "A B C" gives 3, and a trailing space counts as well. Check for -1
// before using the result as a cut position, which must not be negative.
int monitor_slot_split(std::string_view command) {
    size_t pos = command.rfind(' ');
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

void monitor_block_write_token(monitor_block *b) {
    std::memcpy(b->bytes + BLOCK_LAUNCH_TOKEN, monitor_launch_token, LAUNCH_TOKEN_SIZE);
}

// A freshly initialised block does not match, because its token bytes are zero until
// monitor_block_write_token runs.
bool monitor_block_token_matches(const monitor_block *b) {
    return std::memcmp(b->bytes + BLOCK_LAUNCH_TOKEN, monitor_launch_token,
                       LAUNCH_TOKEN_SIZE) == 0;
}

void monitor_block_write_message(monitor_block *b, std::string_view text) {
    size_t n = text.find('\0');
    if (n == std::string_view::npos) n = text.size();
    // An overlong message is cut, unlike slot text, which leaves the block's last byte for the
    // terminator.
    if (n > BLOCK_MESSAGE_MAX) n = BLOCK_MESSAGE_MAX;
    std::memcpy(b->bytes + BLOCK_MESSAGE, text.data(), n);
    b->bytes[BLOCK_MESSAGE + n] = 0;
}

std::string monitor_block_message(const monitor_block *b) {
    return monitor_block_text(b->bytes + BLOCK_MESSAGE, BLOCK_MESSAGE_MAX);
}
