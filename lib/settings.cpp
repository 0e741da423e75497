#include "lib/settings.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "lib/error.h"
#include "lib/stream.h"

static const char *const INI_FILE = "karvo.ini";
static const char *const INI_TEMP_NAME = "karvo.$$$";

// The settings list, in file order, and whether it changed since it was read
// or written.
static std::vector<ini_node> ini_list;
static bool ini_changed = false;

const std::vector<ini_node> &ini_nodes() {
    return ini_list;
}

bool ini_modified() {
    return ini_changed;
}

void ini_reset() {
    ini_list.clear();
    ini_changed = false;
}

static bool ini_is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

size_t strip_trailing_blanks(std::string &line) {
    size_t n = line.size();
    while (n > 0 && ini_is_blank(static_cast<unsigned char>(line[n - 1]))) n--;
    line.resize(n);
    return n;
}

size_t strip_trailing_blanks(char *line) {
    size_t n = std::strlen(line);
    while (n > 0 && ini_is_blank(static_cast<unsigned char>(line[n - 1]))) n--;
    line[n] = '\0';
    return n;
}

// One line of the file: its bytes as they are (line end included, when it has
// one) and its text with the trailing white space removed.
struct ini_raw_line {
    std::string_view raw;
    std::string text;
};

static std::vector<ini_raw_line> ini_split_lines(const std::string &bytes) {
    std::vector<ini_raw_line> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        ini_raw_line line{std::string_view(bytes).substr(at, end - at), {}};
        line.text = std::string(line.raw);
        strip_trailing_blanks(line.text);
        lines.push_back(std::move(line));
        at = end;
    }
    return lines;
}

// The whole of karvo.ini. False when it cannot be opened (error_number tells
// why); a read error raises 2.
static bool ini_slurp(std::string &bytes, int &error_number) {
    xfile f = xftry_open(INI_FILE, "rb");
    if (!f) {
        // A folder, a FIFO or a device of that name is there but is no file.
        if (stream_last_failure().kind == STREAM_FAILURE_NOT_REGULAR) stream_raise_failure();
        error_number = stream_last_failure().error_number;
        return false;
    }
    char buf[8192];
    size_t n;
    while ((n = xfread_some(buf, sizeof buf, f)) > 0) bytes.append(buf, n);
    xfclose(f);
    return true;
}

// A line of a wanted block as a node: split at the first '='.
static ini_node ini_node_of_line(const std::string &text) {
    size_t eq = text.find('=');
    if (eq == std::string::npos) return ini_node{INI_LINE, text, {}};
    return ini_node{INI_ENTRY, text.substr(0, eq), text.substr(eq + 1)};
}

enum ini_block_state { INI_BETWEEN_BLOCKS, INI_IN_OTHER_BLOCK, INI_IN_LISTED_BLOCK };

void ini_read_sections(std::initializer_list<const char *> headers) {
    ini_changed = false;
    std::string bytes;
    int error_number = 0;
    if (!ini_slurp(bytes, error_number)) return;

    std::vector<ini_node> read;
    ini_block_state state = INI_BETWEEN_BLOCKS;
    for (const ini_raw_line &line : ini_split_lines(bytes)) {
        const std::string &text = line.text;
        if (text.empty()) {
            state = INI_BETWEEN_BLOCKS;
        } else if (text[0] == ';') {
            // a comment: skipped, the state stays
        } else if (state == INI_BETWEEN_BLOCKS) {
            state = INI_IN_OTHER_BLOCK;
            for (const char *h : headers) {
                if (text == h) {
                    state = INI_IN_LISTED_BLOCK;
                    read.push_back(ini_node{INI_HEADER, text, {}});
                    break;
                }
            }
        } else if (state == INI_IN_LISTED_BLOCK) {
            read.push_back(ini_node_of_line(text));
        }
    }
    // Nodes read now go in front of those already in the list.
    ini_list.insert(ini_list.begin(), std::make_move_iterator(read.begin()),
                    std::make_move_iterator(read.end()));
}

// Where key lies in section: the index of its entry (or -1), whether the section
// exists, and the index just after the section's last node.
struct ini_place {
    long entry;          // index of the entry, -1 when absent
    bool section_found;  // a header of section is in the list
    size_t section_end;  // index after the section's last node (valid when found)
};

static ini_place ini_find(const char *section, const char *key) {
    ini_place place = {-1, false, 0};
    for (size_t i = 0; i < ini_list.size(); i++) {
        const ini_node &n = ini_list[i];
        if (n.kind == INI_HEADER) {
            if (place.section_found) break;  // the next header ends the section
            if (n.key == section) {
                place.section_found = true;
                place.section_end = i + 1;
            }
            continue;
        }
        if (!place.section_found) continue;
        place.section_end = i + 1;
        if (n.kind == INI_ENTRY && n.key == key) {
            place.entry = static_cast<long>(i);
            break;
        }
    }
    return place;
}

const char *ini_get(const char *section, const char *key) {
    ini_place place = ini_find(section, key);
    return place.entry < 0 ? nullptr : ini_list[static_cast<size_t>(place.entry)].value.c_str();
}

