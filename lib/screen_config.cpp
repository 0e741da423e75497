/*
 * Reads a binary screen configuration into memory, checks it, and copies it into the global
 * parameters, colours and palette once no check is left to fail. A path made from scheme letters
 * goes to the file loader, which does its reads through a small bounds-aware reader. The flag
 * screen_loaded separates a first load, which also sets the mode, fonts, windows and input, from
 * later ones, which replace colours alone. The layout and recolour functions work from these
 * globals and windows, so a successful load must come before them.
 */
#include "lib/screen_config.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/input.h"
#include "lib/text.h"
#include "lib/window.h"
#include "platform/process.h"
#include "platform/video.h"

screen_params_record screen_params;
uint8_t colour_slots[COLOUR_SLOT_COUNT];
uint8_t colour_map_colours[COLOUR_MAP_BYTES];
uint32_t screen_palette[16];

static bool screen_loaded = false;
static int screen_exit_mode = VIDEO_TEXT_MODE;   // restored at exit when not the configured one
// Stays set when the test reset clears screen_loaded, so a repeated first load does not register
// the exit handler twice.
static bool screen_exit_registered = false;
// The registered glyphs of each height (8, 14, 16), owned here for the run.
static std::vector<uint8_t> screen_glyphs[3];

static const size_t SCREEN_MAX_FILE = 1 << 20;    // far above any real configuration
// The parts lie end to end: 16 colours of 4 bytes reach 64, 58 slots reach 122, 25 map bytes reach
// 147 and 17 parameters of 2 bytes reach 181. RECORD_PARAMS is thus also the size of the part that
// every load needs.
static const int RECORD_PALETTE = 0, RECORD_SLOTS = 64, RECORD_MAP = 122, RECORD_PARAMS = 147,
                 RECORD_FONTS = 181;

bool screen_config_loaded() { return screen_loaded; }

std::string screen_config_path(const char *letters) {
    std::string name = "screen";
    if (letters) {
        // Letters after the second are ignored: "cga" gives screencg.cfg. Null or "" leaves plain
        // screen.cfg.
        for (int i = 0; i < 2 && letters[i]; i++) {
            char c = letters[i];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::string();
            name += c;
        }
    }
    const std::string &dir = process_own_directory();
    if (dir.empty()) return std::string();
    return dir + "/" + name + ".cfg";
}

// Bounds-checked little-endian reads over the whole file.
struct screen_reader {
    const std::vector<uint8_t> &data;
    // Subtracts rather than computing at + n, which could wrap round; testing at first keeps the
    // subtraction from going below zero. The reads below check nothing themselves, so call this
    // before them.
    bool has(size_t at, size_t n) const { return at <= data.size() && n <= data.size() - at; }
    unsigned u16(size_t at) const { return data[at] | data[at + 1] << 8; }
    int s16(size_t at) const { return static_cast<int16_t>(u16(at)); }
    // The high half is made unsigned before the shift, so a set top bit does not land in the sign
    // of an int.
    uint32_t u32(size_t at) const { return u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16; }
};

