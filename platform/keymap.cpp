#include "platform/keymap.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// A PC key: its scan code and the BIOS words an enhanced keyboard stores for
// it plain, with Shift, with Ctrl and with Alt (0: nothing is stored).
// Keypad keys give `plain` with Num Lock off and `shift` (the digit) with it on.
struct keymap_pc_key {
    uint16_t plain, shift, ctrl, alt;
};

// One host key: HID usage code, the PC key's words, and whether it types text.
struct keymap_host_key {
    uint8_t usage;
    keymap_pc_key words;
    uint8_t kind;  // keymap_kind
};

enum keymap_kind : uint8_t {
    KIND_TEXT = 0,     // types its character (from the host's text when it has one)
    KIND_CONTROL = 1,  // Enter, Esc, Tab, Backspace, function and grey cursor keys
    KIND_KEYPAD = 2,   // keypad digits and point: text with Num Lock (xor Shift)
    KIND_LETTER = 3,   // letters: Caps Lock swaps the plain and Shift forms
};

// The US layout on an enhanced (101/102-key) keyboard, by HID usage code.
static const keymap_host_key keymap_keys[] = {
    {0x04, {0x1E61, 0x1E41, 0x1E01, 0x1E00}, KIND_LETTER},   // A
    {0x05, {0x3062, 0x3042, 0x3002, 0x3000}, KIND_LETTER},   // B
    {0x06, {0x2E63, 0x2E43, 0x2E03, 0x2E00}, KIND_LETTER},   // C
    {0x07, {0x2064, 0x2044, 0x2004, 0x2000}, KIND_LETTER},   // D
    {0x08, {0x1265, 0x1245, 0x1205, 0x1200}, KIND_LETTER},   // E
    {0x09, {0x2166, 0x2146, 0x2106, 0x2100}, KIND_LETTER},   // F
    {0x0A, {0x2267, 0x2247, 0x2207, 0x2200}, KIND_LETTER},   // G
    {0x0B, {0x2368, 0x2348, 0x2308, 0x2300}, KIND_LETTER},   // H
    {0x0C, {0x1769, 0x1749, 0x1709, 0x1700}, KIND_LETTER},   // I
    {0x0D, {0x246A, 0x244A, 0x240A, 0x2400}, KIND_LETTER},   // J
    {0x0E, {0x256B, 0x254B, 0x250B, 0x2500}, KIND_LETTER},   // K
    {0x0F, {0x266C, 0x264C, 0x260C, 0x2600}, KIND_LETTER},   // L
    {0x10, {0x326D, 0x324D, 0x320D, 0x3200}, KIND_LETTER},   // M
    {0x11, {0x316E, 0x314E, 0x310E, 0x3100}, KIND_LETTER},   // N
    {0x12, {0x186F, 0x184F, 0x180F, 0x1800}, KIND_LETTER},   // O
    {0x13, {0x1970, 0x1950, 0x1910, 0x1900}, KIND_LETTER},   // P
    {0x14, {0x1071, 0x1051, 0x1011, 0x1000}, KIND_LETTER},   // Q
    {0x15, {0x1372, 0x1352, 0x1312, 0x1300}, KIND_LETTER},   // R
    {0x16, {0x1F73, 0x1F53, 0x1F13, 0x1F00}, KIND_LETTER},   // S
    {0x17, {0x1474, 0x1454, 0x1414, 0x1400}, KIND_LETTER},   // T
    {0x18, {0x1675, 0x1655, 0x1615, 0x1600}, KIND_LETTER},   // U
    {0x19, {0x2F76, 0x2F56, 0x2F16, 0x2F00}, KIND_LETTER},   // V
    {0x1A, {0x1177, 0x1157, 0x1117, 0x1100}, KIND_LETTER},   // W
    {0x1B, {0x2D78, 0x2D58, 0x2D18, 0x2D00}, KIND_LETTER},   // X
    {0x1C, {0x1579, 0x1559, 0x1519, 0x1500}, KIND_LETTER},   // Y
    {0x1D, {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00}, KIND_LETTER},   // Z
    {0x1E, {0x0231, 0x0221, 0x0000, 0x7800}, KIND_TEXT},     // 1 !
    {0x1F, {0x0332, 0x0340, 0x0300, 0x7900}, KIND_TEXT},     // 2 @
    {0x20, {0x0433, 0x0423, 0x0000, 0x7A00}, KIND_TEXT},     // 3 #
    {0x21, {0x0534, 0x0524, 0x0000, 0x7B00}, KIND_TEXT},     // 4 $
    {0x22, {0x0635, 0x0625, 0x0000, 0x7C00}, KIND_TEXT},     // 5 %
    {0x23, {0x0736, 0x075E, 0x071E, 0x7D00}, KIND_TEXT},     // 6 ^
    {0x24, {0x0837, 0x0826, 0x0000, 0x7E00}, KIND_TEXT},     // 7 &
    {0x25, {0x0938, 0x092A, 0x0000, 0x7F00}, KIND_TEXT},     // 8 *
    {0x26, {0x0A39, 0x0A28, 0x0000, 0x8000}, KIND_TEXT},     // 9 (
    {0x27, {0x0B30, 0x0B29, 0x0000, 0x8100}, KIND_TEXT},     // 0 )
    {0x28, {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00}, KIND_CONTROL},  // Enter
    {0x29, {0x011B, 0x011B, 0x011B, 0x0100}, KIND_CONTROL},  // Esc
    {0x2A, {0x0E08, 0x0E08, 0x0E7F, 0x0E00}, KIND_CONTROL},  // Backspace
    {0x2B, {0x0F09, 0x0F00, 0x9400, 0xA500}, KIND_CONTROL},  // Tab
    {0x2C, {0x3920, 0x3920, 0x3920, 0x3920}, KIND_TEXT},     // Space
    {0x2D, {0x0C2D, 0x0C5F, 0x0C1F, 0x8200}, KIND_TEXT},     // - _
    {0x2E, {0x0D3D, 0x0D2B, 0x0000, 0x8300}, KIND_TEXT},     // = +
    {0x2F, {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00}, KIND_TEXT},     // [ {
    {0x30, {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00}, KIND_TEXT},     // ] }
    {0x31, {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00}, KIND_TEXT},     // \ |
    {0x32, {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00}, KIND_TEXT},     // non-US # (same position)
    {0x33, {0x273B, 0x273A, 0x0000, 0x2700}, KIND_TEXT},     // ; :
    {0x34, {0x2827, 0x2822, 0x0000, 0x2800}, KIND_TEXT},     // ' "
    {0x35, {0x2960, 0x297E, 0x0000, 0x2900}, KIND_TEXT},     // ` ~
    {0x36, {0x332C, 0x333C, 0x0000, 0x3300}, KIND_TEXT},     // , <
    {0x37, {0x342E, 0x343E, 0x0000, 0x3400}, KIND_TEXT},     // . >
    {0x38, {0x352F, 0x353F, 0x0000, 0x3500}, KIND_TEXT},     // / ?
    {0x3A, {0x3B00, 0x5400, 0x5E00, 0x6800}, KIND_CONTROL},  // F1
    {0x3B, {0x3C00, 0x5500, 0x5F00, 0x6900}, KIND_CONTROL},  // F2
    {0x3C, {0x3D00, 0x5600, 0x6000, 0x6A00}, KIND_CONTROL},  // F3
    {0x3D, {0x3E00, 0x5700, 0x6100, 0x6B00}, KIND_CONTROL},  // F4
    {0x3E, {0x3F00, 0x5800, 0x6200, 0x6C00}, KIND_CONTROL},  // F5
    {0x3F, {0x4000, 0x5900, 0x6300, 0x6D00}, KIND_CONTROL},  // F6
    {0x40, {0x4100, 0x5A00, 0x6400, 0x6E00}, KIND_CONTROL},  // F7
    {0x41, {0x4200, 0x5B00, 0x6500, 0x6F00}, KIND_CONTROL},  // F8
    {0x42, {0x4300, 0x5C00, 0x6600, 0x7000}, KIND_CONTROL},  // F9
    {0x43, {0x4400, 0x5D00, 0x6700, 0x7100}, KIND_CONTROL},  // F10
    {0x44, {0x8500, 0x8700, 0x8900, 0x8B00}, KIND_CONTROL},  // F11
    {0x45, {0x8600, 0x8800, 0x8A00, 0x8C00}, KIND_CONTROL},  // F12
    {0x49, {0x52E0, 0x52E0, 0x92E0, 0xA200}, KIND_CONTROL},  // grey Insert
    {0x4A, {0x47E0, 0x47E0, 0x77E0, 0x9700}, KIND_CONTROL},  // grey Home
    {0x4B, {0x49E0, 0x49E0, 0x84E0, 0x9900}, KIND_CONTROL},  // grey Page Up
    {0x4C, {0x53E0, 0x53E0, 0x93E0, 0xA300}, KIND_CONTROL},  // grey Delete
    {0x4D, {0x4FE0, 0x4FE0, 0x75E0, 0x9F00}, KIND_CONTROL},  // grey End
    {0x4E, {0x51E0, 0x51E0, 0x76E0, 0xA100}, KIND_CONTROL},  // grey Page Down
    {0x4F, {0x4DE0, 0x4DE0, 0x74E0, 0x9D00}, KIND_CONTROL},  // grey Right
    {0x50, {0x4BE0, 0x4BE0, 0x73E0, 0x9B00}, KIND_CONTROL},  // grey Left
    {0x51, {0x50E0, 0x50E0, 0x91E0, 0xA000}, KIND_CONTROL},  // grey Down
    {0x52, {0x48E0, 0x48E0, 0x8DE0, 0x9800}, KIND_CONTROL},  // grey Up
    {0x54, {0xE02F, 0xE02F, 0x9500, 0xA400}, KIND_TEXT},     // keypad /
    {0x55, {0x372A, 0x372A, 0x9600, 0x3700}, KIND_TEXT},     // keypad *
    {0x56, {0x4A2D, 0x4A2D, 0x8E00, 0x4A00}, KIND_TEXT},     // keypad -
    {0x57, {0x4E2B, 0x4E2B, 0x9000, 0x4E00}, KIND_TEXT},     // keypad +
    {0x58, {0xE00D, 0xE00D, 0xE00A, 0xA600}, KIND_CONTROL},  // keypad Enter
    {0x59, {0x4F00, 0x4F31, 0x7500, 0x0000}, KIND_KEYPAD},   // keypad 1 End
    {0x5A, {0x5000, 0x5032, 0x9100, 0x0000}, KIND_KEYPAD},   // keypad 2 Down
    {0x5B, {0x5100, 0x5133, 0x7600, 0x0000}, KIND_KEYPAD},   // keypad 3 Page Down
    {0x5C, {0x4B00, 0x4B34, 0x7300, 0x0000}, KIND_KEYPAD},   // keypad 4 Left
    {0x5D, {0x4C00, 0x4C35, 0x8F00, 0x0000}, KIND_KEYPAD},   // keypad 5
    {0x5E, {0x4D00, 0x4D36, 0x7400, 0x0000}, KIND_KEYPAD},   // keypad 6 Right
    {0x5F, {0x4700, 0x4737, 0x7700, 0x0000}, KIND_KEYPAD},   // keypad 7 Home
    {0x60, {0x4800, 0x4838, 0x8D00, 0x0000}, KIND_KEYPAD},   // keypad 8 Up
    {0x61, {0x4900, 0x4939, 0x8400, 0x0000}, KIND_KEYPAD},   // keypad 9 Page Up
    {0x62, {0x5200, 0x5230, 0x9200, 0x0000}, KIND_KEYPAD},   // keypad 0 Insert
    {0x63, {0x5300, 0x532E, 0x9300, 0x0000}, KIND_KEYPAD},   // keypad . Delete
    {0x64, {0x565C, 0x567C, 0x0000, 0x0000}, KIND_TEXT},     // the 102nd key
};

