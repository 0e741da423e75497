/*
 * Keeps the current tone in the machine state, rounded as the timer's whole-number divisor would
 * round it, and traces changes.
 */
#include "platform/sound.h"

#include "platform/machine.h"
#include "platform/trace.h"

// The PIT's input clock; the speaker sounds clock / divisor.
static constexpr unsigned sound_pit_hz = 1193180;

void sound_tone(unsigned hz) {
    machine_state *m = machine();
    unsigned tone = 0;
    if (hz) {
        // 5000 Hz gives divisor 238 and so a tone of 5013.
        unsigned divisor = sound_pit_hz / hz;
        if (divisor < 1) divisor = 1;
        if (divisor > 65535) divisor = 65535;
        tone = sound_pit_hz / divisor;
    }
    if (m->tone_hz.exchange(tone) != tone) trace_printf("tone", "%u", tone);
}

void sound_off() {
    sound_tone(0);
}

unsigned sound_current() {
    return machine()->tone_hz.load();
}
