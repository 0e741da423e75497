// The key translation table, without a window: host keys by HID usage code to
// BIOS words and the event codes the library makes of them.
#include <gtest/gtest.h>

#include <string>

#include "platform/keymap.h"

enum : int {  // HID usage codes used below
    HID_A = 0x04,
    HID_C = 0x06,
    HID_F = 0x09,
    HID_1 = 0x1E,
    HID_0 = 0x27,
    HID_ENTER = 0x28,
    HID_ESC = 0x29,
    HID_TAB = 0x2B,
    HID_F1 = 0x3A,
    HID_F4 = 0x3D,
    HID_F11 = 0x44,
    HID_GREY_HOME = 0x4A,
    HID_GREY_RIGHT = 0x4F,
    HID_GREY_LEFT = 0x50,
    HID_GREY_DOWN = 0x51,
    HID_GREY_UP = 0x52,
    HID_GREY_END = 0x4D,
    HID_GREY_PGDN = 0x4E,
    HID_GREY_PGUP = 0x4B,
    HID_KP_SLASH = 0x54,
    HID_KP_ENTER = 0x58,
    HID_KP_2 = 0x5A,
    HID_KP_4 = 0x5C,
    HID_KP_5 = 0x5D,
    HID_KP_6 = 0x5E,
    HID_KP_8 = 0x60,
    HID_KP_0 = 0x62,
    HID_SHIFT = 0xE1,
};

TEST(keymap, keys_give_the_event_codes_of_a_pc_keyboard) {
    struct {
        int usage;
        unsigned mods;
        uint16_t word;
        int event;
    } cases[] = {
        {HID_F1, 0, 0x3B00, 0x13B},
        {HID_F4, KEYMOD_ALT, 0x6B00, 0x16B},  // Alt-F4 (the library makes it 27)
        {HID_F11, 0, 0x8500, 0x185},
        {HID_ESC, 0, 0x011B, 27},
        {HID_ENTER, 0, 0x1C0D, 13},
        {HID_KP_ENTER, 0, 0xE00D, 13},
        {HID_TAB, 0, 0x0F09, 9},
        {HID_TAB, KEYMOD_SHIFT, 0x0F00, 0x10F},
        {HID_C, KEYMOD_CTRL, 0x2E03, 3},  // Ctrl-C is character 3
        {HID_A, 0, 0x1E61, 'a'},
        {HID_A, KEYMOD_SHIFT, 0x1E41, 'A'},
        {HID_A, KEYMOD_CAPSLOCK, 0x1E41, 'A'},
        {HID_A, KEYMOD_CAPSLOCK | KEYMOD_SHIFT, 0x1E61, 'a'},
        {HID_1, KEYMOD_SHIFT, 0x0221, '!'},
        {HID_GREY_UP, 0, 0x48E0, 0x148},  // grey arrows equal keypad arrows
        {HID_KP_8, 0, 0x4800, 0x148},
        {HID_GREY_DOWN, 0, 0x50E0, 0x150},
        {HID_KP_2, 0, 0x5000, 0x150},
        {HID_GREY_LEFT, 0, 0x4BE0, 0x14B},
        {HID_KP_4, 0, 0x4B00, 0x14B},
        {HID_GREY_RIGHT, 0, 0x4DE0, 0x14D},
        {HID_KP_6, 0, 0x4D00, 0x14D},
        {HID_KP_5, 0, 0x4C00, 0x14C},  // the keypad's centre
        {HID_KP_8, KEYMOD_NUMLOCK, 0x4838, '8'},
        {HID_KP_8, KEYMOD_NUMLOCK | KEYMOD_SHIFT, 0x4800, 0x148},
        {HID_KP_0, 0, 0x5200, 0x152},  // Ins
        {HID_KP_SLASH, 0, 0xE02F, '/'},
        {HID_GREY_LEFT, KEYMOD_CTRL, 0x73E0, 0x173},
        {HID_GREY_RIGHT, KEYMOD_CTRL, 0x74E0, 0x174},
        {HID_GREY_END, KEYMOD_CTRL, 0x75E0, 0x175},
        {HID_GREY_PGDN, KEYMOD_CTRL, 0x76E0, 0x176},
        {HID_GREY_HOME, KEYMOD_CTRL, 0x77E0, 0x177},
        {HID_GREY_PGUP, KEYMOD_CTRL, 0x84E0, 0x184},
        {HID_GREY_UP, KEYMOD_CTRL, 0x8DE0, 0x18D},
        {HID_GREY_DOWN, KEYMOD_CTRL, 0x91E0, 0x191},
        {HID_GREY_UP, KEYMOD_ALT, 0x9800, 0x198},
        {HID_GREY_LEFT, KEYMOD_ALT, 0x9B00, 0x19B},
        {HID_GREY_RIGHT, KEYMOD_ALT, 0x9D00, 0x19D},
        {HID_GREY_DOWN, KEYMOD_ALT, 0xA000, 0x1A0},
        {HID_SHIFT, KEYMOD_SHIFT, 0, 0x100},  // a modifier alone stores nothing
    };
    for (auto c : cases) {
        uint16_t w = keymap_bios_key(c.usage, c.mods);
        EXPECT_EQ(w, c.word) << std::hex << c.usage << " " << c.mods;
        if (w) {
            EXPECT_EQ(keymap_event_code(w), c.event) << std::hex << c.usage;
        }
    }
}