// Creates a node with copies of key and value at index at; returns the index
// after it.
static size_t ini_list_insert(size_t at, ini_node_kind kind, const char *key, const char *value) {
    ini_list.insert(ini_list.begin() + static_cast<long>(at),
                    ini_node{kind, key, value != nullptr ? value : ""});
    return at + 1;
}

void ini_set(const char *section, const char *key, const char *value) {
    ini_place place = ini_find(section, key);
    if (place.entry >= 0) {
        auto it = ini_list.begin() + place.entry;
        if (value == nullptr) {
            ini_list.erase(it);
        } else {
            if (it->value == value) return;
            it->value = value;
        }
        ini_changed = true;
        return;
    }
    if (value == nullptr) return;
    if (!place.section_found)
        place.section_end = ini_list_insert(ini_list.size(), INI_HEADER, section, nullptr);
    ini_list_insert(place.section_end, INI_ENTRY, key, value);
    ini_changed = true;
}

// The line a node is written as, without its line end.
static std::string ini_line_of(const ini_node &n) {
    return n.kind == INI_ENTRY ? n.key + "=" + n.value : n.key;
}

// True when every node can be written as one line that reads back as the same
// node: no line breaks, no '=' in an entry's key.
static bool ini_list_storable() {
    for (const ini_node &n : ini_list) {
        if (n.key.find_first_of("\r\n") != std::string::npos) return false;
        if (n.value.find_first_of("\r\n") != std::string::npos) return false;
        if (n.kind == INI_ENTRY && n.key.find('=') != std::string::npos) return false;
    }
    return true;
}

// Detaches the first remaining node (at index next of the list) into the
// written part.
static void ini_list_pop(size_t &next, std::vector<ini_node> &written) {
    written.push_back(ini_list[next]);
    next++;
}

// The new contents of karvo.ini from the old ones and the list; fills written
// with the nodes in the order they were written.
static std::string ini_compose(const std::string &old, bool have_file,
                               std::vector<ini_node> &written) {
    size_t first_end = old.find('\n');
    const char *eol = first_end != std::string::npos && first_end > 0 && old[first_end - 1] == '\r'
                          ? "\r\n"
                          : "\n";
    std::string out;
    size_t next = 0;  // the first node not yet written
    ini_block_state state = INI_BETWEEN_BLOCKS;

    auto write_section_entries = [&] {
        while (next < ini_list.size() && ini_list[next].kind != INI_HEADER) {
            out += ini_line_of(ini_list[next]) + eol;
            ini_list_pop(next, written);
        }
    };

    if (have_file) {
        for (const ini_raw_line &line : ini_split_lines(old)) {
            const std::string &text = line.text;
            if (!text.empty() && text[0] == ';') {
                out += line.raw;  // comments are always kept
                continue;
            }
            if (text.empty()) {
                if (state == INI_IN_LISTED_BLOCK) write_section_entries();
                out += line.raw;
                state = INI_BETWEEN_BLOCKS;
                continue;
            }
            if (state == INI_BETWEEN_BLOCKS) {
                if (next < ini_list.size() && ini_list[next].kind == INI_HEADER &&
                    ini_list[next].key == text) {
                    ini_list_pop(next, written);
                    state = INI_IN_LISTED_BLOCK;
                } else {
                    state = INI_IN_OTHER_BLOCK;
                }
                out += line.raw;
                continue;
            }
            if (state == INI_IN_OTHER_BLOCK) out += line.raw;
            // lines of a listed block are written from the list
        }
        if (!out.empty() && out.back() != '\n') out += eol;
    }

    // What remains: the entries of a listed block that ended the file, then the
    // sections new to the file, each after an empty line unless the file ended
    // between blocks.
    bool need_gap = state != INI_BETWEEN_BLOCKS;
    while (next < ini_list.size()) {
        const ini_node &n = ini_list[next];
        if (n.kind == INI_HEADER) {
            if (need_gap) out += eol;
            need_gap = true;
        }
        out += ini_line_of(n) + eol;
        ini_list_pop(next, written);
    }
    return out;
}

// Why the last ini_write failed.
static std::string ini_write_failure;

const std::string &ini_failure_text() {
    return ini_write_failure;
}

int ini_write() {
    if (!ini_changed) return 0;
    ini_write_failure.clear();
    if (!ini_list_storable()) {
        ini_write_failure = "a setting holds a line break";
        return -1;
    }
    int result = 0;
    with_handler_frame(
        [&] {
            std::string old;
            int error_number = 0;
            bool have_file = ini_slurp(old, error_number);
            if (!have_file && error_number != ENOENT) {
                // It is there but we cannot read it: rewriting would lose it.
                ini_write_failure = stream_failure_text();
                result = -1;
                return;
            }
            std::vector<ini_node> written;
            std::string text = ini_compose(old, have_file, written);
            stream_write_replacing(
                INI_FILE, [&](xfile &f) { xfwrite_text(f, text); }, INI_TEMP_NAME);
            ini_list = std::move(written);
            ini_changed = false;
        },
        [&](int code) {
            if (code != ERR_IO) raise_error_code(code);
            ini_write_failure = stream_failure_text();
            if (ini_write_failure.empty()) ini_write_failure = "input/output error";
            result = -1;
        });
    return result;
}
