// What the structure checkers (pool_check, paged_memory_check, model_check)
// find: each fault counted and written as one line "who: text" on the
// standard error, so that a test that sees a count can also tell which
// invariant broke.
#pragma once

struct check_log {
    const char *who;  // the checker's name, before each fault
    int faults = 0;

    // Counts a fault and writes it.
    [[gnu::format(printf, 2, 3)]] void fault(const char *format, ...);
};