static const keymap_host_key *keymap_find(int usage) {
    for (const keymap_host_key &k : keymap_keys)
        if (k.usage == usage) return &k;
    return nullptr;
}

// Num Lock and Shift together give the cursor keys again, as on a PC.
static bool keymap_keypad_digit(unsigned mods) {
    return ((mods & KEYMOD_NUMLOCK) != 0) != ((mods & KEYMOD_SHIFT) != 0);
}

uint16_t keymap_bios_key(int usage, unsigned mods) {
    const keymap_host_key *k = keymap_find(usage);
    if (!k) return 0;
    if (mods & KEYMOD_ALT) return k->words.alt;
    if (mods & KEYMOD_CTRL) return k->words.ctrl;
    bool shift = (mods & KEYMOD_SHIFT) != 0;
    if (k->kind == KIND_KEYPAD) return keymap_keypad_digit(mods) ? k->words.shift : k->words.plain;
    if (k->kind == KIND_LETTER && (mods & KEYMOD_CAPSLOCK)) shift = !shift;
    return shift ? k->words.shift : k->words.plain;
}

bool keymap_types_text(int usage, unsigned mods) {
    const keymap_host_key *k = keymap_find(usage);
    if (!k || (mods & (KEYMOD_CTRL | KEYMOD_ALT))) return false;
    if (k->kind == KIND_KEYPAD) return keymap_keypad_digit(mods);
    return k->kind == KIND_TEXT || k->kind == KIND_LETTER;
}

