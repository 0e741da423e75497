#include "platform/timer.h"

#include <time.h>

#include "platform/headless.h"
#include "platform/machine.h"

uint64_t timer_ms() {
    machine_state *m = machine();
    if (m->backend == MACHINE_HEADLESS) {
        // A read costs a microsecond of virtual time, so that a loop that only
        // watches the clock still comes to its end.
        headless_advance_us(1);
        return headless_now_us() / 1000;
    }
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

uint32_t timer_ticks() {
    // 1193180 / 65536 ticks a second; ms * 1193180 fits 64 bits for 490 000 years.
    return static_cast<uint32_t>(timer_ms() * 1193180ULL / 65536ULL / 1000ULL);
}

void timer_delay_ms(int ms) {
    if (ms <= 0) return;
    machine_state *m = machine();
    if (m->backend == MACHINE_HEADLESS) {
        headless_advance_us(static_cast<uint64_t>(ms) * 1000);
        return;
    }
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}
