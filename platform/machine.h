// The machine: the screen, the keyboard, the mouse and the clock of one run.
//
// As on the PC the package was made for, the screen and the keyboard belong to
// the machine, not to a program: the video mode, the palette, the framebuffer,
// the type-ahead queue, the mouse driver's state and the headless clock live in
// one shared mapping (a memory file) that MONITOR creates and every program it
// starts inherits, so the picture and unread keys survive from one program to
// the next. A program started alone makes its own machine.
//
// Backends, chosen by the environment:
//   KARVO_VIDEO unset    a window: one display process (karvo-display, beside the
//                        programs) shows the framebuffer and feeds keys and mouse
//                        events into the machine; without a display (no DISPLAY
//                        or WAYLAND_DISPLAY) the program says so on standard error
//                        and ends with exit code 6.
//   KARVO_VIDEO=headless no window: the events come from the script KARVO_EVENTS,
//                        the clock is virtual (see headless.h).
// The mapping's descriptor is passed to children in KARVO_MACHINE. Test
// programs that do not lie beside karvo-display name it in KARVO_DISPLAY_PROGRAM.
//
// This module owns the mapping, its lock and the wait for input. The services
// on it are in video.h, gfx.h, keyboard.h, mouse.h, timer.h and sound.h; none
// of them needs SDL or the support library, so MONITOR can link them.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

constexpr int MACHINE_EXIT_NO_DISPLAY = 6;   // no window could be had: the screen failed
constexpr int MACHINE_EXIT_SCRIPT_END = 97;  // headless: the event script ran out
constexpr int MACHINE_FB_MAX_WIDTH = 1024;   // pixels, the largest graphics mode
constexpr int MACHINE_FB_MAX_HEIGHT = 768;
constexpr int MACHINE_KEY_SLOTS = 16;     // ring slots; holds 15 keys, as the BIOS
constexpr int MACHINE_MOUSE_BUTTONS = 3;  // left 0, right 1, middle 2

enum machine_backend : int32_t { MACHINE_WINDOW = 0, MACHINE_HEADLESS = 1 };

enum machine_display_state : int32_t {
    DISPLAY_NONE = 0,      // no display process (headless, or not started yet)
    DISPLAY_STARTING = 1,  // started, window not open yet
    DISPLAY_READY = 2,     // window open, presenting and feeding input
    DISPLAY_FAILED = 3,    // could not open a window; the message is in display_error
    DISPLAY_QUIT = 4,      // asked to close (the creator of the machine is ending)
};

// The mouse driver's state. Positions are screen pixels.
struct machine_mouse {
    int32_t x, y;                             // pointer position, inside the ranges
    int32_t x_min, x_max, y_min, y_max;       // ranges (functions 7 and 8)
    int32_t hide_count;                       // 0 visible, below 0 hidden (functions 1, 2)
    int32_t off_x1, off_y1, off_x2, off_y2;   // conditional-off rectangle; off_x1 > off_x2: none
    uint32_t buttons;                         // bit n: button n is down
    uint32_t presses[MACHINE_MOUSE_BUTTONS];  // presses since the last query (function 5)
    int32_t press_x[MACHINE_MOUSE_BUTTONS];   // position of the last press of each button
    int32_t press_y[MACHINE_MOUSE_BUTTONS];
    uint32_t warp_seq;   // bumped when a program moves the pointer (4)
    int32_t reset_done;  // 1 after the first reset (function 0)
};

// The shared record. Only processes of one build share it, so it is a plain
// C++ record; its fields are guarded by `lock` unless they are atomic.
struct machine_state {
    uint32_t magic;                      // MACHINE_MAGIC
    uint32_t size;                       // sizeof(machine_state), checked on attach
    pthread_mutex_t lock;                // process-shared and robust
    std::atomic<uint32_t> input_seq;     // futex word: bumped on every key and mouse event
    std::atomic<uint32_t> draw_seq;      // bumped by drawing; the display presents on change
    int32_t backend;                     // machine_backend
    std::atomic<int32_t> display_state;  // machine_display_state
    int32_t display_pid;                 // the display process, 0 when none
    char display_error[200];             // why the window could not be opened
    std::atomic<int32_t> display_scale;  // the window's whole factor over the mode, 0 before
    std::atomic<uint32_t> presented_seq; // draw_seq of the picture the window shows
    std::atomic<uint32_t> wait_seq;      // window backend: bumped when a program starts
                                         // waiting for input and none is there
    std::atomic<int32_t> waiting;        // 1 while it waits so

