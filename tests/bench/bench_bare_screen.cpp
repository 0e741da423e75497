// The yardstick of the start-up benchmark: a bare C++ process that makes the
// shared screen as the programs do (a memory file the size of the machine
// record, mapped shared) and zeroes it whole.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/machine.h"

int main() {
    int fd = memfd_create("bare-machine", 0);
    if (fd < 0 || ftruncate(fd, sizeof(machine_state)) != 0) return 1;
    void *p = mmap(nullptr, sizeof(machine_state), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return 1;
    std::memset(p, 0, sizeof(machine_state));
    auto *m = new (p) machine_state;
    m->magic = MACHINE_MAGIC;
    m->size = sizeof(machine_state);
    return m->fb[sizeof m->fb - 1];
}
