// Writes the header that gives the start-up benchmark's C yardstick the size
// of the shared machine record and its magic, so that the yardstick makes the
// same memory file as the programs without being a C++ program itself.
//   bench_machine_size OUT.h
#include <cstddef>
#include <cstdio>

#include "platform/machine.h"

static_assert(offsetof(machine_state, magic) == 0 && offsetof(machine_state, size) == 4,
              "the yardstick writes the magic and the size at offsets 0 and 4");

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    FILE *f = std::fopen(argv[1], "w");
    if (f == nullptr) return 1;
    std::fprintf(f, "#define BENCH_MACHINE_SIZE %zuu\n#define BENCH_MACHINE_MAGIC 0x%08Xu\n",
                 sizeof(machine_state), unsigned(MACHINE_MAGIC));
    return std::fclose(f) == 0 ? 0 : 1;
}
