// Saves on a full disk: "!Disk full", and the old file stays whole. The disk
// is a small tmpfs mounted in a child process (skipped where that cannot be).
#include <gtest/gtest.h>

#include "fixture.h"
#include "problem/datafile.h"
#include "problem/descriptor.h"
#include "tests/support/io_fixtures.h"

using io_fixtures::CHILD_CANNOT_SET_UP;

// The checks run in the child, which returns the number of the first one that failed, or 0. Result
// 6, for example, means that the data file save gave the wrong message.
TEST(FullDisk, SavesSayDiskFullAndKeepTheOldFiles) {
    fixture_dir dir;
    std::string mnt = dir.file("small");
    mkdir(mnt.c_str(), 0755);
    int result = io_fixtures::run_in_child([&] {
        if (!io_fixtures::mount_small_tmpfs(mnt, 64)) return CHILD_CANNOT_SET_UP;
        fixture_hooks hooks;
        problem_state p;
        problem_init(p, &hooks.hooks);
        p.path = mnt + "/p.pbm";
        p.header.type = PROBLEM_ELECTROSTATICS;
        p.data_name = mnt + "/p.des";
        std::vector<uint8_t> old_descriptor(300, 7), old_data(2000, 9);
        fixture_write(p.path, old_descriptor);
        fixture_data d;
        // Four hundred labels give the store plenty to save. It is loaded before the disk is
        // filled, because the fixture file needs room too.
        for (int i = 0; i < 400; i++)
            d.labels[KIND_EDGE].push_back({"e" + std::to_string(i), {{2, 140, {}}}});
        fixture_write(mnt + "/big.des", d.bytes());
        label_store s{};
        reset_label_store(s, &p);
        if (load_data_file(s, (mnt + "/big.des").c_str(), 0, 0) != 0) return 10;
        // This must come before fill_disk, which leaves no room for the old file.
        fixture_write(p.data_name, old_data);
        io_fixtures::fill_disk(mnt);

        p.changed = 1;
        if (write_problem_file(p, 0) != -1) return 1;
        if (hooks.last() != "!Disk full") return 2;
        if (fixture_read(p.path) != old_descriptor) return 3;
        if (p.changed != 1) return 4;

        s.changed = 1;
        hooks.save_answer = 0;
        if (save_data_file(s, p.data_name.c_str(), 0) != -1) return 5;
        if (hooks.last() != "!Disk full") return 6;
        if (fixture_read(p.data_name) != old_data) return 7;
        if (s.changed != 1) return 8;
        // The exact listing shows that a failed save leaves no partial or temporary file behind;
        // filler is what filled the disk.
        if (io_fixtures::list_dir(mnt) != "big.des filler p.des p.pbm") return 9;
        destroy_label_store(s);
        return 0;
    });
    if (result == CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot mount a small tmpfs here";
    EXPECT_EQ(result, 0);
}
