// The monitor block's layout, its address text, and attaching to it.
#include "platform/monitor_block.h"
#include "tests/support/block_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A block record over plain memory, with bytes beyond the block to catch overruns.
struct memory_block {
    // The 16 guard bytes hold 0xEE, a value neither the zeroed fields nor the test texts use, so
    // tail_untouched() notices a write past the block. b.bytes points into this vector's storage,
    // so the vector must not be resized while b is in use.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(MONITOR_BLOCK_SIZE + 16, 0xEE);
    monitor_block b;
    memory_block() {
        b.bytes = bytes.data();
        monitor_block_init(&b);
    }
    bool tail_untouched() const {
        for (size_t i = MONITOR_BLOCK_SIZE; i < bytes.size(); i++) {
            if (bytes[i] != 0xEE) return false;
        }
        return true;
    }
};

// A file of size bytes, open for reading and writing (or as flags say).
int open_file_of_size(const temp_dir &dir, const char *name, off_t size, int flags = O_RDWR) {
    // The file is created for writing first because ftruncate needs write access. Only then is it
    // reopened with narrower flags. The caller closes the returned descriptor.
    std::string path = dir.path + "/" + name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    if (flags != O_RDWR) {
        close(fd);
        fd = open(path.c_str(), flags | O_CLOEXEC);
    }
    return fd;
}

}  // namespace

TEST(MonitorBlock, FieldsLieAtTheirOffsetsLittleEndian) {
    memory_block m;
    monitor_block *b = &m.b;
    // A fresh block holds -1 as its action code, stored as the 16-bit value 0xFFFF, and zeros
    // everywhere else.
    EXPECT_EQ(monitor_block_get(b, BLOCK_ACTION_CODE), -1);
    EXPECT_EQ(m.bytes[0], 0xFF);
    EXPECT_EQ(m.bytes[1], 0xFF);
    for (int i = 2; i < MONITOR_BLOCK_SIZE; i++) ASSERT_EQ(m.bytes[i], 0) << i;

    monitor_block_set(b, BLOCK_ACTION_CODE, 33);
    // 512 + 11 is 523, or 0x020B, so the low byte 0x0B comes first and 0x02 second.
    monitor_block_set(b, BLOCK_LAST_EXIT_CODE, 512 + 11);
    monitor_block_set(b, BLOCK_HANDED_OVER, 1);
    const unsigned char expected[6] = {33, 0, 0x0B, 0x02, 1, 0};
    EXPECT_EQ(std::memcmp(m.bytes.data(), expected, 6), 0);
    EXPECT_EQ(monitor_block_get(b, BLOCK_LAST_EXIT_CODE), 523);
    // Reading has to extend the sign: the stored 0xFFFE must come back as -2, not as 65534.
    monitor_block_set(b, BLOCK_LAST_EXIT_CODE, -2);
    EXPECT_EQ(monitor_block_get(b, BLOCK_LAST_EXIT_CODE), -2);

    monitor_block_write_token(b);
    // The token's eight characters and its terminator fill bytes 6 to 14, right up to the first
    // slot at 15.
    EXPECT_EQ(std::memcmp(m.bytes.data() + 6, monitor_launch_token, 9), 0);
    EXPECT_EQ(std::strlen(monitor_launch_token), 8u);
    EXPECT_TRUE(monitor_block_token_matches(b));
    m.bytes[14] = 'x';  // the terminator is compared too
    EXPECT_FALSE(monitor_block_token_matches(b));

    ASSERT_TRUE(monitor_block_set_slot(b, 0, "a"));
    ASSERT_TRUE(monitor_block_set_slot(b, 1, "b"));
    ASSERT_TRUE(monitor_block_set_slot(b, 2, "c"));
    // The slots lie 81 bytes apart, at 15, 96 and 177, each with room for 80 characters and a
    // terminator.
    EXPECT_EQ(m.bytes[15], 'a');
    EXPECT_EQ(m.bytes[96], 'b');
    EXPECT_EQ(m.bytes[177], 'c');
    EXPECT_TRUE(m.tail_untouched());
}

TEST(MonitorBlock, SlotTextsAndTheirLimits) {
    memory_block m;
    monitor_block *b = &m.b;
    std::string longest(80, 'p');
    ASSERT_TRUE(monitor_block_set_slot(b, 2, longest));
    EXPECT_EQ(monitor_block_slot(b, 2), longest);
    // Slot 2 starts at 177, so the terminator of an 80-character text lands on 257, the last byte
    // of the block.
    EXPECT_EQ(m.bytes[257], 0);
    EXPECT_FALSE(monitor_block_set_slot(b, 1, std::string(81, 'q')));
    // The explicit length 3 keeps the embedded zero in the string. Such a text is refused, as it
    // would read back as just "a".
    EXPECT_FALSE(monitor_block_set_slot(b, 1, std::string("a\0b", 3)));
    EXPECT_EQ(monitor_block_slot(b, 1), "");  // nothing written by a refused text
    std::memset(m.bytes.data() + 96, 'x', 81);  // no terminator in its slot
    // Reading stops at the slot's end, after 81 bytes, and does not run on into slot 2, which
    // still holds its 80 letters.
    EXPECT_EQ(monitor_block_slot(b, 1).size(), 81u);
    EXPECT_TRUE(m.tail_untouched());

    ASSERT_TRUE(monitor_block_set_slot(b, 0, "/opt/my progs/FIELDLIN.OVL #0003:0000"));
    // The path is 26 characters long, so the cut falls on the blank before the address and drops
    // both. The blank inside the directory name stays.
    monitor_block_cut_slot(b, 0, 26);
    EXPECT_EQ(monitor_block_slot(b, 0), "/opt/my progs/FIELDLIN.OVL");
    monitor_block_cut_slot(b, 0, 0);
    EXPECT_EQ(monitor_block_slot(b, 0), "");
}

