/*
 * Driver calls and host reports meet in one record, the mouse part of the machine state, which is
 * read and written here under a machine_guard. The host functions store a position or a button and
 * then call machine_input_arrived; mouse_state and mouse_presses call machine_input_seen before
 * they read. Reset, show, hide, set-position and conditional-off end with machine_screen_changed,
 * after the guard's scope has closed.
 */
#include "platform/mouse.h"

#include <algorithm>

#include "platform/machine.h"

// std::clamp is undefined when the low end exceeds the high one, so the range setters sort their
// ends before they call this.
static void mouse_clamp(machine_mouse &ms) {
    ms.x = std::clamp(ms.x, ms.x_min, ms.x_max);
    ms.y = std::clamp(ms.y, ms.y_min, ms.y_max);
}

bool mouse_reset(int *button_count) {
    machine_state *m = machine();
    {
        machine_guard g;
        machine_mouse &ms = m->mouse;
        ms.x_min = 0;
        ms.y_min = 0;
        // The ranges include both ends: a width of 640 gives x_max 639.
        ms.x_max = m->width - 1;
        ms.y_max = m->height - 1;
        ms.x = m->width / 2;
        ms.y = m->height / 2;
        ms.hide_count = -1;
        // A left end beyond the right one marks an empty area; mouse_visible tests that first, so
        // the y ends can stay stale.
        ms.off_x1 = 1;
        ms.off_x2 = 0;
        for (int b = 0; b < MACHINE_MOUSE_BUTTONS; b++) {
            ms.presses[b] = 0;
            ms.press_x[b] = ms.x;
            ms.press_y[b] = ms.y;
        }
        ms.reset_done = 1;
        // Counts the positions a program sets, here and in mouse_set_position; host moves leave it
        // alone.
        ms.warp_seq++;
    }
    machine_screen_changed(m);
    if (button_count) *button_count = MACHINE_MOUSE_BUTTONS;
    return true;
}

void mouse_show() {
    machine_state *m = machine();
    {
        machine_guard g;
        // Hides nest: after a reset and one more hide the count is -2, and it takes two shows to
        // reach 0, where it stops.
        if (m->mouse.hide_count < 0) m->mouse.hide_count++;
        m->mouse.off_x1 = 1;
        m->mouse.off_x2 = 0;
    }
    machine_screen_changed(m);
}

void mouse_hide() {
    machine_state *m = machine();
    {
        machine_guard g;
        m->mouse.hide_count--;
    }
    machine_screen_changed(m);
}

bool mouse_visible() {
    machine_state *m = machine();
    machine_guard g;
    const machine_mouse &ms = m->mouse;
    if (ms.hide_count < 0) return false;
    return !(ms.off_x1 <= ms.off_x2 && ms.x >= ms.off_x1 && ms.x <= ms.off_x2 &&
             ms.y >= ms.off_y1 && ms.y <= ms.off_y2);
}

mouse_status mouse_state() {
    machine_state *m = machine();
    machine_input_seen();
    machine_guard g;
    return {m->mouse.x, m->mouse.y, m->mouse.buttons};
}

void mouse_set_position(int32_t x, int32_t y) {
    machine_state *m = machine();
    {
        machine_guard g;
        m->mouse.x = x;
        m->mouse.y = y;
        mouse_clamp(m->mouse);
        m->mouse.warp_seq++;
    }
    machine_screen_changed(m);
}

mouse_press_info mouse_presses(int button) {
    machine_state *m = machine();
    machine_input_seen();
    machine_guard g;
    machine_mouse &ms = m->mouse;
    if (button < 0 || button >= MACHINE_MOUSE_BUTTONS) return {0, ms.x, ms.y, ms.buttons};
    // Copied before the count is cleared, so the caller gets the presses that this query uses up.
    mouse_press_info info{ms.presses[button], ms.press_x[button], ms.press_y[button], ms.buttons};
    if (info.count == 0) info.x = ms.x, info.y = ms.y;
    ms.presses[button] = 0;
    return info;
}

void mouse_set_x_range(int32_t lo, int32_t hi) {
    machine_state *m = machine();
    machine_guard g;
    m->mouse.x_min = std::min(lo, hi);
    m->mouse.x_max = std::max(lo, hi);
    mouse_clamp(m->mouse);
}

void mouse_set_y_range(int32_t lo, int32_t hi) {
    machine_state *m = machine();
    machine_guard g;
    m->mouse.y_min = std::min(lo, hi);
    m->mouse.y_max = std::max(lo, hi);
    mouse_clamp(m->mouse);
}

void mouse_conditional_off(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    machine_state *m = machine();
    {
        machine_guard g;
        m->mouse.off_x1 = std::min(x1, x2);
        m->mouse.off_x2 = std::max(x1, x2);
        m->mouse.off_y1 = std::min(y1, y2);
        m->mouse.off_y2 = std::max(y1, y2);
    }
    machine_screen_changed(m);
}

void mouse_host_move_to(int32_t x, int32_t y) {
    machine_state *m = machine();
    {
        machine_guard g;
        m->mouse.x = x;
        m->mouse.y = y;
        mouse_clamp(m->mouse);
    }
    machine_input_arrived();
}

void mouse_host_move_by(int32_t dx, int32_t dy) {
    machine_state *m = machine();
    {
        machine_guard g;
        // Movement past an edge is lost: with x_max 639, x 630 moved by 20 stops at 639, and 20
        // back gives 619.
        m->mouse.x += dx;
        m->mouse.y += dy;
        mouse_clamp(m->mouse);
    }
    machine_input_arrived();
}

void mouse_host_button(int button, bool down) {
    if (button < 0 || button >= MACHINE_MOUSE_BUTTONS) return;
    machine_state *m = machine();
    {
        machine_guard g;
        machine_mouse &ms = m->mouse;
        uint32_t bit = 1u << button;
        // A repeated down report for a held button counts no second press and keeps the first
        // position.
        if (down && !(ms.buttons & bit)) {
            ms.presses[button]++;
            ms.press_x[button] = ms.x;
            ms.press_y[button] = ms.y;
        }
        ms.buttons = down ? ms.buttons | bit : ms.buttons & ~bit;
    }
    machine_input_arrived();
}
