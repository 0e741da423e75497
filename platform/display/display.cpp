// karvo-display: the window of a run.
//
// Started by the process that made the machine (MONITOR, or a program started
// alone) with the machine's descriptor as its argument. It shows the
// framebuffer through the palette, scaled by a whole factor, at up to 60
// frames a second; turns the host's keys into BIOS keys (by physical key
// position, with the host's text for the characters) and its mouse into the
// mouse driver's state; plays the speaker's tone; and makes the close button
// Alt-F4. It ends when its creator asks it to or ends itself.
#include <SDL.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/video.h"

// The window and what it shows.
struct display_view {
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    int width, height;           // pixels of the texture (the mode's size)
    int scale;                   // whole factor of the window over the mode
    uint32_t shown_seq;          // draw_seq of the picture on the window
    uint32_t warp_seq;           // the mouse driver's warp_seq last acted on
    int cursor_shown;            // -1 unknown, else SDL_ShowCursor's state
    int pending_usage;           // key whose text is expected, 0 for none
    bool drop_text;              // the last key was a Ctrl or Alt combination
    std::vector<uint32_t> argb;  // the converted picture
};

static void display_fail(machine_state *m, const char *what) {
    std::snprintf(m->display_error, sizeof m->display_error, "%s: %s", what, SDL_GetError());
    m->display_state.store(DISPLAY_FAILED);
    _exit(1);
}

// The largest whole scale at which the mode fits nine tenths of the desktop.
static int display_scale_for(int w, int h) {
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(0, &dm) != 0) return 1;
    int s = std::min(dm.w * 9 / 10 / w, dm.h * 9 / 10 / h);
    return s < 1 ? 1 : s;
}