    // video
    int32_t mode;           // current video mode number, 3 at start
    int32_t width, height;  // pixels of the current mode (text mode: 640 x 400)
    int32_t graphics;       // 1 in a graphics mode (the framebuffer is valid)
    uint32_t palette[16];   // 0x00BBGGRR, components 0..63
    uint8_t fb[MACHINE_FB_MAX_WIDTH * MACHINE_FB_MAX_HEIGHT];  // width * height indexes 0..15

    // keyboard: BIOS words (scan code << 8 | character)
    uint16_t keys[MACHINE_KEY_SLOTS];
    uint32_t key_head, key_tail;  // ring indexes; empty when equal

    machine_mouse mouse;

    // speaker
    std::atomic<uint32_t> tone_hz;  // the tone sounding now, 0 for silence

    // headless clock and script position
    uint64_t virtual_us;       // virtual elapsed time, microseconds
    uint64_t script_offset;    // byte offset of the next script line
    uint32_t script_line;      // its line number (1-based), for messages
    uint32_t script_item;      // items of that line already delivered (bursts, text)
    int64_t script_due_us;     // the next line is due at this virtual time; -1: at a wait
    int32_t script_exhausted;  // 1 once the script ran out while a program waited
    uint32_t shot_count;       // screenshots written, for default names
};

constexpr uint32_t MACHINE_MAGIC = 0x4B4D4331;  // "KMC1"

// The machine of this process: attached on the first call, from KARVO_MACHINE
// when a parent passed one, else made here (and for the window backend the
// display started). Without a display and without KARVO_VIDEO, writes the
// reason to standard error and ends the program with exit code 6.
machine_state *machine();

// The machine if this process has one or inherited one, else nullptr; never
// makes one (for the trace, which must not open a window by itself).
machine_state *machine_peek();

// The backend of this run.
machine_backend machine_backend_kind();

// For MONITOR, before it starts its first program: makes the machine (with its
// display for the window backend) and puts KARVO_MACHINE into the environment,
// so that every program started later shares it. Returns 0, or -1 after a
// message on standard error when no window can be had (the caller ends with 6).
int machine_share_with_children();

// Ends the display process of a machine this process made (the window closes).
// Programs that share a parent's machine leave it alone. Called at exit too.
void machine_close();

// True once the headless script has run out while a program waited (MONITOR
// then ends with MACHINE_EXIT_SCRIPT_END too).
bool machine_script_exhausted();

// The lock of the shared record. machine_guard holds it for a scope.
void machine_lock();
void machine_unlock();
struct machine_guard {
    machine_guard() { machine_lock(); }
    ~machine_guard() { machine_unlock(); }
    machine_guard(const machine_guard &) = delete;
    machine_guard &operator=(const machine_guard &) = delete;
};

// Tells waiting programs that input arrived (backends call it after a change).
void machine_input_arrived();

// Marks the screen changed, so that the display presents it again.
inline void machine_screen_changed(machine_state *m) {
    m->draw_seq.fetch_add(1, std::memory_order_release);
}

// Waits until input arrives (a key in the queue, a mouse change the program has
// not seen) or timeout_ms pass (-1: no limit). Returns true when input is
// there. Every wait of the package for a key or a click must come here: in the
// headless backend this is where the script is played, and where a script that
// has run out ends the program with a screenshot and exit code 97.
bool machine_wait_input(int timeout_ms);

// True, once, when this process made the machine and its framebuffer is still
// as the new memory file gave it: all zero, its pages not yet touched.
bool machine_take_fresh_framebuffer();

// Records that the program has seen the input present now (keyboard and mouse
// queries call it), so that machine_wait_input waits for something newer.
void machine_input_seen();

// The input word now: it changes with every key and mouse event that arrives.
uint32_t machine_input_seq();

// True when no input arrived since the input word was seq. When none had, the
// keyboard queue is as empty as it was then, and in the headless backend the
// script first delivers what is due, as a look at an empty queue would have it
// do; *script_played tells whether it did.
bool machine_input_unchanged(uint32_t seq, bool *script_played);

// The display process's attach: maps the machine of descriptor fd. Returns
// nullptr when fd holds no machine of this build.
machine_state *machine_attach_fd(int fd);

// Starts the display program at path for this process's machine and waits
// until its window is open. Returns 0, or -1 after a message on standard error
// (no display, the program could not be started or could not open a window).
// machine() does this itself with karvo-display beside the program.
int machine_start_display(const char *path);

// The descriptor of the mapping, for passing it to a process.
int machine_fd();

// Testing: forgets this process's machine (unmapping it) so that the next
// machine() call attaches or creates again. Not for programs.
void machine_detach_for_test();
