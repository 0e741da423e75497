// Thousands of seeded random page operations against a plain copy of every page,
// across machines from a few frames and a swap file to plenty of extended memory.
// Frames lent out in between (as to pools) carry their own pattern, which the
// pager must never touch. No difference may appear, the checker must stay quiet,
// and the only raise allowed is running out of memory where the form says so.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "lib/error.h"
#include "paged_fixture.h"

namespace {

struct machine_case {
    const char *name;
    uint32_t frames;  // conventional frames
    uint32_t xms_kb;  // extended memory
    int max_pages;    // pages the run keeps at most
    bool swaps;       // the full form must use the swap file
};

// A chain the run keeps: its pages from the head down and what each holds.
struct kept_chain {
    std::vector<int> pages;
    std::vector<page_bytes> data;
};

class PagedDifferential : public Paged {
protected:
    std::vector<kept_chain> chains;
    std::vector<std::pair<void *, uint32_t>> lent;  // frames lent out and their seeds
    int kept_pages = 0;

    static void fill_frame(void *f, uint32_t seed) {
        page_bytes b = page_pattern(seed);
        std::memcpy(f, b.data(), PAGE_SIZE);
    }
    static bool frame_intact(void *f, uint32_t seed) {
        page_bytes b = page_pattern(seed);
        return std::memcmp(f, b.data(), PAGE_SIZE) == 0;
    }

    // Writes a new chain of n pages; false when memory ran out (allowed only in
    // the reduced form), with every page of it freed again.
    bool add_chain(std::mt19937 &rng, int n) {
        kept_chain c;
        int next = PAGE_NONE;
        int page = PAGE_NONE;
        int code = catch_error_code([&] {
            for (int i = 0; i < n; i++) {
                page = alloc_page();
                page_bytes b = page_pattern(rng(), next);
                pager_write_page(b.data(), page);
                c.pages.insert(c.pages.begin(), page);
                c.data.insert(c.data.begin(), b);
                next = page;
                page = PAGE_NONE;
            }
        });
        if (code == NO_ERROR_RAISED) {
            kept_pages += n;
            chains.push_back(std::move(c));
            return true;
        }
        EXPECT_EQ(code, ERR_OUT_OF_MEMORY);
        if (page != PAGE_NONE) free_page(page);
        free_page_chain(next);
        return false;
    }

    void run(const machine_case &m, uint32_t seed, int operations) {
        std::mt19937 rng(seed);
        int out_of_memory = 0;
        for (int op = 0; op < operations; op++) {
            int what = int(rng() % 100);
            if (what < 30 || chains.empty()) {
                int n = 1 + int(rng() % 4);
                if (kept_pages + n > m.max_pages) continue;
                out_of_memory += !add_chain(rng, n);
            } else if (what < 50) {  // rewrite a page, keeping its chain word
                kept_chain &c = chains[rng() % chains.size()];
                size_t i = rng() % c.pages.size();
                int next = i + 1 < c.pages.size() ? c.pages[i + 1] : PAGE_NONE;
                page_bytes b = page_pattern(rng(), next);
                int code = catch_error_code([&] { pager_write_page(b.data(), c.pages[i]); });
                ASSERT_EQ(code, NO_ERROR_RAISED) << "rewriting a page, op " << op;
                c.data[i] = b;
            } else if (what < 85) {  // read a page back
                const kept_chain &c = chains[rng() % chains.size()];
                size_t i = rng() % c.pages.size();
                page_bytes got;
                int code = catch_error_code([&] { pager_read_page(got.data(), c.pages[i]); });
                ASSERT_EQ(code, NO_ERROR_RAISED) << "reading a page, op " << op;
                ASSERT_TRUE(same_user_bytes(got, c.data[i]))
                    << "page " << c.pages[i] << ", op " << op;
            } else if (what < 93) {  // free a chain by its head
                size_t k = rng() % chains.size();
                ASSERT_EQ(page_chain_next(chains[k].pages[0]),
                          chains[k].pages.size() > 1 ? chains[k].pages[1] : PAGE_NONE);
                free_page_chain(chains[k].pages[0]);
                kept_pages -= int(chains[k].pages.size());
                chains.erase(chains.begin() + long(k));
            } else if (what < 97 || lent.empty()) {  // lend a frame, as to a pool
                if (lent.size() >= total_frames() / 2) continue;
                void *f = nullptr;
                int code = catch_error_code([&] { f = get_page_frame(); });
                if (code == NO_ERROR_RAISED) {
                    uint32_t s = rng();
                    fill_frame(f, s);
                    lent.push_back({f, s});
                } else {
                    ASSERT_EQ(code, ERR_OUT_OF_MEMORY);
                    out_of_memory++;
                }
            } else {  // give a frame back
                size_t k = rng() % lent.size();
                ASSERT_TRUE(frame_intact(lent[k].first, lent[k].second)) << "op " << op;
                release_page_frame(lent[k].first);
                lent.erase(lent.begin() + long(k));
            }
            if (op % 500 == 0) {
                ASSERT_EQ(paged_memory_check(), 0) << "op " << op;
            }
        }
        ASSERT_EQ(paged_memory_check(), 0);
        for (const kept_chain &c : chains) {
            for (size_t i = 0; i < c.pages.size(); i++) {
                ASSERT_TRUE(same_user_bytes(read_page(c.pages[i]), c.data[i]));
            }
        }
        for (auto &[f, s] : lent) {
            EXPECT_TRUE(frame_intact(f, s));
            release_page_frame(f);
        }
        lent.clear();
        if (!PAGED_REDUCED) {
            EXPECT_EQ(out_of_memory, 0) << "the full form never runs out here";
            EXPECT_EQ(paged_memory_state().swap_writes > 0, m.swaps);
        } else {
            EXPECT_EQ(paged_memory_state().swap_writes, 0u);
            // Pages beyond the frames cannot be had in the reduced form.
            if (m.max_pages > int(total_frames())) {
                EXPECT_GT(out_of_memory, 0);
            }
        }
        free_all_pages();
        chains.clear();
        kept_pages = 0;
        EXPECT_EQ(free_pages(), int(PAGE_COUNT));
    }
};

TEST_F(PagedDifferential, RandomPagesMatchAPlainCopy) {
    const machine_case machines[] = {
        {"8 frames, no extended memory", 8, 0, 300, true},
        {"4 frames, high memory area, 32 slots", 4, 64, 400, true},
        {"64 frames, 16 MB of extended memory", 64, 16384, 1500, false},
        {"no conventional frames, 16 slots", 0, 32, 200, true},
        {"40 frames only, never full", 40, 0, 18, false},  // 18 pages + 20 lent
    };
    for (const machine_case &m : machines) {
        for (uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << m.name << ", seed " << seed);
            paged_memory_reset();
            start(m.frames, m.xms_kb);
            run(m, seed, 4000);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