// Appends the file to data. On failure data may already hold part of it, so the caller must drop
// it.
static bool screen_read_file(const std::string &path, std::vector<uint8_t> &data) {
    if (path.empty()) return false;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[4096];
    size_t n;
    bool ok = true;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (data.size() + n > SCREEN_MAX_FILE) {
            ok = false;
            break;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    // fread returns 0 both at the end of the file and on an error; this tells them apart.
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    return ok;
}

static bool screen_params_valid(const screen_params_record &p) {
    const video_mode_info *mode = video_find_mode(p.video_mode);
    if (!mode || mode->colours == 0) return false;
    if (p.width != mode->width || p.height != mode->height) return false;
    if (p.aspect_x <= 0 || p.aspect_y <= 0) return false;
    if (p.cell_width != FONT_CELL_WIDTH) return false;
    if (p.cell_height != 8 && p.cell_height != 14 && p.cell_height != 16) return false;
    if (p.cursor_arm_x < 0 || p.cursor_arm_y < 0) return false;
    if (p.scroll_bar_width <= 0 || p.button_height <= 0) return false;
    if (p.radio_width <= 0 || p.radio_height <= 0 || p.check_width <= 0 || p.check_height <= 0)
        return false;
    // The status line, two frames and a drawing window must fit on the screen.
    if (p.frame_thickness < 2 || 4 * p.frame_thickness + p.cell_height + 2 >= p.height)
        return false;
    return true;
}

// The screen parameters and font groups of a first load, read and checked.
struct screen_first_part {
    screen_params_record params;
    std::vector<uint8_t> glyphs[3];
    int first[3] = {0, 0, 0}, count[3] = {0, 0, 0};
    bool present[3] = {false, false, false};
};

// Fills out from the parameters and the font groups behind them. False means that out may be half
// filled; the globals are untouched either way.
static bool screen_read_first_part(const screen_reader &r, size_t record, screen_first_part &out) {
    size_t at = record + RECORD_PARAMS;
    if (!r.has(at, 34)) return false;
    // The order of these pointers is the file order, so a new or moved field must keep its place
    // here too.
    int16_t *fields[17] = {
        &out.params.video_mode,     &out.params.width,          &out.params.height,
        &out.params.aspect_x,       &out.params.aspect_y,       &out.params.cell_width,
        &out.params.cell_height,    &out.params.cursor_arm_x,   &out.params.cursor_arm_y,
        &out.params.scroll_bar_width, &out.params.unused,       &out.params.button_height,
        &out.params.radio_width,    &out.params.radio_height,   &out.params.check_width,
        &out.params.check_height,   &out.params.frame_thickness,
    };
    for (int i = 0; i < 17; i++) *fields[i] = static_cast<int16_t>(r.s16(at + 2 * i));
    if (!screen_params_valid(out.params)) return false;
    at = record + RECORD_FONTS;
    // Each pass reads one font group, and the list must end with a height of 0; running out of
    // data first is a failure. A group of height 16, first 0, count 256 has 6 header bytes and 16
    // x 256 = 4096 glyph bytes. A second group of the same height is refused.
    for (;;) {
        if (!r.has(at, 2)) return false;
        int height = r.s16(at);
        if (height == 0) return true;
        if (!r.has(at, 6)) return false;
        int first = r.s16(at + 2), count = r.s16(at + 4);
        int slot = height == 8 ? 0 : height == 14 ? 1 : height == 16 ? 2 : -1;
        if (slot < 0 || out.present[slot]) return false;
        if (first < 0 || count < 0 || first + count > 256) return false;
        at += 6;
        size_t bytes = static_cast<size_t>(height) * count;
        if (!r.has(at, bytes)) return false;
        out.glyphs[slot].assign(r.data.begin() + at, r.data.begin() + at + bytes);
        out.first[slot] = first;
        out.count[slot] = count;
        out.present[slot] = true;
        at += bytes;
    }
}

static void screen_layout_first(const screen_params_record &p) {
    init_window(&root_window, WINDOW_PLAIN, 0, nullptr, 0, 0, p.width, p.height);
    // The status line is one pixel taller than a character cell: with height 480 and cell 16 it
    // starts at 463 and takes 17 rows, and the main area gets the 463 rows above.
    int status_top = p.height - 1 - p.cell_height;
    init_window(&status_window, WINDOW_PLAIN, 0, &root_window, 0, status_top, p.width,
                p.cell_height + 1);
    init_window(&main_area_window, WINDOW_PLAIN, 0, &root_window, 0, 0, p.width, status_top);
    set_dialog_desktop(&root_window);
}

int load_screen_config_file(const std::string &path) {
    std::vector<uint8_t> data;
    if (!screen_read_file(path, data)) return -1;
    screen_reader r{data};
    if (!r.has(0, 6)) return -1;
    bool vga = video_query().adapter == VIDEO_ADAPTER_VGA;
    // A VGA adapter tries the words at 0 and then 2, others those at 2 and then 4, which is why 6
    // bytes must be present.
    size_t word = vga ? 0 : 2;
    size_t record = r.u16(word);
    if (record == 0) record = r.u16(word + 2);
    if (record == 0 || !r.has(record, RECORD_PARAMS)) return -1;

    uint32_t palette[16];
    for (int i = 0; i < 16; i++) {
        palette[i] = r.u32(record + RECORD_PALETTE + 4 * i);
        // The mask also requires the top byte to be zero. A component of 64 (40h) sets a bit
        // outside 3Fh and fails the load.
        if (palette[i] & ~0x003F3F3Fu) return -1;   // components are 0..63
    }
    int bands = data[record + RECORD_MAP];
    // The upper limit matches the space: one count byte and 12 pairs make 25 bytes.
    if (bands < COLOUR_MAP_MIN_BANDS || bands > COLOUR_MAP_MAX_BANDS) return -1;

    bool first_load = !screen_loaded;
    screen_first_part first;
    bool mode_changed = false;
    int start_mode = video_mode();
    if (first_load) {
        if (!screen_read_first_part(r, record, first)) return -1;
        if (start_mode != first.params.video_mode) {
            // Setting the mode is the last step that can fail, so it follows the checks and comes
            // before any global is written.
            if (!video_set_mode(first.params.video_mode)) return -1;  // cleared by it
            mode_changed = true;
        }
    }

    // Everything is read and checked: it takes effect.
    std::memcpy(screen_palette, palette, sizeof palette);
    std::memcpy(colour_slots, &data[record + RECORD_SLOTS], COLOUR_SLOT_COUNT);
    std::memcpy(colour_map_colours, &data[record + RECORD_MAP], COLOUR_MAP_BYTES);
    if (first_load) {
        screen_params = first.params;
        for (int i = 0; i < 3; i++) {
            static const int heights[3] = {8, 14, 16};
            // The glyphs move to the static vectors before their address is registered, because
            // first is gone when this function returns.
            screen_glyphs[i] = std::move(first.glyphs[i]);
            if (first.present[i])
                register_font(heights[i], first.first[i], first.count[i], screen_glyphs[i].data());
        }
        select_font(screen_params.cell_height);
        screen_layout_first(screen_params);
        input_init(mode_changed);
        calibrate_delay();
        screen_exit_mode = start_mode;
        if (!screen_exit_registered) {
            std::atexit(restore_video_mode_at_exit);
            screen_exit_registered = true;
        }
    }
    // Runs on every load, since the slots have just been replaced. The windows are not repainted
    // here; that is the work of recolour_main_windows.
    root_window.colour = main_area_window.colour = colour_slots[SLOT_ROOT];
    root_window.second_colour = main_area_window.second_colour = colour_slots[SLOT_ROOT_SECOND];
    status_window.colour = status_window.second_colour = colour_slots[SLOT_WINDOW];
    video_set_palette(screen_palette);
    select_window(&root_window);
    screen_loaded = true;
    return 0;
}

int load_screen_config(const char *letters) {
    return load_screen_config_file(screen_config_path(letters));
}

void recolour_main_windows() {
    // The root is cleared first because it spans the whole screen and would wipe the other windows
    // if it came later. The caller's window is selected again at the end.
    window_record *previous = select_window(&root_window);
    clear_current_window();
    // Overwrites the slot itself, so later readers of the status background see the new colour
    // until the next load copies the slots afresh.
    colour_slots[SLOT_STATUS_BACKGROUND] = colour_slots[SLOT_STATUS_RECOLOURED];
    status_window.colour = status_window.second_colour = colour_slots[SLOT_STATUS_BACKGROUND];
    status_window.x1 = root_window.x1;
    status_window.x2 = root_window.x2;
    select_window(&status_window);
    clear_current_window();
    for (window_record *w : {&drawing_window, &overview_window}) {
        if (!w->parent) continue;   // no drawing windows in this program
        w->colour = w->second_colour = colour_slots[SLOT_DRAWING_BACKGROUND];
        show_window(w);
    }
    select_window(previous);
}

// Can be called again: windows built earlier are destroyed first. The aspect values must come from
// a load, as both are used as divisors.
void layout_main_windows(float x1, float y1, float x2, float y2) {
    window_record *previous = current_window();
    const screen_params_record &p = screen_params;
    int t = p.frame_thickness;
    for (window_record *w : {&drawing_window, &overview_window})
        if (w->parent) destroy_window(w);
    // The drawing window takes the full height above the status line less a gap at each end, and
    // its width follows from the aspect. With the status line at 463, t = 4 and aspect 1:1, h =
    // 455 and w = 455.
    int h = status_window.y1 - 2 * t;
    int w = h * p.aspect_x / p.aspect_y;
    init_window(&drawing_window, WINDOW_PLAIN, STYLE_3D_FRAME | STYLE_WORLD_VIEW, &root_window, t,
                t, w, h);
    select_window(&drawing_window);
    set_view_world_rect(x1, y1, x2, y2);

    // Three gaps lie left of the overview: before the drawing window and two between them. In a
    // 640-wide screen the same example gives xb = 467, wb = 640 - 467 - 4 = 169 and hb = 169; the
    // bottom edges of both windows line up.
    int xb = 3 * t + w;
    int wb = p.width - xb - t;
    int hb = wb * p.aspect_y / p.aspect_x;
    init_window(&overview_window, WINDOW_PLAIN,
                STYLE_3D_FRAME | STYLE_WORLD_VIEW | STYLE_SECOND_VIEW, &root_window, xb,
                drawing_window.y2 - hb + 1, wb, hb);
    select_window(&overview_window);
    set_view_world_rect(x1, y1, x2, y2);

    // The main area shrinks to the space right of the drawing window and above the overview.
    main_area_window.x1 = static_cast<int16_t>(drawing_window.x2 + t + 1);
    main_area_window.y2 = static_cast<int16_t>(overview_window.y1 - t - 1);
    recolour_main_windows();
    select_window(previous ? previous : &root_window);
}

// Call it after the first load, which stores the mode found at start and would replace an earlier
// choice.
void set_exit_video_mode(int choice) {
    screen_exit_mode = choice == 0 ? screen_params.video_mode : VIDEO_TEXT_MODE;
}

void restore_video_mode_at_exit() {
    // The handler stays registered after the test reset, when there is no configured mode to
    // compare with.
    if (!screen_loaded) return;
    if (screen_exit_mode != screen_params.video_mode) video_set_mode(screen_exit_mode);
}

void screen_config_forget_for_test() {
    screen_loaded = false;
    screen_params = screen_params_record{};
    for (auto &g : screen_glyphs) g.clear();
    // Replaces the registered glyph pointers, whose storage has just been cleared.
    for (int h : {8, 14, 16}) register_font(h, 0, 0, nullptr);
    screen_exit_mode = VIDEO_TEXT_MODE;
}