TEST(MonitorBlock, CommandsSplitAtTheirLastBlank) {
    // The last blank counts because directory names may contain blanks while the address has none.
    // The first path has 15 characters of directory and 12 of file name, so its split is 27.
    // Without a blank the result is -1.
    struct { const char *command; int split; } cases[] = {
        {"/usr/lib/karvo/FIELDLIN.OVL #0003:0000", 27},
        {"/home/a b/c d/POSTCALC.OVL #0003:0000", 26},
        {"NOBLANK", -1},
        {"", -1},
        {"trailing ", 8},
    };
    for (auto &c : cases) EXPECT_EQ(monitor_slot_split(c.command), c.split) << c.command;
}

TEST(MonitorBlock, MessageIsCutToEndInsideTheBlock) {
    // The message starts at byte 15 and shares its space with the slots. Up to the block's end
    // there are 243 bytes, so 242 characters fit beside the terminator and a text of 243 loses its
    // last one.
    struct { size_t length; size_t kept; } cases[] = {{0, 0}, {30, 30}, {241, 241},
                                                      {242, 242}, {243, 242}, {400, 242}};
    for (auto &c : cases) {
        memory_block m;
        std::string text;
        for (size_t i = 0; i < c.length; i++) text += static_cast<char>('a' + i % 26);
        monitor_block_write_message(&m.b, text);
        EXPECT_EQ(monitor_block_message(&m.b), text.substr(0, c.kept)) << c.length;
        EXPECT_EQ(m.bytes[15 + c.kept], 0) << c.length;
        EXPECT_TRUE(m.tail_untouched()) << c.length;
    }
    memory_block m;
    std::memset(m.bytes.data() + 15, 'z', MONITOR_BLOCK_SIZE - 15);  // a writer forgot the end
    // All 243 bytes hold a letter here, yet the read gives 242: the last byte is reserved for the
    // terminator and never counted as text.
    EXPECT_EQ(monitor_block_message(&m.b), std::string(242, 'z'));
}

TEST(MonitorBlockAddress, FormatHasTenCharactersAndUpperCaseDigits) {
    struct { int fd, offset; const char *text; } cases[] = {
        {3, 0, "#0003:0000"}, {3, 80, "#0003:0050"}, {0xAB, 0xCDEF, "#00AB:CDEF"},
        {0xFFFF, 0xFFFF, "#FFFF:FFFF"}, {0, 0, "#0000:0000"},
    };
    for (auto &c : cases) {
        char text[11];
        // The filler makes a missing terminator or an unwritten digit show up in the comparison.
        std::memset(text, '?', sizeof text);
        monitor_block_format_address(c.fd, c.offset, text);
        EXPECT_STREQ(text, c.text);
    }
    char four[5] = "....";
    format_hex4(0x0A5F, four);
    EXPECT_STREQ(four, "0A5F");  // and no terminator written past the digits
}

TEST(MonitorBlockAddress, ParseIsStrict) {
    // Digits are hexadecimal in either case, so "0050" gives 80.
    struct { const char *text; int fd, offset; } good[] = {
        {"#0003:0000", 3, 0}, {"#0003:0050", 3, 80}, {"#00ab:cDeF", 0xAB, 0xCDEF},
        {"#FFFF:FFFF", 0xFFFF, 0xFFFF},
    };
    for (auto &c : good) {
        int fd = -1, offset = -1;
        EXPECT_TRUE(monitor_block_parse_address(c.text, &fd, &offset)) << c.text;
        EXPECT_EQ(fd, c.fd) << c.text;
        EXPECT_EQ(offset, c.offset) << c.text;
    }
    // Leading blanks, signs and "0x" are listed because library parsers such as strtol accept
    // them, while here each number must be exactly four hex digits.
    const char *bad[] = {
        "",            "#",           "0003:0000",    "#003:0000",   "#00003:0000",
        "#0003:000",   "#0003:00000", "#0003-0000",   "#0003:000G",  "#G003:0000",
        " #0003:0000", "#0003:0000 ", "#0x03:0000",   "#+003:0000",  "#0003:-000",
        "#0003",       "#0003:",      "##0003:0000",  "#0003::0000", "#0003:0000\n",
    };
    for (const char *text : bad) {
        // The values 7 and 9 show that a refused text leaves both outputs as they were, even when
        // its first half is valid.
        int fd = 7, offset = 9;
        EXPECT_FALSE(monitor_block_parse_address(text, &fd, &offset)) << '"' << text << '"';
        EXPECT_EQ(fd, 7);
        EXPECT_EQ(offset, 9);
    }
    int fd = 0, offset = 0;
    EXPECT_FALSE(monitor_block_parse_address(nullptr, &fd, &offset));
}

