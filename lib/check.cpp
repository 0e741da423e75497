/*
 * Faults are counted and written to standard error one per line; execution then continues.
 */
#include "lib/check.h"

#include <cstdarg>
#include <cstdio>

void check_log::fault(const char *format, ...) {
    faults++;
    std::va_list args;
    va_start(args, format);
    std::fprintf(stderr, "%s: ", who);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}
