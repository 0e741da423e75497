// Checked streams: every failure raises 2, the end of a file is told apart from
// an error, fields are little-endian at their offsets, and a replaced file is
// either the old one whole or the new one whole, also on a full or read-only
// disk.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "lib/stream.h"
#include "tests/support/io_fixtures.h"

using namespace io_fixtures;

// The syncs the library asks for, counted here and then done.
static int sync_calls = 0;
extern "C" int fsync(int fd) {
    sync_calls++;
    return static_cast<int>(syscall(SYS_fsync, fd));
}

TEST(CheckedStreams, ShortReadRaisesTwoWithTheErrorFlagClear) {
    scratch_dir dir;
    write_file(dir / "four", "abcd");
    xfile f = xfopen((dir / "four").c_str(), "rb");
    char buf[10];
    EXPECT_EQ(catch_error_code([&] { xfread(buf, 1, 10, f); }), ERR_IO);
    EXPECT_FALSE(std::ferror(f.fp));
    EXPECT_EQ(stream_last_failure().kind, STREAM_FAILURE_END_OF_FILE);

    // Exactly to the end is a complete read; one byte more is not.
    xfseek(f, 0, 0);
    EXPECT_EQ(xfread(buf, 2, 2, f), 2u);
    EXPECT_EQ(catch_error_code([&] { xfread_u8(f); }), ERR_IO);
    EXPECT_EQ(xfclose(f), 0);
}

TEST(CheckedStreams, EndOfFileBecomesInvalidDataButErrorsStayIoErrors) {
    scratch_dir dir;
    write_file(dir / "short", "\x01\x02\x03");
    xfile f = xfopen((dir / "short").c_str(), "rb");
    EXPECT_EQ(catch_error_code([&] { stream_eof_is_invalid_data([&] { xfread_u32(f); }); }),
              ERR_INVALID_DATA);

    // Reading a stream opened for writing is a system error (EBADF), not a
    // short file.
    xfile w = xfopen((dir / "out").c_str(), "wb");
    EXPECT_EQ(catch_error_code([&] { stream_eof_is_invalid_data([&] { xfread_u8(w); }); }), ERR_IO);
    EXPECT_EQ(stream_last_failure().kind, STREAM_FAILURE_SYSTEM);
    // Other codes pass through unchanged.
    EXPECT_EQ(catch_error_code([] { stream_eof_is_invalid_data([] { raise_error_code(4); }); }), 4);
}

TEST(CheckedStreams, OpenFailuresRaiseOrReturnEmptyWithTheErrno) {
    scratch_dir dir;
    EXPECT_EQ(catch_error_code([&] { xfopen((dir / "absent").c_str(), "rb"); }), ERR_IO);
    EXPECT_EQ(stream_last_failure().error_number, ENOENT);
    // A raise came with it: a program's last word may name the cause.
    EXPECT_EQ(stream_raised_failure_text(), dir / "absent does not exist");
    xfile f = xftry_open((dir / "absent").c_str(), "rb");
    EXPECT_FALSE(f);
    // A tried open is its caller's to report: no raise, no last word.
    EXPECT_EQ(stream_failure_text(), dir / "absent does not exist");
    EXPECT_EQ(stream_raised_failure_text(), "");
    // Checked calls on an empty handle fail like a closed stream.
    EXPECT_EQ(catch_error_code([&] { xfwrite_u8(f, 1); }), ERR_IO);
    EXPECT_EQ(xfclose(f), 0);
}

