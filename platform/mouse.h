// The mouse driver services on the machine's mouse state.
//
// Positions are screen pixels of the current mode (the driver's coordinates
// equal the pixels). The pointer is drawn by the display on top of the picture
// and never into the framebuffer, so hiding it for drawing is never needed; the
// hide count and the conditional-off rectangle only decide whether the display
// shows it. Screenshots never show it.
//
// The host side (display process, event script) reports moves and buttons
// through mouse_host_*; the driver functions are what the programs call.
#pragma once

#include <cstdint>

enum mouse_button : int { MOUSE_LEFT = 0, MOUSE_RIGHT = 1, MOUSE_MIDDLE = 2 };

struct mouse_status {
    int32_t x, y;      // pointer position
    uint32_t buttons;  // bit n set while button n is down
};

struct mouse_press_info {
    uint32_t count;    // presses since the last query of this button
    int32_t x, y;      // position of the last of them (the pointer's when none)
    uint32_t buttons;  // buttons down now
};

// Function 0: resets the driver (pointer hidden with count -1, at the centre
// of the screen, ranges the whole screen, no press counted, no conditional-off
// area). Returns true (a driver with 3 buttons is present); *button_count is 3.
bool mouse_reset(int *button_count);

void mouse_show();     // function 1: count + 1 up to 0 (visible); clears conditional-off
void mouse_hide();     // function 2: count - 1
bool mouse_visible();  // count 0 and the pointer outside the conditional-off area

mouse_status mouse_state();                     // function 3
void mouse_set_position(int32_t x, int32_t y);  // function 4: clamped to the ranges

// Function 5: the presses of a button (MOUSE_LEFT ...) since the last call for
// it, which resets its count.
mouse_press_info mouse_presses(int button);

// Functions 7 and 8: the ranges (ends in either order); the pointer is clamped
// into them.
void mouse_set_x_range(int32_t lo, int32_t hi);
void mouse_set_y_range(int32_t lo, int32_t hi);

// Function 10h: the pointer is hidden while it lies inside the rectangle,
// until the next mouse_show.
void mouse_conditional_off(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Host side: the pointer moved to (x, y) or by (dx, dy) (clamped to the
// ranges); a button went down or up (a press is counted on the way down).
void mouse_host_move_to(int32_t x, int32_t y);
void mouse_host_move_by(int32_t dx, int32_t dy);
void mouse_host_button(int button, bool down);