// The US key (plain or Shift) that types an ASCII character: its scan code, 0 when none.
static uint8_t keymap_scan_of_ascii(uint8_t c) {
    for (const keymap_host_key &k : keymap_keys) {
        if (k.kind == KIND_KEYPAD || k.kind == KIND_CONTROL || k.usage == 0x32) continue;
        if ((k.words.plain & 0xFF) == c || (k.words.shift & 0xFF) == c) return k.words.plain >> 8;
    }
    return 0;
}

uint16_t keymap_text_key(uint8_t c, int usage) {
    if (c == 0 || c == 0xE0) return c;  // E0h with a scan code would read as a grey key
    const keymap_host_key *k = keymap_find(usage);
    uint8_t scan = k ? static_cast<uint8_t>(k->words.plain >> 8) : keymap_scan_of_ascii(c);
    if (!k && c >= 0x80) scan = 0;
    return static_cast<uint16_t>(scan << 8 | c);
}

int keymap_event_code(uint16_t word) {
    unsigned ch = word & 0xFF, scan = word >> 8;
    if (ch == 0 || (ch == 0xE0 && scan != 0)) return 0x100 + static_cast<int>(scan);
    return static_cast<int>(ch);
}

uint16_t keymap_word_for_code(int code) {
    if (code >= 0x100 && code <= 0x1FF) return static_cast<uint16_t>((code - 0x100) << 8);
    if (code <= 0 || code > 0xFF) return 0;
    uint8_t c = static_cast<uint8_t>(code);
    switch (c) {
        case 8:
            return 0x0E08;
        case 9:
            return 0x0F09;
        case 13:
            return 0x1C0D;
        case 27:
            return 0x011B;
        default:
            break;
    }
    if (c >= 1 && c <= 26) return keymap_bios_key(0x04 + c - 1, KEYMOD_CTRL);  // Ctrl-letter
    if (c < 0x80) return static_cast<uint16_t>(keymap_scan_of_ascii(c) << 8 | c);
    return c;
}

