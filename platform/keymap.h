// From host keys to BIOS keys, and text to the package's character set.
//
// Keys are named by their physical position (USB HID usage codes, which are
// also SDL's scancodes), never by the host's layout, so that Alt hot keys and
// the Ctrl keys work on any layout. keymap_bios_key gives the BIOS word a PC
// keyboard would put into the queue for that key and the modifiers held: the
// scan code of the US key position and the character of the US layout, the
// Shift, Ctrl and Alt forms, the grey keys with character E0h (Alt with a grey
// key: character 0), keypad keys by Num Lock.
//
// Characters of printable keys are taken from the host's text (its layout)
// when neither Ctrl nor Alt is held: keymap_text_key gives the key's word for a
// character typed on it.
//
// The character set is code page 866 as the package's fonts draw it: ASCII,
// the Cyrillic letters of code page 866 (80h-AFh, E0h-EFh), the Greek small
// letters alpha to omega at B0h-C7h, capital Delta at C8h, the partial sign at
// D1h, the box-drawing characters elsewhere in B0h-DFh, and at F0h-FFh the
// signs of the PC's ROM font (<= at F3h, degree at F8h, middle dot at F9h ...).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum keymap_modifier : unsigned {
    KEYMOD_SHIFT = 1,
    KEYMOD_CTRL = 2,
    KEYMOD_ALT = 4,
    KEYMOD_NUMLOCK = 8,
    KEYMOD_CAPSLOCK = 16,
};

// The BIOS word of the key at HID usage code `usage` with the modifiers, or 0
// when a PC keyboard puts nothing into the queue for it (modifier keys alone,
// keys a PC has not, combinations the BIOS ignores).
uint16_t keymap_bios_key(int usage, unsigned modifiers);

// True when the key at `usage` types a character with these modifiers (so the
// character should come from the host's text): printable keys and the keypad's
// digits and signs, without Ctrl and Alt.
bool keymap_types_text(int usage, unsigned modifiers);

// The BIOS word for a typed character (package code) on the key `usage` (0 when
// unknown): its scan code with the character. Typed E0h (a Cyrillic letter)
// gets scan code 0, so that it can never read as a grey key.
uint16_t keymap_text_key(uint8_t character, int usage);

// The event code of a BIOS word: 100h + scan code when the character is 0 or E0h
// with a non-zero scan code, else the character. (What the library's event
// stream makes of a key, before its Alt-F4 rule.)
int keymap_event_code(uint16_t word);

// The BIOS word for an event code (a character 1..255, or 100h + scan code), as
// the script gives keys: characters get the scan code of their US key.
uint16_t keymap_word_for_code(int code);

// The BIOS word of a key named as the script names keys: "Enter", "Esc", "Tab",
// "Backspace", "Space", "F1".."F12", "Up", "Down", "Left", "Right", "Home",
// "End", "PgUp", "PgDn", "Ins", "Del", "Center" (the keypad's 5), "Grey-Up" and
// the other grey keys, a single character ("a", "7", "+"), or a number (decimal
// or 0x hexadecimal: an event code, see keymap_word_for_code); each may carry
// the prefixes "Shift-", "Ctrl-", "Alt-" (in any order, case ignored in names).
// Returns 0 for a name it does not know.
uint16_t keymap_named_key(std::string_view name);

// One character of the package's set for a Unicode code point, or 0 when the
// set has none.
uint8_t keymap_from_unicode(uint32_t code_point);

// The Unicode code point of a character of the package's set (controls and
// ASCII map to themselves).
uint32_t keymap_to_unicode(uint8_t character);

// UTF-8 text to the package's characters; characters it has not, and
// malformed bytes, become the placeholder, or are dropped when it is 0.
std::string keymap_utf8_to_package(std::string_view utf8, char placeholder = 0);

// The package's characters to UTF-8.
std::string keymap_package_to_utf8(std::string_view text);