TEST(MonitorBlockAttach, RefusesAnythingButALargeEnoughSharedFile) {
    temp_dir dir;
    monitor_block b;
    // Closed descriptor, a descriptor number that does not fit, the offset too.
    EXPECT_FALSE(monitor_block_attach(&b, "#0FFF:0000"));
    // 0x10000 needs five hex digits, one more than the address text holds for either number.
    EXPECT_FALSE(monitor_block_attach_fd(&b, 0x10000, 0));
    EXPECT_FALSE(monitor_block_attach_fd(&b, 3, 0x10000));
    EXPECT_FALSE(monitor_block_attach(&b, "#0003:00"));
    EXPECT_EQ(b.bytes, nullptr);
    // A pipe, a character device.
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    EXPECT_FALSE(monitor_block_attach_fd(&b, p[0], 0));
    EXPECT_FALSE(monitor_block_attach_fd(&b, p[1], 0));
    close(p[0]);
    close(p[1]);
    // The device is opened for reading and writing, so its access mode cannot be the reason for
    // the refusal.
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    EXPECT_FALSE(monitor_block_attach_fd(&b, null_fd, 0));
    close(null_fd);
    // A file one byte too short, for offset 0 and for offset 80.
    int short_fd = open_file_of_size(dir, "short", 257);
    EXPECT_FALSE(monitor_block_attach_fd(&b, short_fd, 0));
    close(short_fd);
    // These 337 bytes exceed the block's size, but only 257 remain from offset 80, so the size
    // check has to include the offset.
    int short80 = open_file_of_size(dir, "short80", 80 + 257);
    EXPECT_FALSE(monitor_block_attach_fd(&b, short80, 80));
    close(short80);
    // Open for reading only: it cannot be mapped for writing.
    int read_only = open_file_of_size(dir, "ro", 258, O_RDONLY);
    // At 258 bytes the size is sufficient, which leaves the access mode as the only ground for
    // refusal.
    EXPECT_FALSE(monitor_block_attach_fd(&b, read_only, 0));
    close(read_only);
    EXPECT_EQ(b.bytes, nullptr);

    // Exactly large enough, at offset 80: writes reach the file at 80 onwards.
    int fd = open_file_of_size(dir, "ok", 80 + 258);
    char address[11];
    // Offset 80 is no multiple of the page size, which mmap demands of its offset, so attaching
    // must cope with an unaligned start.
    monitor_block_format_address(fd, 80, address);
    ASSERT_TRUE(monitor_block_attach(&b, address));
    EXPECT_STREQ(b.address, address);
    monitor_block_set(&b, BLOCK_ACTION_CODE, 0x1234);
    monitor_block_release(&b);
    EXPECT_EQ(b.bytes, nullptr);
    unsigned char two[2] = {};
    // Reading through the descriptor after the release shows that the mapping was shared; writes
    // to a private one would never reach the file.
    ASSERT_EQ(pread(fd, two, 2, 80), 2);
    EXPECT_EQ(two[0], 0x34);
    EXPECT_EQ(two[1], 0x12);
    // Release does not close a descriptor it did not open.
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
    close(fd);
}

TEST(MonitorBlockCreate, MemoryFileIsInheritedAndInitialised) {
    monitor_block b;
    ASSERT_TRUE(monitor_block_create(&b));
    // Close-on-exec must be off, or a started program could not attach through the descriptor
    // number in the address.
    EXPECT_EQ(fcntl(b.fd, F_GETFD) & FD_CLOEXEC, 0);
    struct stat st;
    ASSERT_EQ(fstat(b.fd, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_GE(st.st_size, MONITOR_BLOCK_SIZE);
    EXPECT_EQ(block_address(b.fd, 0), b.address);
    EXPECT_EQ(monitor_block_get(&b, BLOCK_ACTION_CODE), -1);
    EXPECT_EQ(monitor_block_slot(&b, 0), "");

    // A second hold on the same block through its address sees the same bytes.
    monitor_block other;
    ASSERT_TRUE(monitor_block_attach(&other, b.address));
    monitor_block_set(&other, BLOCK_HANDED_OVER, 1);
    EXPECT_EQ(monitor_block_get(&b, BLOCK_HANDED_OVER), 1);
    monitor_block_release(&other);
    // The number is copied first, since the release may change b.fd.
    int fd = b.fd;
    monitor_block_release(&b);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the creator's release closes the file
}