// Fits window and texture to the current mode's size.
static void display_fit(machine_state *m, display_view &v) {
    int w = m->width, h = m->height;
    if (v.texture && w == v.width && h == v.height) return;
    if (v.texture) SDL_DestroyTexture(v.texture);
    v.texture =
        SDL_CreateTexture(v.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!v.texture) display_fail(m, "cannot make the picture's texture");
    v.width = w;
    v.height = h;
    v.scale = display_scale_for(w, h);
    v.argb.assign(static_cast<size_t>(w) * h, 0xFF000000);
    SDL_RenderSetLogicalSize(v.renderer, w, h);
    SDL_SetWindowSize(v.window, w * v.scale, h * v.scale);
    SDL_SetWindowPosition(v.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    m->display_scale.store(v.scale);
    v.shown_seq = m->draw_seq.load() - 1;
}

static void display_present(machine_state *m, display_view &v) {
    uint32_t seq = m->draw_seq.load(std::memory_order_acquire);
    display_fit(m, v);
    if (seq == v.shown_seq) return;
    v.shown_seq = seq;
    uint32_t colours[16];
    for (int i = 0; i < 16; i++) colours[i] = 0xFF000000 | video_rgb(i);
    size_t n = static_cast<size_t>(v.width) * v.height;
    if (m->graphics) {
        for (size_t i = 0; i < n; i++) v.argb[i] = colours[m->fb[i] & 15];
    } else {
        std::fill(v.argb.begin(), v.argb.end(), 0xFF000000);
    }
    SDL_UpdateTexture(v.texture, nullptr, v.argb.data(), v.width * 4);
    SDL_RenderClear(v.renderer);
    SDL_RenderCopy(v.renderer, v.texture, nullptr, nullptr);
    SDL_RenderPresent(v.renderer);
    m->presented_seq.store(seq, std::memory_order_release);
}

// The pointer: shown as the host's cursor when the driver's is visible, and
// moved where a program put the driver's.
static void display_pointer(machine_state *m, display_view &v) {
    int shown = mouse_visible() ? 1 : 0;
    if (shown != v.cursor_shown) {
        SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
        v.cursor_shown = shown;
    }
    uint32_t warp;
    int x, y;
    {
        machine_guard g;
        warp = m->mouse.warp_seq;
        x = m->mouse.x;
        y = m->mouse.y;
    }
    if (warp != v.warp_seq) {
        v.warp_seq = warp;
        if (SDL_GetMouseFocus() == v.window) {
            int wx, wy;
            SDL_RenderLogicalToWindow(v.renderer, x + 0.5f, y + 0.5f, &wx, &wy);
            SDL_WarpMouseInWindow(v.window, wx, wy);
        }
    }
}

static unsigned display_modifiers(Uint16 mod) {
    unsigned m = 0;
    if (mod & KMOD_SHIFT) m |= KEYMOD_SHIFT;
    if (mod & KMOD_CTRL) m |= KEYMOD_CTRL;
    // Right Alt is AltGr on many layouts: it types characters, it is no Alt.
    if ((mod & KMOD_LALT) || ((mod & KMOD_RALT) && !(mod & KMOD_MODE))) m |= KEYMOD_ALT;
    if (mod & KMOD_NUM) m |= KEYMOD_NUMLOCK;
    if (mod & KMOD_CAPS) m |= KEYMOD_CAPSLOCK;
    return m;
}

static int display_button(Uint8 b) {
    switch (b) {
        case SDL_BUTTON_LEFT:
            return MOUSE_LEFT;
        case SDL_BUTTON_RIGHT:
            return MOUSE_RIGHT;
        case SDL_BUTTON_MIDDLE:
            return MOUSE_MIDDLE;
        default:
            return -1;
    }
}

static void display_event(const SDL_Event &e, display_view &v) {
    switch (e.type) {
        case SDL_QUIT:
            kbd_store(0x6B00);
            break;  // the close button is Alt-F4
        case SDL_KEYDOWN: {
            int usage = e.key.keysym.scancode;
            unsigned mods = display_modifiers(e.key.keysym.mod);
            if (keymap_types_text(usage, mods)) {
                v.pending_usage = usage;
                v.drop_text = false;
            } else {
                v.pending_usage = 0;
                v.drop_text = (mods & (KEYMOD_CTRL | KEYMOD_ALT)) != 0;
                uint16_t w = keymap_bios_key(usage, mods);
                if (w) kbd_store(w);
            }
            break;
        }
        case SDL_TEXTINPUT:
            if (v.drop_text) break;
            for (char c : keymap_utf8_to_package(e.text.text)) {
                kbd_store(keymap_text_key(static_cast<uint8_t>(c), v.pending_usage));
                v.pending_usage = 0;
            }
            break;
        case SDL_MOUSEMOTION:
            mouse_host_move_to(e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int b = display_button(e.button.button);
            if (b < 0) break;
            mouse_host_move_to(e.button.x, e.button.y);
            mouse_host_button(b, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) v.shown_seq--;
            break;
        default:
            break;
    }
}

// The speaker: a quiet square wave of the machine's tone.
struct display_sound {
    machine_state *m;
    double phase;  // 0..1 of the current period
    int rate;      // samples a second
};

static void display_audio(void *user, Uint8 *stream, int len) {
    auto *s = static_cast<display_sound *>(user);
    auto *out = reinterpret_cast<int16_t *>(stream);
    unsigned hz = s->m->tone_hz.load();
    for (int i = 0; i < len / 2; i++) {
        if (!hz) {
            out[i] = 0;
            continue;
        }
        s->phase += static_cast<double>(hz) / s->rate;
        s->phase -= std::floor(s->phase);
        out[i] = s->phase < 0.5 ? 3000 : -3000;
    }
}

// ALSA's library writes its own error lines to standard error when there is
// no sound card (and SDL falls back to silence anyway). Its error handler is
// set to one that says nothing, in the copy of the library that SDL's audio
// will load; without the library there is nothing to quieten.
static void display_alsa_says_nothing(const char *, int, const char *, int, const char *, ...) {}

static void display_quiet_alsa() {
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    using handler = void (*)(const char *, int, const char *, int, const char *, ...);
    using setter = int (*)(handler);
    auto set = reinterpret_cast<setter>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(display_alsa_says_nothing);
    // The library stays loaded for SDL, which finds this copy.
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: karvo-display FD (started by the package's programs)\n");
        return 1;
    }
    machine_state *m = machine_attach_fd(std::atoi(argv[1]));
    if (!m) {
        std::fprintf(stderr, "karvo-display: descriptor %s holds no machine\n", argv[1]);
        return 1;
    }
    // A Ctrl-C at the terminal is for the programs (they ignore it too): the
    // window stays.
    signal(SIGINT, SIG_IGN);
    pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 0;

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A real window or none: SDL would fall back to drawing off the screen.
    if (!std::getenv("SDL_VIDEODRIVER")) {
        const char *x = std::getenv("DISPLAY");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x && *x ? "x11" : "wayland");
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) display_fail(m, "cannot open the display");
    display_view v{};
    v.cursor_shown = -1;
    v.warp_seq = m->mouse.warp_seq;
    v.window = SDL_CreateWindow("KARVO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, m->width,
                                m->height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!v.window) display_fail(m, "cannot open a window");
    v.renderer = SDL_CreateRenderer(v.window, -1, 0);
    if (!v.renderer) v.renderer = SDL_CreateRenderer(v.window, -1, SDL_RENDERER_SOFTWARE);
    if (!v.renderer) display_fail(m, "cannot draw into the window");
    SDL_RenderSetIntegerScale(v.renderer, SDL_TRUE);
    display_fit(m, v);
    display_present(m, v);

    // Sound is a nicety: without an audio device the tones are silent, and
    // nothing is said about it (the trace still has the tones).
    display_sound sound{m, 0.0, 44100};
    SDL_AudioDeviceID audio = 0;
    display_quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{}, have{};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        want.callback = display_audio;
        want.userdata = &sound;
        audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (audio) {
            sound.rate = have.freq;
            SDL_PauseAudioDevice(audio, 0);
        }
    }
    SDL_StartTextInput();
    m->display_state.store(DISPLAY_READY);

    while (m->display_state.load() != DISPLAY_QUIT) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 16)) {
            display_event(e, v);
            while (SDL_PollEvent(&e)) display_event(e, v);
        }
        display_pointer(m, v);
        display_present(m, v);
    }
    if (audio) SDL_CloseAudioDevice(audio);
    SDL_Quit();
    // The graphics libraries keep some memory to the end, and nothing of ours
    // needs the at-exit handlers: leave without them (and without the leak
    // report a sanitizer build would make of the libraries' memory).
    _exit(0);
}
