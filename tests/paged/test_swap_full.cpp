// A full swap device: the write that meets it raises 2, and nothing else is lost.
// The device is a 64 KB tmpfs mounted in a private mount namespace of a child
// process (as root, or where user namespaces allow it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "lib/error.h"
#include "paged_fixture.h"

namespace {

// Checks one condition in the child; says which one failed.
bool check(bool condition, const char *what) {
    if (!condition) std::fprintf(stderr, "full swap device: %s\n", what);
    return condition;
}

TEST_F(Paged, AFullSwapDeviceRaisesTwoAndLosesNothing) {
    if (PAGED_REDUCED) GTEST_SKIP() << "the reduced form has no swap file";
    std::string disk = tmp / "full";
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    int status = io_fixtures::run_in_child([&] {
        if (!io_fixtures::mount_small_tmpfs(disk, 64)) return io_fixtures::CHILD_CANNOT_SET_UP;
        setenv("KARVOTMP", disk.c_str(), 1);
        start(5, 0);
        pool *p = pool_create(100);
        for (int i = 0; i < 30; i++) pool_alloc(p);  // one chunk: 4 frames left for pages
        bool ok = true;
        std::vector<int> pages;
        int failed_page = PAGE_NONE;
        int code = catch_error_code([&] {
            for (int i = 0; i < 200; i++) {
                failed_page = alloc_page();
                pager_write_page(page_pattern(uint32_t(i)).data(), failed_page);
                pages.push_back(failed_page);
                failed_page = PAGE_NONE;
            }
        });
        ok &= check(code == ERR_IO, "the write that meets the full device raises 2");
        ok &= check(pages.size() >= 32 && pages.size() < 40, "64 KB hold about 32 pages");
        if (failed_page != PAGE_NONE) free_page(failed_page);
        ok &= check(paged_memory_check() == 0, "the pager is sound after the raise");
        for (size_t i = 0; i < pages.size(); i++) {
            ok &= check(same_user_bytes(read_page(pages[i]), page_pattern(uint32_t(i))),
                        "every page written before reads back");
        }
        // Swapping out a pool needs a place on the full device: 2, pages given back.
        int free_before = free_pages();
        ok &= check(catch_error_code([&] { pool_swap_out(p); }) == ERR_IO,
                    "pool swap-out on the full device raises 2");
        ok &= check(free_pages() == free_before, "pool swap-out gives its pages back");
        ok &= check(pool_check(p) == 0, "the pool is sound");
        // Rewriting a page the file already holds room for still works.
        page_bytes again = page_pattern(999);
        int resident_page = PAGE_NONE;
        for (int page : pages) {
            if (resident(page)) resident_page = page;
        }
        ok &= check(resident_page != PAGE_NONE, "some page is resident");
        pager_write_page(again.data(), resident_page);
        ok &= check(same_user_bytes(read_page(resident_page), again), "a rewrite reads back");
        ok &= check(same_user_bytes(read_page(pages[0]), page_pattern(0)),
                    "the file reads after the failure");
        ok &= check(paged_memory_check() == 0, "the pager is sound at the end");
        pool_destroy(p);
        paged_memory_reset();
        return ok ? 0 : 1;
    });
    rmdir(disk.c_str());
    if (status == io_fixtures::CHILD_CANNOT_SET_UP) GTEST_SKIP() << "no tmpfs could be mounted";
    EXPECT_EQ(status, 0);
}

}  // namespace