// An input that is no regular file is refused at once, whatever it is: a FIFO
// with no writer would otherwise block the open for ever.
TEST(CheckedStreams, InputsThatAreNoRegularFileAreRefusedWithoutBlocking) {
    scratch_dir dir;
    mkdir((dir / "folder.res").c_str(), 0755);
    ASSERT_EQ(mkfifo((dir / "fifo.res").c_str(), 0644), 0);
    struct {
        std::string path;
        const char *mode;
        std::string text;
    } cases[] = {
        {dir / "folder.res", "rb", dir / "folder.res is a folder"},
        {dir / "folder.res", "r+b", dir / "folder.res is a folder"},
        {dir / "fifo.res", "rb", dir / "fifo.res is not a regular file"},
        {dir / "fifo.res", "r+b", dir / "fifo.res is not a regular file"},
        {"/dev/null", "rb", "/dev/null is not a regular file"},
        {dir / "absent.res", "rb", dir / "absent.res does not exist"},
    };
    for (const auto &c : cases) {
        stream_clear_failure();
        xfile f = xftry_open(c.path.c_str(), c.mode);
        EXPECT_FALSE(f) << c.path;
        EXPECT_EQ(stream_failure_text(), c.text);
        bool absent = c.path.find("absent") != std::string::npos;
        EXPECT_EQ(stream_last_failure().kind,
                  absent ? STREAM_FAILURE_SYSTEM : STREAM_FAILURE_NOT_REGULAR);
    }
    // A regular file reads as before, from a blocking descriptor.
    write_file(dir / "plain", "abc");
    xfile f = xfopen((dir / "plain").c_str(), "rb");
    EXPECT_EQ(fcntl(fileno(f.fp), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(xfread_u8(f), 'a');
}

TEST(CheckedStreams, SeekFailuresRaise) {
    scratch_dir dir;
    write_file(dir / "f", "0123456789");
    xfile f = xfopen((dir / "f").c_str(), "rb");
    EXPECT_EQ(catch_error_code([&] { xfseek(f, -1, 0); }), ERR_IO);
    EXPECT_EQ(stream_last_failure().error_number, EINVAL);
    EXPECT_EQ(catch_error_code([&] { xfseek(f, 0, 7); }), ERR_IO);
    xfseek(f, -3, 2);
    EXPECT_EQ(xftell(f), 7);
    EXPECT_EQ(xfsize(f), 10);
    EXPECT_EQ(xftell(f), 7);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xfile p(fdopen(fds[0], "rb"));
    EXPECT_EQ(catch_error_code([&] { xfseek(p, 1, 1); }), ERR_IO);
    EXPECT_EQ(stream_last_failure().error_number, ESPIPE);
    close(fds[1]);
}

TEST(CheckedStreams, FullDeviceRaisesAtWriteOrCloseAndTheHandleIsClosedOnce) {
    // Small writes are buffered and fail at the close; large ones at once.
    xfile f = xfopen("/dev/full", "wb");
    xfwrite_text(f, "a few bytes");
    EXPECT_EQ(catch_error_code([&] { xfclose(f); }), ERR_IO);
    EXPECT_EQ(stream_last_failure().error_number, ENOSPC);
    EXPECT_FALSE(f);           // closed despite the failure
    EXPECT_EQ(xfclose(f), 0);  // a handler closing again does nothing

    xfile g = xfopen("/dev/full", "wb");
    std::string big(1 << 16, 'x');
    EXPECT_EQ(catch_error_code([&] { xfwrite(big.data(), 1, big.size(), g); }), ERR_IO);
    EXPECT_EQ(stream_last_failure().error_number, ENOSPC);
    // The error flag stays: the close reports it again instead of success.
    EXPECT_EQ(catch_error_code([&] { xfclose(g); }), ERR_IO);
}

TEST(LittleEndianFields, WrittenAtTheirOffsetsAndReadBack) {
    scratch_dir dir;
    std::string path = dir / "fields";
    {
        xfile f = xfopen(path.c_str(), "wb");
        xfwrite_u8(f, 0xA5);
        xfwrite_u16(f, 0x1234);
        xfwrite_i16(f, -2);
        xfwrite_u32(f, 0xDEADBEEF);
        xfwrite_i32(f, -100000);
        xfwrite_f32(f, 1.5f);
        xfwrite_f64(f, -0.1);
        xfclose(f);
    }
    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 1u + 2 + 2 + 4 + 4 + 4 + 8);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(bytes.data());
    EXPECT_EQ(b[1], 0x34);
    EXPECT_EQ(b[2], 0x12);
    EXPECT_EQ(b[3], 0xFE);
    EXPECT_EQ(b[4], 0xFF);
    EXPECT_EQ(b[5], 0xEF);
    EXPECT_EQ(b[8], 0xDE);
    EXPECT_EQ(stream_get_i32(b + 9), -100000);
    EXPECT_EQ(b[16], 0x3F);  // 1.5f = 0x3FC00000
    EXPECT_EQ(b[15], 0xC0);
    EXPECT_EQ(stream_get_f64(b + 17), -0.1);

    xfile f = xfopen(path.c_str(), "rb");
    EXPECT_EQ(xfread_u8(f), 0xA5);
    EXPECT_EQ(xfread_u16(f), 0x1234);
    EXPECT_EQ(xfread_i16(f), -2);
    EXPECT_EQ(xfread_u32(f), 0xDEADBEEFu);
    EXPECT_EQ(xfread_i32(f), -100000);
    EXPECT_EQ(xfread_f32(f), 1.5f);
    EXPECT_EQ(xfread_f64(f), -0.1);
    EXPECT_EQ(catch_error_code([&] { xfread_u8(f); }), ERR_IO);

    uint8_t buf[8];
    stream_put_i16(buf, -32768);
    EXPECT_EQ(stream_get_i16(buf), -32768);
    stream_put_u64(buf, 0x0102030405060708ull);
    EXPECT_EQ(buf[0], 0x08);
    EXPECT_EQ(buf[7], 0x01);
    stream_put_f32(buf, -INFINITY);
    EXPECT_EQ(stream_get_f32(buf), -INFINITY);
}

TEST(CriticalErrors, FailingWritesRaiseInsteadOfEndingTheProgram) {
    // A closed pipe (SIGPIPE) and the file-size limit (SIGXFSZ) would end a
    // program by default; with the policy installed the write fails and raises.
    int pipe_result = run_in_child([] {
        install_critical_error_handler();
        int fds[2];
        if (pipe(fds) != 0) return CHILD_CANNOT_SET_UP;
        close(fds[0]);
        xfile f(fdopen(fds[1], "wb"));
        int code = catch_error_code([&] {
            xfwrite_text(f, "x");
            xfflush(f);
        });
        return code == ERR_IO && stream_last_failure().error_number == EPIPE ? 0 : 1;
    });
    EXPECT_EQ(pipe_result, 0);

    scratch_dir dir;
    std::string path = dir / "limited";
    int limit_result = run_in_child([&] {
        install_critical_error_handler();
        struct rlimit lim = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return CHILD_CANNOT_SET_UP;
        xfile f = xfopen(path.c_str(), "wb");
        std::string big(10000, 'x');
        int code = catch_error_code([&] {
            xfwrite_text(f, big);
            xfclose(f);
        });
        return code == ERR_IO && stream_last_failure().error_number == EFBIG ? 0 : 1;
    });
    EXPECT_EQ(limit_result, 0);

    // Without the policy the same write ends the child by the signal.
    EXPECT_EQ(run_in_child([] {
                  int fds[2];
                  if (pipe(fds) != 0) return CHILD_CANNOT_SET_UP;
                  close(fds[0]);
                  return static_cast<int>(write(fds[1], "x", 1));
              }),
              128 + SIGPIPE);
}

// ---------------------------------------------------------------------------
// Replacing files

TEST(Replacement, CommitReplacesWholeAndKeepsPermissions) {
    scratch_dir dir;
    std::string path = dir / "model.mod";
    write_file(path, "old contents");
    chmod(path.c_str(), 0640);
    stream_write_replacing(path.c_str(), [](xfile &f) { xfwrite_text(f, "new"); });
    EXPECT_EQ(read_file(path), "new");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(list_dir(dir.path), "model.mod");

    // A name too long for a suffix still gets its temporary beside it.
    std::string long_path = dir / std::string(NAME_MAX - 2, 'l');
    write_file(long_path, "old");
    stream_write_replacing(long_path.c_str(), [](xfile &f) { xfwrite_text(f, "new"); });
    EXPECT_EQ(read_file(long_path), "new");
    unlink(long_path.c_str());

    // A new file is created the same way.
    stream_write_replacing((dir / "fresh.res").c_str(), [](xfile &f) { xfwrite_u16(f, 7); });
    EXPECT_EQ(read_file(dir / "fresh.res"), std::string("\x07\x00", 2));
}

TEST(Replacement, WhatTheUserMadeIsSyncedAndDerivedFilesAreOnlyRenamed) {
    scratch_dir dir;
    std::string path = dir / "p.res";
    for (stream_commit_kind kind : {STREAM_COMMIT_DURABLE, STREAM_COMMIT_DERIVED}) {
        write_file(path, "old contents");
        sync_calls = 0;
        stream_replacement r = stream_replace_begin(path.c_str());
        xfwrite_text(r.file, "new");
        stream_replace_commit(r, kind);
        // The file's contents, then the folder's entry; or neither.
        EXPECT_EQ(sync_calls, kind == STREAM_COMMIT_DURABLE ? 2 : 0);
        EXPECT_EQ(read_file(path), "new");
        EXPECT_EQ(list_dir(dir.path), "p.res");
    }
}

TEST(Replacement, RaiseWhileWritingLeavesTheOldFileAndNoTemporary) {
    scratch_dir dir;
    std::string path = dir / "a.pbm";
    write_file(path, "keep me");
    int code = catch_error_code([&] {
        stream_write_replacing(path.c_str(), [](xfile &f) {
            xfwrite_text(f, "half");
            raise_error_code(ERR_INVALID_DATA);
        });
    });
    EXPECT_EQ(code, ERR_INVALID_DATA);
    EXPECT_EQ(read_file(path), "keep me");
    EXPECT_EQ(list_dir(dir.path), "a.pbm");
}

// A program that ends in the middle of a write (a trapped floating-point error
// exits from its signal handler; a raise with no frame exits too) leaves no
// temporary behind, whichever way the temporary was named.
TEST(Replacement, ExitInTheMiddleOfAWriteLeavesNoTemporary) {
    for (const char *temp_name : {static_cast<const char *>(nullptr), "karvo.$$$"}) {
        scratch_dir dir;
        std::string path = dir / "a.res";
        write_file(path, "old results");
        int code = run_in_child([&]() -> int {
            stream_replacement r = stream_replace_begin(path.c_str(), temp_name);
            xfwrite_text(r.file, "half written");
            std::exit(131);
        });
        EXPECT_EQ(code, 131);
        EXPECT_EQ(read_file(path), "old results");
        EXPECT_EQ(list_dir(dir.path), "a.res") << (temp_name ? temp_name : "unique name");
    }
}

TEST(Replacement, FixedTemporaryNameOverwritesOnlyAStaleFileOfOurs) {
    scratch_dir dir;
    std::string path = dir / "karvo.ini";
    write_file(path, "old");
    write_file(dir / "karvo.$$$", "stale from a crash");
    stream_write_replacing(
        path.c_str(), [](xfile &f) { xfwrite_text(f, "new"); }, "karvo.$$$");
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(list_dir(dir.path), "karvo.ini");

    // A link of that name is not ours: nothing is written through it.
    write_file(dir / "victim", "untouched");
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "karvo.$$$").c_str()), 0);
    int code = catch_error_code([&] {
        stream_write_replacing(
            path.c_str(), [](xfile &f) { xfwrite_text(f, "x"); }, "karvo.$$$");
    });
    EXPECT_EQ(code, ERR_IO);
    EXPECT_EQ(stream_failure_text(), dir / "karvo.$$$ is a symbolic link");
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(read_file(dir / "victim"), "untouched");

    // Nor is another user's stale file: the message names it.
    unlink((dir / "karvo.$$$").c_str());
    write_file(dir / "karvo.$$$", "someone else's");
    if (geteuid() == 0) {
        ASSERT_EQ(chown((dir / "karvo.$$$").c_str(), 65534, 65534), 0);
        code = catch_error_code([&] {
            stream_write_replacing(
                path.c_str(), [](xfile &f) { xfwrite_text(f, "x"); }, "karvo.$$$");
        });
        EXPECT_EQ(code, ERR_IO);
        EXPECT_EQ(stream_last_failure().kind, STREAM_FAILURE_REFUSED);
        EXPECT_EQ(stream_failure_text(), dir / "karvo.$$$ belongs to another user");
        EXPECT_EQ(read_file(dir / "karvo.$$$"), "someone else's");
    }
}

