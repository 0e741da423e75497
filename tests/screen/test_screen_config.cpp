// Loading the screen configuration, the main window layout and the exit mode.
#include <cstring>

#include "tests/screen/screen_fixture.h"

using screen_config_test = screen_test;

// The result keeps its trailing slash, so the tests can append a file name directly.
static std::string program_dir() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink writes no terminator, so one byte of the buffer was held back for it. A failure
    // returns -1 and leaves an empty string; rfind then gives npos, npos + 1 wraps to 0, and the
    // directory comes out empty.
    buffer[n > 0 ? n : 0] = 0;
    std::string path(buffer);
    return path.substr(0, path.rfind('/') + 1);
}

TEST(screen_config_path, scheme_letters_name_the_file_beside_the_program) {
    EXPECT_EQ(screen_config_path("c"), program_dir() + "screenc.cfg");
    EXPECT_EQ(screen_config_path(""), program_dir() + "screen.cfg");
    EXPECT_EQ(screen_config_path(nullptr), program_dir() + "screen.cfg");
    EXPECT_EQ(screen_config_path("gl"), program_dir() + "screengl.cfg");
    EXPECT_EQ(screen_config_path("lgx"), program_dir() + "screenlg.cfg");  // two letters at most
    // Anything but letters could name a file elsewhere: no path at all.
    EXPECT_EQ(screen_config_path("/x"), "");
    EXPECT_EQ(screen_config_path("c."), "");
    EXPECT_EQ(screen_config_path("."), "");
}

// Nothing is loaded in the body: the values checked are those the fixture's setup left behind.
TEST_F(screen_config_test, first_load_sets_mode_fonts_and_windows) {
    EXPECT_TRUE(screen_config_loaded());
    EXPECT_EQ(video_mode(), 0x12);
    EXPECT_EQ(screen_params.width, 640);
    EXPECT_EQ(screen_params.cell_height, 14);
    EXPECT_EQ(font_cell_size().height, 14);  // the configured cell's font is selected
    // 70h glyphs from 80h cover the codes 80h to EFh in each of the three heights.
    for (int h : {8, 14, 16}) {
        const font_slot *s = registered_font(h);
        EXPECT_EQ(s->first, 0x80) << h;
        EXPECT_EQ(s->count, 0x70) << h;
    }
    // Window edges are inclusive, so 640 columns end at 639. The status line takes rows 465 to
    // 479, one more than the 14-row cell, and the main area stops right above it at 464.
    EXPECT_EQ(root_window.x2, 639);
    EXPECT_EQ(root_window.y2, 479);
    EXPECT_EQ(status_window.y1, 465);
    EXPECT_EQ(status_window.y2, 479);
    EXPECT_EQ(main_area_window.y1, 0);
    EXPECT_EQ(main_area_window.y2, 464);
    EXPECT_EQ(root_window.colour, colour_slots[SLOT_ROOT]);
    EXPECT_EQ(status_window.colour, colour_slots[SLOT_WINDOW]);
    EXPECT_EQ(current_window(), &root_window);
    uint32_t palette[16];
    video_get_palette(palette);
    EXPECT_EQ(std::memcmp(palette, screen_palette, sizeof palette), 0);
    EXPECT_EQ(colour_slots[SLOT_SCHEME], 0);
    EXPECT_GE(colour_map_colours[0], 3);
    EXPECT_LE(colour_map_colours[0], 12);
}

