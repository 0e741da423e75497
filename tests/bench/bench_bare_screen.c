/* The yardstick of the start-up benchmark: a bare C process that makes and
 * maps the shared screen as the programs do (a memory file the size of the
 * machine record, mapped shared, its magic and size written) and does nothing
 * else: no C++ run-time, no zeroing beyond what the system does. With --draw it
 * also writes every pixel of a 640 x 480 screen once, as any program's first
 * picture must: the floor of a program that draws. */
#define _GNU_SOURCE
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "bench_machine_size.h"

_Static_assert(BENCH_MACHINE_SIZE >= 4096 + 640 * 480, "the screen fits in the machine");

int main(int argc, char **argv) {
    int fd = memfd_create("bare-machine", 0);
    if (fd < 0 || ftruncate(fd, BENCH_MACHINE_SIZE) != 0) return 1;
    uint8_t *p = mmap(NULL, BENCH_MACHINE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return 1;
    uint32_t head[2] = {BENCH_MACHINE_MAGIC, BENCH_MACHINE_SIZE};
    memcpy(p, head, sizeof head);
    if (argc > 1 && strcmp(argv[1], "--draw") == 0) memset(p + 4096, 7, 640 * 480);
    return 0;
}