// A link redirects a write only when nobody else can have planted or changed
// it: it is the running user's own and its folder is writable by no one else.
// Otherwise the write is refused, naming the link, and nothing is written;
// alike for a file replaced whole and for one appended in place.
TEST(Replacement, PlantedLinksNeverRedirectAWrite) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give links to another user";
    struct {
        const char *what;
        mode_t folder_mode;
        uid_t link_owner;
        bool chained;      // a trusted link to an untrusted one
        const char *text;  // after the link's path; nullptr: followed
    } cases[] = {
        {"own link, private folder", 0755, 0, false, nullptr},
        {"another user's link", 0755, 65534, false, " is a symbolic link of another user"},
        {"own link, folder open to all", 0777, 0, false,
         " is a symbolic link in a folder others can write"},
        {"own link, sticky shared folder", 01777, 0, false,
         " is a symbolic link in a folder others can write"},
        {"own link, group-writable folder", 0775, 0, false,
         " is a symbolic link in a folder others can write"},
        {"own link to another user's link", 0755, 65534, true,
         " is a symbolic link of another user"},
    };
    for (bool append : {false, true})
        for (const auto &c : cases) {
            SCOPED_TRACE(append ? "append" : "replace");
            scratch_dir dir;
            std::string system_file = dir / "passwd";
            write_file(system_file, "system");
            std::string work = dir / "work";
            mkdir(work.c_str(), 0755);
            std::string link = work + "/coax.res";
            std::string refused = link;
            if (c.chained) {
                refused = dir / "planted";
                ASSERT_EQ(symlink(system_file.c_str(), refused.c_str()), 0);
                ASSERT_EQ(lchown(refused.c_str(), c.link_owner, c.link_owner), 0);
                ASSERT_EQ(symlink(refused.c_str(), link.c_str()), 0);
            } else {
                ASSERT_EQ(symlink(system_file.c_str(), link.c_str()), 0);
                ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
            }
            chmod(work.c_str(), c.folder_mode);
            int code = catch_error_code([&] {
                if (append) {
                    xfile f = stream_append_begin(link.c_str());
                    xfwrite_text(f, " row");
                    xfclose(f);
                } else {
                    stream_write_replacing(link.c_str(),
                                           [](xfile &f) { xfwrite_text(f, "results"); });
                }
            });
            chmod(work.c_str(), 0755);
            if (c.text == nullptr) {
                EXPECT_EQ(code, NO_ERROR_RAISED) << c.what;
                EXPECT_EQ(read_file(system_file), append ? "system row" : "results") << c.what;
                continue;
            }
            EXPECT_EQ(code, ERR_IO) << c.what;
            EXPECT_EQ(stream_last_failure().kind, STREAM_FAILURE_REFUSED) << c.what;
            EXPECT_EQ(stream_failure_text(), refused + c.text) << c.what;
            EXPECT_EQ(read_file(system_file), "system") << c.what;
            EXPECT_EQ(list_dir(work), "coax.res") << c.what;
            EXPECT_EQ(list_dir(dir.path), c.chained ? "passwd planted work" : "passwd work")
                << c.what;
        }
}