TEST_F(screen_config_test, a_second_load_changes_only_palette_and_colours) {
    screen_params_record before = screen_params;
    // The pointer is kept, not the glyph bytes: registering the same font again would leave equal
    // bytes at what could be another address.
    const uint8_t *glyphs8 = registered_font(8)->glyphs;
    gfx_set_colour(5);
    gfx_fill_rect(10, 10, 20, 20);
    ASSERT_EQ(load_screen_config_file(shipped_config("g")), 0);
    EXPECT_EQ(std::memcmp(&before, &screen_params, sizeof before), 0);
    EXPECT_EQ(registered_font(8)->glyphs, glyphs8);
    EXPECT_EQ(video_mode(), 0x12);
    EXPECT_EQ(pixel(15, 15), 5);  // the mode was not set again: the screen stays
    EXPECT_EQ(colour_slots[SLOT_SCHEME], 'g');
    uint32_t palette[16];
    video_get_palette(palette);
    // Each colour component has six bits, so 3F3F3Fh is full white.
    for (int i = 0; i < 16; i++)  // monochrome hardcopy: black and white only
        EXPECT_TRUE(palette[i] == 0 || palette[i] == 0x3F3F3F) << i;
}

TEST_F(screen_config_test, every_scheme_loads_and_the_monochrome_ones_are_grey) {
    for (const char *letters : {"", "c", "l", "g"}) {
        ASSERT_EQ(load_screen_config_file(shipped_config(letters)), 0) << letters;
        // For the empty name letters[0] is the terminating zero, which is what the scheme slot
        // holds for the plain file.
        EXPECT_EQ(colour_slots[SLOT_SCHEME], letters[0]) << letters;
        bool mono = letters[0] == 'l' || letters[0] == 'g';
        // With mono false the loop ends before its first pass, so the colour schemes skip the grey
        // check.
        for (int i = 0; mono && i < 16; i++) {
            uint32_t p = screen_palette[i];
            // The last shift is not masked, so the top byte must be zero too: 2A2A2Ah passes,
            // 12A2A2Ah does not.
            EXPECT_TRUE((p & 0xFF) == (p >> 8 & 0xFF) && (p & 0xFF) == (p >> 16)) << letters << i;
        }
        // Text must stand out from the windows it is drawn on.
        EXPECT_NE(colour_slots[SLOT_TEXT], colour_slots[SLOT_WINDOW]) << letters;
        EXPECT_NE(colour_slots[SLOT_SELECTED_TEXT], colour_slots[SLOT_SELECTION_BACKGROUND]);
        EXPECT_NE(colour_slots[SLOT_STATUS_TEXT], colour_slots[SLOT_STATUS_RECOLOURED]);
        EXPECT_NE(colour_slots[SLOT_STATUS_ERROR_TEXT],
                  colour_slots[SLOT_STATUS_ERROR_BACKGROUND]);
    }
}

TEST_F(screen_config_test, main_windows_for_a_640_by_480_screen) {
    layout_main_windows(0, 0, 1, 1);
    // Cell height 14, frame thickness 3, aspect 1:1.
    EXPECT_EQ(status_window.y1, 465);
    EXPECT_EQ(drawing_window.x1, 3);
    EXPECT_EQ(drawing_window.y1, 3);
    // The 465 rows above the status line, less a frame of 3 at the top and the bottom, leave 459.
    // The window is square and covers 3 to 461 both ways.
    EXPECT_EQ(drawing_window.x2 - drawing_window.x1 + 1, 459);
    EXPECT_EQ(drawing_window.y2 - drawing_window.y1 + 1, 459);
    EXPECT_EQ(drawing_window.style, STYLE_3D_FRAME | STYLE_WORLD_VIEW | STYLE_SHOWN);
    // The overview: right of the drawing window, bottom rows level.
    EXPECT_EQ(overview_window.x1, 3 * 3 + 459);
    // Two frames lie between the views: 462 to 464 belongs to the drawing window and 465 to 467 to
    // the overview, which runs from 468 to 636 and is 169 pixels wide.
    EXPECT_EQ(overview_window.x2, 639 - 3);
    EXPECT_EQ(overview_window.y2, drawing_window.y2);
    EXPECT_EQ(overview_window.y2 - overview_window.y1, overview_window.x2 - overview_window.x1);
    // That is column 465, just past the drawing window's frame. The overview is 169 rows high and
    // ends at row 461, so it starts at 293, and the main area ends at 289, above the overview's
    // frame.
    EXPECT_EQ(main_area_window.x1, drawing_window.x2 + 3 + 1);
    EXPECT_EQ(main_area_window.y2, overview_window.y1 - 3 - 1);
    EXPECT_EQ(pixel(200, 200), colour_slots[SLOT_DRAWING_BACKGROUND]);
    EXPECT_EQ(status_window.colour, colour_slots[SLOT_STATUS_RECOLOURED]);
    // Both views map the world rectangle onto their windows.
    EXPECT_EQ(view_transforms[0].px1, 3);
    EXPECT_EQ(view_transforms[1].px1, overview_window.x1);
    EXPECT_FLOAT_EQ(view_transforms[1].wx2, 1);
    layout_main_windows(0, 0, 2, 2);  // again: the windows are not linked twice
    int children = 0;
    // A window linked twice could raise the count above four or close the sibling list into a ring
    // that this loop never leaves.
    for (window_record *w = root_window.first_child; w; w = w->next_sibling) children++;
    EXPECT_EQ(children, 4);
}