// Script names of keys that are not single characters, by HID usage code.
struct keymap_name {
    const char *name;
    uint8_t usage;
};
// clang-format off
static const keymap_name keymap_names[] = {
    {"Enter", 0x28},     {"Esc", 0x29},        {"Backspace", 0x2A}, {"Tab", 0x2B},
    {"Space", 0x2C},     {"F1", 0x3A},         {"F2", 0x3B},        {"F3", 0x3C},
    {"F4", 0x3D},        {"F5", 0x3E},         {"F6", 0x3F},        {"F7", 0x40},
    {"F8", 0x41},        {"F9", 0x42},         {"F10", 0x43},       {"F11", 0x44},
    {"F12", 0x45},       {"End", 0x59},        {"Down", 0x5A},      {"PgDn", 0x5B},
    {"Left", 0x5C},      {"Center", 0x5D},     {"Right", 0x5E},     {"Home", 0x5F},
    {"Up", 0x60},        {"PgUp", 0x61},       {"Ins", 0x62},       {"Del", 0x63},
    {"Grey-Ins", 0x49},  {"Grey-Home", 0x4A},  {"Grey-PgUp", 0x4B}, {"Grey-Del", 0x4C},
    {"Grey-End", 0x4D},  {"Grey-PgDn", 0x4E},  {"Grey-Right", 0x4F}, {"Grey-Left", 0x50},
    {"Grey-Down", 0x51}, {"Grey-Up", 0x52},    {"Grey-Slash", 0x54}, {"Grey-Star", 0x55},
    {"Grey-Minus", 0x56}, {"Grey-Plus", 0x57}, {"Grey-Enter", 0x58},
};
// clang-format on