// Alt with every letter and digit gives the hot-key codes the menus expect.
TEST(keymap, alt_letters_and_digits_are_the_hot_key_codes) {
    const int letters[26] = {0x11E, 0x130, 0x12E, 0x120, 0x112, 0x121, 0x122, 0x123, 0x117,
                             0x124, 0x125, 0x126, 0x132, 0x131, 0x118, 0x119, 0x110, 0x113,
                             0x11F, 0x114, 0x116, 0x12F, 0x111, 0x12D, 0x115, 0x12C};
    for (int i = 0; i < 26; i++) {
        EXPECT_EQ(keymap_event_code(keymap_bios_key(HID_A + i, KEYMOD_ALT)), letters[i]) << i;
        EXPECT_EQ(keymap_event_code(keymap_bios_key(HID_A + i, KEYMOD_ALT | KEYMOD_SHIFT)),
                  letters[i]);
        EXPECT_EQ(keymap_event_code(keymap_bios_key(HID_A + i, KEYMOD_CTRL)), i + 1);
    }
    for (int d = 1; d <= 9; d++)
        EXPECT_EQ(keymap_event_code(keymap_bios_key(HID_1 + d - 1, KEYMOD_ALT)), 0x177 + d);
    EXPECT_EQ(keymap_event_code(keymap_bios_key(HID_0, KEYMOD_ALT)), 0x181);
}

TEST(keymap, text_keys_take_their_character_from_the_host) {
    EXPECT_TRUE(keymap_types_text(HID_A, KEYMOD_SHIFT));
    EXPECT_FALSE(keymap_types_text(HID_A, KEYMOD_ALT));
    EXPECT_FALSE(keymap_types_text(HID_A, KEYMOD_CTRL));
    EXPECT_FALSE(keymap_types_text(HID_ENTER, 0));
    EXPECT_FALSE(keymap_types_text(HID_KP_8, 0));
    EXPECT_TRUE(keymap_types_text(HID_KP_8, KEYMOD_NUMLOCK));
    // A Cyrillic letter typed on the A key of a Russian layout: its code with the key's scan.
    EXPECT_EQ(keymap_text_key(0xE4, HID_A), 0x1EE4);
    EXPECT_EQ(keymap_event_code(0x1EE4), 0xE4);
    // Cyrillic er is E0h: with a scan code it would read as a grey key, so it gets none.
    EXPECT_EQ(keymap_text_key(0xE0, 0x0B), 0x00E0);
    EXPECT_EQ(keymap_event_code(keymap_text_key(0xE0, 0x0B)), 0xE0);
    EXPECT_EQ(keymap_text_key('q', 0), 0x1071);  // no key given: the US key of the character
}

TEST(keymap, unicode_text_becomes_the_package_characters) {
    EXPECT_EQ(keymap_utf8_to_package("Ab 1"), "Ab 1");
    EXPECT_EQ(keymap_utf8_to_package("\xD0\x90\xD0\xAF\xD0\xB0\xD0\xBF\xD1\x80\xD1\x8F"),
              "\x80\x9F\xA0\xAF\xE0\xEF");  // А Я а п р я
    EXPECT_EQ(keymap_utf8_to_package("\xCE\xB1\xCF\x83\xCF\x89\xCE\x94\xE2\x88\x82"),
              "\xB0\xC1\xC7\xC8\xD1");  // α σ ω Δ ∂
    EXPECT_EQ(keymap_utf8_to_package("\xE2\x89\xA4\xC2\xB0\xE2\x88\x99"), "\xF3\xF8\xF9");  // ≤ ° ∙
    EXPECT_EQ(keymap_utf8_to_package("x\xE2\x82\xACy\xFFz\xD0"), "xyz");  // € and bad bytes dropped
    for (int c = 0x20; c < 0x100; c++) {
        if (c == 0x7F) continue;
        std::string one(1, static_cast<char>(c));
        EXPECT_EQ(keymap_utf8_to_package(keymap_package_to_utf8(one)), one) << c;
    }
}

TEST(keymap, script_names) {
    struct {
        const char *name;
        uint16_t word;
    } cases[] = {
        {"Enter", 0x1C0D},
        {"esc", 0x011B},
        {"F1", 0x3B00},
        {"Alt-F4", 0x6B00},
        {"Alt-F", 0x2100},
        {"alt-f", 0x2100},
        {"Ctrl-C", 0x2E03},
        {"Shift-Tab", 0x0F00},
        {"Ctrl-Up", 0x8D00},
        {"Grey-Up", 0x48E0},
        {"Up", 0x4800},
        {"Center", 0x4C00},
        {"Ctrl-Shift-Left", 0x7300},
        {"x", 0x2D78},
        {"X", 0x2D58},
        {"+", 0x0D2B},
        {"Alt-1", 0x7800},
        {"0x13B", 0x3B00},
        {"27", 0x011B},
        {"0xE0", 0x00E0},
        {"Space", 0x3920},
        {"Del", 0x5300},
        {"Grey-Del", 0x53E0},
        {"F12", 0x8600},
        {"Nonsense", 0},
        {"Alt-", 0},
        {"0x300", 0},
        {"Alt-0x13B", 0},
    };
    for (auto c : cases) EXPECT_EQ(keymap_named_key(c.name), c.word) << c.name;
}