// Appending opens only a regular file, at once (a FIFO without a reader
// would block a plain open for ever), never a file that may not be written,
// and creates a missing one only in a folder that may be written.
TEST(Append, RefusesWhatIsNoWritableRegularFile) {
    scratch_dir dir;
    std::string table = dir / "rows.tbl";
    write_file(table, "old");
    ASSERT_EQ(mkfifo((dir / "fifo.tbl").c_str(), 0666), 0);
    mkdir((dir / "folder.tbl").c_str(), 0755);
    struct {
        const char *name;
        stream_failure_kind kind;
        const char *text;  // after the path
    } refused[] = {
        {"fifo.tbl", STREAM_FAILURE_NOT_REGULAR, " is not a regular file"},
        {"folder.tbl", STREAM_FAILURE_NOT_REGULAR, " is a folder"},
    };
    for (const auto &c : refused) {
        int code = catch_error_code([&] { xfile f = stream_append_begin((dir / c.name).c_str()); });
        EXPECT_EQ(code, ERR_IO) << c.name;
        EXPECT_EQ(stream_last_failure().kind, c.kind) << c.name;
        EXPECT_EQ(stream_failure_text(), dir / c.name + c.text) << c.name;
    }
    // Appended at the end, and a new file created.
    for (const char *name : {"rows.tbl", "new.tbl"}) {
        xfile f = stream_append_begin((dir / name).c_str());
        xfwrite_text(f, " row");
        xfclose(f);
    }
    EXPECT_EQ(read_file(table), "old row");
    EXPECT_EQ(read_file(dir / "new.tbl"), " row");
    chmod(table.c_str(), 0444);
    int result = run_in_child([&] {
        if (!make_dir_read_only_for_me(dir.path)) return CHILD_CANNOT_SET_UP;
        int code = catch_error_code([&] { xfile f = stream_append_begin(table.c_str()); });
        if (code != ERR_IO || stream_failure_text() != table + " is read-only") return 1;
        code = catch_error_code([&] { xfile f = stream_append_begin((dir / "more.tbl").c_str()); });
        if (code != ERR_IO) return 2;
        return stream_failure_text() == "the folder " + dir.path + " is not writable" ? 0 : 3;
    });
    chmod(table.c_str(), 0644);
    if (result == CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(table), "old row");
    EXPECT_EQ(list_dir(dir.path), "fifo.tbl folder.tbl new.tbl rows.tbl");
}

