// The settings file karvo.ini: the little state that passes between the
// programs of the package and outlasts a run (which problem is open, which
// colour scheme is chosen).
//
// karvo.ini lies in the current folder. It is a text file of blocks: a block
// is a run of non-empty lines (trailing white space removed: blank, tab, CR,
// LF, vertical tab, form feed; bytes of 80h and above are never white space),
// ended by an empty line. The first line of a block that is not a comment
// (';' first) is its header and names its section; the package uses the one
// section "[karvo]" with the keys Problem, ColorTable and Thermal. The other
// lines of a block are entries key=value, split at the first '='. Headers and
// keys match exactly, case included.
//
// A program reads the sections it needs into one in-memory list at start,
// looks keys up and changes them there, and rewrites the file with ini_write,
// which keeps every other line of the file byte for byte: comments, other
// programs' sections, lines of any length. The rewrite goes through karvo.$$$
// beside karvo.ini and an atomic rename, so a failure leaves the old file whole.
//
// The list is the program's one settings state (a singleton of this module).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The package's own section.
inline constexpr const char INI_KARVO_SECTION[] = "[karvo]";

enum ini_node_kind : uint8_t {
    INI_HEADER = 0,  // a section's header line, such as "[karvo]"
    INI_ENTRY = 1,   // key=value
    INI_LINE = 2,    // a line of a wanted block without '=': kept as it is, in place
};

// One kept line of a wanted section, in file order.
struct ini_node {
    ini_node_kind kind;  // see above
    std::string key;     // the header text, the entry's text before its first '=', or the line
    std::string value;   // the entry's text after its first '='; "" for the other kinds
};

// Reads the sections named by headers (such as {"[karvo]"}) from karvo.ini and
// puts their lines in front of the list; clears the modified flag. A missing or
// unreadable file leaves the list as it was and is no error. A read error, or
// a karvo.ini that is a folder, a FIFO or a device (never waited on), raises 2
// (the file is closed; the last stream failure's text names it); memory for
// the copies raises 1.
void ini_read_sections(std::initializer_list<const char *> headers);

// The value of key in section, or nullptr. The text stays valid until the next
// ini_set, ini_read_sections or ini_reset.
const char *ini_get(const char *section, const char *key);

// Sets key in section to value (appending the section when the list has none),
// or deletes it when value is nullptr. Setting the value the key already has
// changes nothing; any change sets the modified flag.
void ini_set(const char *section, const char *key, const char *value);

// When the list was modified, rewrites karvo.ini: its lines outside the listed
// sections and the comments inside them are copied unchanged, the listed
// sections get their entries from the list, and sections new to the file are
// appended. Returns 0 on success or when nothing was modified, -1 when the file
// could not be rewritten (karvo.ini then stays as it was and the flag stays
// set): karvo.$$$ cannot be created, karvo.ini exists but cannot be read, a
// write fails, or a key or value holds a line break and cannot be stored.
// Memory for the new text raises 1.
int ini_write();

// Why the last ini_write that returned -1 failed, in words that name what is
// in the way ("the folder /w is not writable", "/w/karvo.$$$ belongs to
// another user"); "" before any failure.
const std::string &ini_failure_text();

// True when the list changed since it was read or written.
bool ini_modified();

// The list as it stands (for inspection and tests).
const std::vector<ini_node> &ini_nodes();

// Empties the list and clears the modified flag.
void ini_reset();

// Cuts trailing white space (blank, tab, CR, LF, vertical tab, form feed) in
// place; returns the remaining length.
size_t strip_trailing_blanks(std::string &line);
size_t strip_trailing_blanks(char *line);