TEST_F(screen_config_test, exit_mode_is_the_start_mode_unless_graphics_is_kept) {
    restore_video_mode_at_exit();
    EXPECT_EQ(video_mode(), VIDEO_TEXT_MODE);
    ASSERT_TRUE(video_set_mode(0x12));
    // With 0 the restore call does nothing and the graphics mode stays; 1 turns the restoring on
    // again.
    set_exit_video_mode(0);
    restore_video_mode_at_exit();
    EXPECT_EQ(video_mode(), 0x12);
    set_exit_video_mode(1);
    restore_video_mode_at_exit();
    EXPECT_EQ(video_mode(), VIDEO_TEXT_MODE);
}

// A fresh machine in text mode, nothing loaded: the file must load alone.
class hostile_config_test : public ::testing::Test {
protected:
    void SetUp() override {
        // The state is global to the process, so whatever an earlier test loaded has to go before
        // a first load can be tested.
        forget_everything();
        setenv("KARVO_VIDEO", "headless", 1);
        unsetenv("KARVO_MACHINE");
        unsetenv("KARVO_EVENTS");
        good = read_bytes(shipped_config(""));
        // The byte offsets used by these tests fit only this exact layout, so a changed file stops
        // here instead of giving puzzling failures later.
        ASSERT_EQ(good.size(), 4463u);
        // The process number keeps test programs running side by side from overwriting each
        // other's file.
        path = std::string(KARVO_TEST_BIN_DIR) + "/hostile-" + std::to_string(getpid()) + ".cfg";
    }
    void TearDown() override {
        unlink(path.c_str());
        forget_everything();
    }
    int load(const std::vector<uint8_t> &data) {
        write_bytes(path, data);
        return load_screen_config_file(path);
    }
    // Words are stored low byte first: 5000 (1388h) becomes 88h, 13h, and -1 becomes FFh, FFh.
    static void put16(std::vector<uint8_t> &d, size_t at, int v) {
        d[at] = static_cast<uint8_t>(v);
        d[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    std::vector<uint8_t> good;
    std::string path;
};

TEST_F(hostile_config_test, every_truncation_fails_and_changes_nothing) {
    for (size_t n = 0; n < good.size(); n++) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        // No reset happens between the cuts, so anything a failed load left behind would show in
        // the checks that follow. The last cut lacks just one byte.
        ASSERT_EQ(load(cut), -1) << n;
        ASSERT_FALSE(screen_config_loaded()) << n;
        ASSERT_EQ(video_mode(), VIDEO_TEXT_MODE) << n;
    }
    EXPECT_EQ(load(good), 0);
    // A later load reads only the colours: a cut before their end still fails.
    uint32_t palette[16];
    std::memcpy(palette, screen_palette, sizeof palette);
    // The colours fill the first 147 bytes of the record, which starts at 6, so they end at 153
    // and a cut at 152 is one byte short. The cut at 5 breaks the header, the one at 6 leaves
    // nothing after it.
    for (size_t n : {0, 5, 6, 100, 152}) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_EQ(load(cut), -1) << n;
        EXPECT_EQ(std::memcmp(palette, screen_palette, sizeof palette), 0);
    }
}