// A writer that is killed leaves its temporary behind; the name carries its
// pid, so the next writer of that target removes it, and never a live
// writer's temporary or another user's file.
TEST(Replacement, TemporariesOfKilledWritersAreRemovedByTheNextWrite) {
    scratch_dir dir;
    std::string path = dir / "coax.res";
    write_file(path, "old");
    int killed = run_in_child([&] {
        stream_replacement r = stream_replace_begin(path.c_str());
        xfwrite_text(r.file, "half");
        xfflush(r.file);
        raise(SIGKILL);
        return 0;
    });
    ASSERT_EQ(killed, 128 + SIGKILL);
    std::string left = list_dir(dir.path);
    EXPECT_EQ(left.rfind("coax.res coax.res.karvo-tmp.", 0), 0u) << left;
    // pid 1 is alive: a live writer's temporary stays. So does a file of
    // another user, and one of another target.
    write_file(dir / "coax.res.karvo-tmp.1.abcdef", "live");
    write_file(dir / "other.res.karvo-tmp.999999999.abcdef", "another target");
    bool other_user = geteuid() == 0;
    if (other_user) {
        write_file(dir / "coax.res.karvo-tmp.999999998.abcdef", "not ours");
        chown((dir / "coax.res.karvo-tmp.999999998.abcdef").c_str(), 65534, 65534);
    }
    stream_write_replacing(path.c_str(), [](xfile &f) { xfwrite_text(f, "new"); });
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(list_dir(dir.path), std::string("coax.res coax.res.karvo-tmp.1.abcdef ") +
                                      (other_user ? "coax.res.karvo-tmp.999999998.abcdef " : "") +
                                      "other.res.karvo-tmp.999999999.abcdef");
}

