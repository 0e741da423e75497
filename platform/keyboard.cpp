/*
 * Reads and fills the ring of key words in the shared machine state, under the machine's lock.
 * Peeks and reads both find their key through kbd_head, which can drop keys even on a peek;
 * kbd_store adds at the tail and then signals the arrival.
 */
#include "platform/keyboard.h"

#include "platform/headless.h"
#include "platform/machine.h"

// Keys only an enhanced keyboard has: the old services skip them.
static bool kbd_enhanced_only(uint16_t word) {
    unsigned scan = word >> 8, ch = word & 0xFF;
    // F11 (8500h) and Ctrl with grey Up (8DE0h) match; plain grey Up (48E0h) does not.
    return (ch == 0 || ch == 0xE0) && scan >= 0x85;
}

// The key at the head as the service sees it, removing the keys the old
// services skip; -1 when none. Under the lock.
static int kbd_head(machine_state *m, bool enhanced) {
    while (m->key_head != m->key_tail) {
        uint16_t w = m->keys[m->key_head];
        if (enhanced) return w;
        if (!kbd_enhanced_only(w)) {
            // 48E0h becomes 4800h; E0h with scan code 0 is a typed character and stays.
            if ((w & 0xFF) == 0xE0 && (w >> 8) != 0) w &= 0xFF00;  // grey keys read as keypad keys
            return w;
        }
        m->key_head = (m->key_head + 1) % MACHINE_KEY_SLOTS;
    }
    return -1;
}

int kbd_peek_queued(bool enhanced) {
    machine_state *m = machine();
    machine_input_seen();
    machine_guard g;
    return kbd_head(m, enhanced);
}

int kbd_peek(bool enhanced) {
    machine_state *m = machine();
    int w = kbd_peek_queued(enhanced);
    if (w < 0 && m->backend == MACHINE_HEADLESS) {
        // The lock is free here, because a due script line stores its keys through kbd_store,
        // which takes it.
        headless_poll();
        machine_guard g;
        w = kbd_head(m, enhanced);
    }
    return w;
}

uint16_t kbd_read(bool enhanced) {
    machine_state *m = machine();
    for (;;) {
        machine_input_seen();
        {
            machine_guard g;
            int w = kbd_head(m, enhanced);
            if (w >= 0) {
                m->key_head = (m->key_head + 1) % MACHINE_KEY_SLOTS;
                return static_cast<uint16_t>(w);
            }
        }
        machine_wait_input(-1);
    }
}

bool kbd_store(uint16_t word) {
    machine_state *m = machine();
    {
        machine_guard g;
        uint32_t next = (m->key_tail + 1) % MACHINE_KEY_SLOTS;
        // One slot stays empty, so equal indexes can only mean an empty queue.
        if (next == m->key_head) return false;
        m->keys[m->key_tail] = word;
        m->key_tail = next;
    }
    machine_input_arrived();
    return true;
}

int kbd_count() {
    machine_state *m = machine();
    machine_guard g;
    // With 16 slots, head 14 and tail 2 give 18 - 14 = 4.
    return static_cast<int>((m->key_tail + MACHINE_KEY_SLOTS - m->key_head) % MACHINE_KEY_SLOTS);
}

void kbd_flush() {
    machine_state *m = machine();
    machine_guard g;
    m->key_head = m->key_tail = 0;
}
