// A small program on the machine layer for the process tests:
//   platform_demo draw    sets 640x480, draws, reads one key, ends in graphics
//   platform_demo check   prints the mode, two pixels and the keys left queued
//   platform_demo wait    sets 640x480, draws, prints every key read, forever
// Started as SHELL.OVL by MONITOR (with the block's address as argument), it
// takes the command from PLATFORM_DEMO_COMMAND.
// Output: one "name value" pair a line on standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/trace.h"
#include "platform/video.h"

static void draw() {
    video_set_mode(0x12);
    gfx_set_colour(5);
    gfx_fill_rect(10, 10, 99, 49);
    gfx_set_colour(14);
    gfx_line(0, 479, 639, 0);
}

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    trace_program_start(argc, argv);
    const char *command = argv[1];
    if (command[0] == '#' && std::getenv("PLATFORM_DEMO_COMMAND"))
        command = std::getenv("PLATFORM_DEMO_COMMAND");
    if (std::strcmp(command, "draw") == 0) {
        draw();
        std::printf("key %04X\n", kbd_read());
    } else if (std::strcmp(command, "check") == 0) {
        std::printf("mode %d\n", video_mode());
        std::printf("pixel %d %d\n", gfx_get_pixel(50, 30), gfx_get_pixel(0, 479));
        while (kbd_count() > 0) std::printf("key %04X\n", kbd_read());
    } else if (std::strcmp(command, "wait") == 0) {
        draw();
        for (;;) {
            std::printf("key %04X\n", kbd_read());
            std::fflush(stdout);
        }
    } else {
        return 2;
    }
    trace_program_end(0);
    return 0;
}