TEST(Replacement, LinkedTargetIsReplacedAndTheLinkStays) {
    scratch_dir dir;
    mkdir((dir / "real").c_str(), 0755);
    write_file(dir / "real/data.des", "old");
    ASSERT_EQ(symlink("real/data.des", (dir / "link.des").c_str()), 0);
    stream_write_replacing((dir / "link.des").c_str(), [](xfile &f) { xfwrite_text(f, "new"); });
    struct stat st;
    ASSERT_EQ(lstat((dir / "link.des").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(dir / "real/data.des"), "new");
    EXPECT_EQ(list_dir(dir / "real"), "data.des");
}

TEST(Replacement, FullDiskLeavesTheOldFileWhole) {
    scratch_dir dir;
    std::string mnt = dir / "small";
    mkdir(mnt.c_str(), 0755);
    int result = run_in_child([&] {
        if (!mount_small_tmpfs(mnt, 64)) return CHILD_CANNOT_SET_UP;
        std::string path = mnt + "/results.res";
        std::string old(20 * 1024, 'o');
        write_file(path, old);
        fill_disk(mnt);
        // A small write fails only when the buffer goes out at the commit, a
        // large one at once; either way nothing is lost.
        for (size_t size : {100, 100000}) {
            std::string text(size, 'n');
            int code = catch_error_code([&] {
                stream_write_replacing(path.c_str(), [&](xfile &f) { xfwrite_text(f, text); });
            });
            if (code != ERR_IO || stream_last_failure().error_number != ENOSPC) return 1;
            if (read_file(path) != old) return 2;
            if (list_dir(mnt) != "filler results.res") return 3;
        }
        return 0;
    });
    if (result == CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot mount a small tmpfs here";
    EXPECT_EQ(result, 0);
}

TEST(Replacement, ReadOnlyFolderRaisesAndLeavesTheOldFile) {
    scratch_dir dir;
    std::string path = dir / "a.sst";
    write_file(path, "old");
    chmod(path.c_str(), 0666);  // the file is writable; only the folder is not
    int result = run_in_child([&] {
        if (!make_dir_read_only_for_me(dir.path)) return CHILD_CANNOT_SET_UP;
        int code = catch_error_code([&] {
            stream_write_replacing(path.c_str(), [](xfile &f) { xfwrite_text(f, "new"); });
        });
        if (code != ERR_IO || stream_last_failure().error_number != EACCES) return 1;
        return stream_failure_text() == "the folder " + dir.path + " is not writable" ? 0 : 2;
    });
    if (result == CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(list_dir(dir.path), "a.sst");
}

TEST(Replacement, ReadOnlyFileInAWritableFolderIsNotReplaced) {
    scratch_dir dir;
    std::string path = dir / "locked.mod";
    write_file(path, "old");
    chmod(path.c_str(), 0444);
    chmod(dir.path.c_str(), 0777);
    int result = run_in_child([&] {
        if (geteuid() == 0 && !drop_root()) return CHILD_CANNOT_SET_UP;
        int code = catch_error_code([&] {
            stream_write_replacing(path.c_str(), [](xfile &f) { xfwrite_text(f, "new"); });
        });
        return code == ERR_IO && stream_last_failure().error_number == EACCES ? 0 : 1;
    });
    chmod(dir.path.c_str(), 0755);
    if (result == CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot drop root here";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(list_dir(dir.path), "locked.mod");
}