TEST_F(hostile_config_test, corrupt_fields_fail) {
    // Three header words come first, then the record: colours, 34 bytes of parameters, and the
    // font groups. A group is three words (height, first code, count) and its glyphs, so the 8-row
    // group takes 6 + 112 * 8 = 902 bytes and the 14-row one 1574; the 16-row group starts at
    // 2476.
    const size_t record = 6, params = record + 147, fonts = record + 181;
    struct corruption {
        const char *what;
        size_t at;
        int value;      // a 16-bit word, or a byte when byte is set
        bool byte;
    };
    const corruption cases[] = {
        {"record beyond the file", 0, 5000, false},
        {"record offset zero everywhere", 0, 0, false},
        {"palette component above 63", record + 2, 0x40, true},
        {"two bands", record + 122, 2, true},
        {"thirteen bands", record + 122, 13, true},
        {"unknown video mode", params, 0x13, false},
        {"width not the mode's", params + 2, 800, false},
        {"zero aspect", params + 6, 0, false},
        {"cell width 9", params + 10, 9, false},
        {"cell height 12", params + 12, 12, false},
        {"frame thickness 1", params + 32, 1, false},
        {"font height 12", fonts, 12, false},
        {"negative first code", fonts + 2, -1, false},
        {"negative count", fonts + 4, -5, false},
        {"glyphs past code 255", fonts + 4, 0x81, false},
        {"count beyond the file", fonts + 2476 + 2, 0, false},
        {"second group of one height", fonts + 6 + 0x70 * 8, 8, false},
    };
    for (const corruption &c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.byte) bad[c.at] = static_cast<uint8_t>(c.value);
        else put16(bad, c.at, c.value);
        // The case table has already set the first code to 0, so 256 glyphs stay within code 255
        // and only the size is wrong: 256 * 16 = 4096 bytes, with 1794 left after the group's
        // header.
        if (std::strcmp(c.what, "count beyond the file") == 0) put16(bad, fonts + 2476 + 4, 256);
        // A zero first word alone only passes the choice on to the next word, so all three have to
        // be zero.
        if (std::strcmp(c.what, "record offset zero everywhere") == 0) {
            put16(bad, 2, 0);
            put16(bad, 4, 0);
        }
        EXPECT_EQ(load(bad), -1) << c.what;
        EXPECT_FALSE(screen_config_loaded()) << c.what;
    }
    // The rejected files must not have left anything that stops a proper load.
    EXPECT_EQ(load(good), 0);
}

TEST_F(hostile_config_test, a_vga_record_offset_of_zero_takes_the_second_word) {
    // A second record, different in its scheme letter and palette, after the
    // first; the VGA word is 0 and the second word names the new record.
    std::vector<uint8_t> data = good;
    size_t second = data.size();
    // The copy leaves out the six header bytes, so offsets within the record hold for it as well.
    data.insert(data.end(), good.begin() + 6, good.end());
    data[second + 64] = 'c';
    data[second] = 0x21;  // palette entry 0, red component
    put16(data, 0, 0);
    put16(data, 2, static_cast<int>(second));
    ASSERT_EQ(load(data), 0);
    EXPECT_EQ(colour_slots[SLOT_SCHEME], 'c');
    // Red is the low byte of a packed entry; green and blue of entry 0 are zero.
    EXPECT_EQ(screen_palette[0], 0x21u);
}

TEST_F(hostile_config_test, a_missing_file_fails) {
    EXPECT_EQ(load_screen_config_file(path + ".absent"), -1);
    EXPECT_EQ(load_screen_config("zz"), -1);  // no screenzz.cfg beside the test program
    EXPECT_FALSE(screen_config_loaded());
}