static bool keymap_same(std::string_view a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

uint16_t keymap_named_key(std::string_view name) {
    unsigned mods = 0;
    for (;;) {
        if (name.size() > 6 && keymap_same(name.substr(0, 6), "Shift-")) {
            mods |= KEYMOD_SHIFT, name.remove_prefix(6);
        } else if (name.size() > 5 && keymap_same(name.substr(0, 5), "Ctrl-")) {
            mods |= KEYMOD_CTRL, name.remove_prefix(5);
        } else if (name.size() > 4 && keymap_same(name.substr(0, 4), "Alt-")) {
            mods |= KEYMOD_ALT, name.remove_prefix(4);
        } else {
            break;
        }
    }
    if (name.empty()) return 0;
    for (const keymap_name &n : keymap_names)
        if (keymap_same(name, n.name)) return keymap_bios_key(n.usage, mods);
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        if (mods == 0) return keymap_word_for_code(c);
        // A character with modifiers names the key that types it.
        if (std::isalpha(c)) return keymap_bios_key(0x04 + std::tolower(c) - 'a', mods);
        for (const keymap_host_key &k : keymap_keys)
            if (k.kind == KIND_TEXT && ((k.words.plain & 0xFF) == c))
                return keymap_bios_key(k.usage, mods);
        return 0;
    }
    if (std::isdigit(static_cast<unsigned char>(name[0]))) {
        std::string text(name);
        char *end = nullptr;
        long code = std::strtol(text.c_str(), &end, 0);
        if (*end || mods) return 0;
        return keymap_word_for_code(static_cast<int>(code));
    }
    return 0;
}

// Unicode of the package's characters 80h..FFh.
// clang-format off
static const uint16_t keymap_upper_half[128] = {
    // 80h-9Fh: Cyrillic capitals
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A,
    0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425,
    0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    // A0h-AFh: Cyrillic small letters a to p
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A,
    0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // B0h-C7h: Greek small letters alpha to omega (no final sigma)
    0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7, 0x03B8, 0x03B9, 0x03BA, 0x03BB,
    0x03BC, 0x03BD, 0x03BE, 0x03BF, 0x03C0, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03C6, 0x03C7,
    0x03C8, 0x03C9,
    // C8h capital Delta, C9h-DFh box drawing with D1h the partial sign
    0x0394, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2202, 0x2565,
    0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C,
    0x2590, 0x2580,
    // E0h-EFh: Cyrillic small letters r to ya
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A,
    0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    // F0h-FFh: the signs of the ROM font
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7,
    0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

uint8_t keymap_from_unicode(uint32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return static_cast<uint8_t>(cp);
    if (cp == 0) return 0;
    for (int i = 0; i < 128; i++)
        if (keymap_upper_half[i] == cp) return static_cast<uint8_t>(0x80 + i);
    return 0;
}

uint32_t keymap_to_unicode(uint8_t c) {
    return c < 0x80 ? c : keymap_upper_half[c - 0x80];
}

std::string keymap_utf8_to_package(std::string_view s, char placeholder) {
    std::string out;
    size_t i = 0;
    // Whatever cannot be shown: the placeholder, or nothing when there is none.
    auto lacking = [&] {
        if (placeholder) out += placeholder;
    };
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80)
            cp = c, len = 1;
        else if ((c & 0xE0) == 0xC0)
            cp = c & 0x1F, len = 2;
        else if ((c & 0xF0) == 0xE0)
            cp = c & 0x0F, len = 3;
        else if ((c & 0xF8) == 0xF0)
            cp = c & 0x07, len = 4;
        else {
            lacking();
            i++;
            continue;
        }
        if (i + len > s.size()) {
            // A sequence cut short: each of its bytes is malformed.
            for (; i < s.size(); i++) lacking();
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < len; k++) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = cp << 6 | (d & 0x3F);
        }
        if (!ok) {
            lacking();
            i++;
            continue;
        }
        i += len;
        uint8_t b = keymap_from_unicode(cp);
        if (!b) {
            lacking();
            continue;
        }
        out += static_cast<char>(b);
    }
    return out;
}

std::string keymap_package_to_utf8(std::string_view s) {
    std::string out;
    for (char ch : s) {
        uint32_t cp = keymap_to_unicode(static_cast<uint8_t>(ch));
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}
