/*
 * Asks for table files, opens them and writes headers and rows of points through two slots. A
 * slot's stream is either a file appended in place or a replacement still being written, and the
 * row writers need not know which. When a tabulation names the Values table's file, the Values
 * slot is closed first, the Tabulate slot takes the file over, and closing the tabulation moves
 * the stream back. A write error gives up the slot at once, so later rows for it return -1.
 */
#include "show/table.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "lib/error.h"
#include "lib/file_dialog.h"
#include "lib/menu.h"
#include "lib/message_box.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/stream.h"
#include "problem/descriptor.h"
#include "show/show_state.h"
#include "show/trace.h"

namespace {

// One open table: a file appended in place, or an overwrite going to a
// temporary file that replaces the old one when the table is closed.
struct table_slot {
    xfile file;                                     // appended in place
    std::unique_ptr<stream_replacement> replacing;  // or written over the old file
    // A null result is how the rest of the code recognises a closed table.
    FILE *stream() const { return replacing ? replacing->file.fp : file.fp; }
};

table_slot slots[2];
std::string values_name;  // the Values table's name ("" until first used)
int sharing = 0;
bool exit_hook = false;

// The caller acts on codes 127 and 1 alone; every other result of the box counts as Cancel.
const menu_item exists_buttons[] = {
    {0, 127, "&Overwrite", "Overwrite existing file"},
    {0, 1, "&Append", "Append existing file"},
    {0, 2, "Cancel", "Do not open table file"},
    {MENU_END, 0, nullptr, nullptr},
};

// Closes the slot; a finished overwrite replaces the old file. Returns false
// when a write, the close or the rename failed (the old file then stays whole).
bool close_slot(table_slot &slot) {
    bool ok = true;
    if (slot.replacing) {
        // The stream's error flag stays set after a failed write, so testing it here keeps an
        // incomplete table from replacing the old file.
        if (std::ferror(slot.replacing->file.fp)) {
            stream_replace_abandon(*slot.replacing);
            ok = false;
        } else {
            // Catching the raised error lets the slot still be reset below and turns the failure
            // into a plain false.
            ok = catch_error_code([&] { stream_replace_commit(*slot.replacing); }) ==
                 NO_ERROR_RAISED;
        }
        slot.replacing.reset();
    } else if (slot.file.fp) {
        FILE *fp = slot.file.fp;
        slot.file.fp = nullptr;
        // The flag has to be read before fclose, which ends the stream's life. The result of
        // fclose counts too: it flushes the last buffered rows and can fail although every earlier
        // write succeeded.
        bool had_error = std::ferror(fp) != 0;
        ok = std::fclose(fp) == 0 && !had_error;
    }
    return ok;
}

// Gives the slot up without finishing an overwrite (after a write error).
void abandon_slot(table_slot &slot) {
    // A replacement is dropped with all its rows, while an appended file keeps those that already
    // reached it.
    if (slot.replacing) {
        stream_replace_abandon(*slot.replacing);
        slot.replacing.reset();
    } else if (slot.file.fp) {
        std::fclose(slot.file.fp);
        slot.file.fp = nullptr;
    }
}

std::string shown_relative(const std::string &name) {
    return name_shown(path_relative_to_dir(name, nullptr));
}

// Says on the status line that the table file could not be opened, with the
// reason the stream module recorded (a folder that is not writable, a
// read-only file, a refused link, a name that is no regular file).
void report_unopened(const std::string &name) {
    std::string why = stream_failure_text();
    if (why.empty())
        status_printf("!Unable to open file %s", name_shown(name).c_str());
    else
        status_printf("!Unable to open file %s: %s", name_shown(name).c_str(),
                      name_shown(why).c_str());
}

}  // namespace

int (*table_header_hook)(FILE *stream) = nullptr;

void pad_field(char *field, int width, int alignment, char fill, const char *text) {
    if (width <= 0) {
        field[0] = 0;
        return;
    }
    // Example: "Co-ordinates" (12 characters) centred in 26 with '-' starts at (26 - 12) / 2 = 7.
    // Blanks stand at 0, 6, 19 and 25, leaving five dashes on either side.
    std::memset(field, fill, static_cast<size_t>(width));
    field[width] = 0;
    if (fill != ' ') field[0] = field[width - 1] = ' ';
    int len = static_cast<int>(std::strlen(text));
    // The field is already filled to its full width, so leaving out a long text does not shift the
    // columns after it.
    if (len > width) return;
    int at = alignment == 0 ? 0 : alignment == 1 ? (width - len) / 2 : width - len;
    std::memcpy(field + at, text, static_cast<size_t>(len));
    if (fill != ' ') {
        if (at - 1 >= 0) field[at - 1] = ' ';
        if (at + len < width) field[at + len] = ' ';
    }
}

std::string table_column_title(int column) {
    char text[80];
    if (column < 0) {
        // Columns -2 and -1 map to letters 0 and 1, so an axisymmetric problem gets "z" and then
        // "r".
        const char *letters = show_state.coordinate_letters;
        std::snprintf(text, sizeof text, "%c %s%s%s",
                      letters[column + 2] ? letters[column + 2] : '?', "(", length_unit_name(), ")");
    } else {
        const display_type_label &l = show_state.labels[column];
        std::snprintf(text, sizeof text, "%s%s %s%s%s", l.plain_symbol, l.plain_subscript, "(",
                      l.plain_unit, ")");
        if (!l.plain_unit[0]) {
            // With no unit the text ends in "()". Searching from the end finds that pair even if
            // the symbol has a bracket of its own, and two blanks keep the title's length.
            char *open = std::strrchr(text, '(');
            if (open) open[0] = open[1] = ' ';
        }
    }
    return text;
}

int write_table_header(FILE *stream) {
    const show_record &s = show_state;
    char line[200], field[64];
    std::fprintf(stream, "\n");
    line[0] = 0;
    // The widths follow the ten columns of 13 characters: 26 for the co-ordinates, 13, 39 and 39
    // for a modulus with two components each, and 13, together 130. A change of column width must
    // be made here, in the titles and in the rows alike.
    pad_field(field, 26, 1, '-', "Co-ordinates");
    std::strcat(line, field);
    pad_field(field, 13, 2, ' ', s.quantities[0].capital_name);
    std::strcat(line, field);
    pad_field(field, 39, 1, '-', s.quantities[1].capital_name);
    std::strcat(line, field);
    pad_field(field, 39, 1, '-', s.quantities[2].capital_name);
    std::strcat(line, field);
    pad_field(field, 13, 2, ' ', s.quantities[3].capital_name);
    std::strcat(line, field);
    std::fprintf(stream, "%s\n", line);
    line[0] = 0;
    for (int k = 0; k < 2; k++) {
        // The first round skips 39 characters, the co-ordinates and the first quantity; the second
        // has width 0 and adds nothing, since its group follows directly.
        pad_field(field, k == 0 ? 39 : 0, 0, ' ', "");
        std::strcat(line, field);
        pad_field(field, 13, 2, ' ', "Modulus");
        std::strcat(line, field);
        pad_field(field, 26, 1, ' ', "Components");
        std::strcat(line, field);
    }
    std::fprintf(stream, "%s\n", line);
    for (int c = -2; c < DISPLAY_TYPE_COUNT; c++)
        std::fprintf(stream, "%*.*s", 13, 13, table_column_title(c).c_str());
    std::fprintf(stream, "\n\n");
    return std::ferror(stream) ? -1 : 0;
}

int write_table_row(FILE *stream, double x, double y, const point_record &p) {
    if (!stream) return -1;
    // The '#' keeps trailing zeros, so 1.5 is written as "1.500" and each number shows four
    // significant digits.
    std::fprintf(stream, "%#13.4g%#13.4g", x, y);
    for (float q : p.q) std::fprintf(stream, "%#13.4g", double(q));
    std::fprintf(stream, "\n");
    if (std::ferror(stream)) {
        // The failing table is found by comparing streams, and any stream but the Values table's
        // counts as the Tabulate table's. The slot is closed here, so the caller must not use the
        // stream after -1.
        table_write_error(stream == slots[TABLE_VALUES].stream() ? TABLE_VALUES : TABLE_TABULATE);
        return -1;
    }
    return 0;
}

int write_table_text(int kind, const std::string &row) {
    FILE *stream = slots[kind].stream();
    if (!stream) return -1;
    std::fputs(row.c_str(), stream);
    if (std::ferror(stream)) {
        table_write_error(kind);
        return -1;
    }
    return 0;
}

int open_table_file(int kind, std::string &caller_name, int mode) {
    show_record &s = show_state;
    // For the Values table the caller's string is neither read nor changed.
    std::string &name = kind == TABLE_VALUES ? values_name : caller_name;
    if (name.empty()) name = merge_path(".tbl", s.descriptor_path, "pn");
    if (!file_dialog(name, "*.tbl", "Enter table file name", "Open")) {
        status_printf("$Table file is not opened");
        return 0;
    }
    // A shared file counts as existing without a probe: a Values table still being written as a
    // replacement may not yet be on disk under its name.
    bool shared = kind == TABLE_TABULATE && table_file_open() && name == values_name;
    bool exists = shared;
    if (!exists) {
        // Opened without blocking and only as a regular file: a FIFO, a
        // device or a folder of that name is refused at once.
        xfile probe = xftry_open(name.c_str(), "r");
        exists = static_cast<bool>(probe);
        // Other probe failures are taken as "no such file"; if there is another cause, the opening
        // below meets it and reports it.
        if (!probe && stream_last_failure().kind == STREAM_FAILURE_NOT_REGULAR) {
            report_unopened(name);
            return 0;
        }
    }
    bool append = false;
    if (exists) {
        std::string shown =
            name.size() > 19 ? split_path(name).name + split_path(name).extension : name;
        int code =
            message_box(exists_buttons, 127, "File %s already exists", name_shown(shown).c_str());
        if (code != 127 && code != 1) {
            status_printf("$Table file is not opened");
            return 0;
        }
        append = code == 1;
        if (shared) {
            // The state must be 1 before the close, which then stays silent and moves it to 2. The
            // close also finishes a pending overwrite, so the earlier rows are in the named file
            // before it is opened again.
            sharing = 1;
            close_table_file(TABLE_VALUES);
        }
    }
    table_slot &slot = slots[kind];
    // Both ways refuse the same links: appending in place, or writing over
    // the old file through a temporary that replaces it at the close.
    int code = catch_error_code([&] {
        if (append)
            slot.file = stream_append_begin(name.c_str());
        else
            slot.replacing =
                std::make_unique<stream_replacement>(stream_replace_begin(name.c_str()));
    });
    // By now a shared Values table has been closed, so the sharing ends and that table stays
    // closed. I/o errors go to the status line; others are raised again for the caller.
    if (code != NO_ERROR_RAISED || !slot.stream()) {
        if (sharing == 2) sharing = 0;
        if (code == ERR_IO)
            report_unopened(name);
        else if (code != NO_ERROR_RAISED)
            raise_error_code(code);
        return 0;
    }
    // This must come before the position test below, which takes 0 as an empty file that needs a
    // header.
    if (mode == 2) std::fseek(slot.stream(), 0, SEEK_END);
    if (!exit_hook) {
        exit_hook = true;
        std::atexit(table_files_shutdown);
    }
    int (*header)(FILE *) = table_header_hook ? table_header_hook : write_table_header;
    if (std::ftell(slot.stream()) == 0 && header(slot.stream()) != 0) {
        table_write_error(kind);
        return 0;
    }
    return 1;
}

void close_table_file(int kind) {
    if (kind == TABLE_VALUES) {
        if (!slots[TABLE_VALUES].stream()) return;
        if (!close_slot(slots[TABLE_VALUES]))
            status_printf("!Error writing table file - closing");
        else if (sharing == 1)
            sharing = 2;
        else
            status_printf("$Table file %s now closed", shown_relative(values_name).c_str());
        return;
    }
    // The open stream itself moves back, without a close, so the next point rows follow the
    // tabulated ones. Both members move because either may hold it; an overwrite chosen for the
    // tabulation stays pending until the Values table is closed.
    if (sharing == 2) {
        sharing = 0;
        slots[TABLE_VALUES].file = std::move(slots[TABLE_TABULATE].file);
        slots[TABLE_VALUES].replacing = std::move(slots[TABLE_TABULATE].replacing);
        return;
    }
    if (slots[TABLE_TABULATE].stream() && !close_slot(slots[TABLE_TABULATE]))
        status_printf("!Error writing table file - closing");
}

void table_write_error(int kind) {
    abandon_slot(slots[kind]);
    // The shared file is given up, so nothing is left to hand back and the Values table remains
    // closed.
    if (kind == TABLE_TABULATE && sharing == 2) sharing = 0;
    status_printf("!Error writing table file - closing");
}

int table_file_open() {
    // This is also 0 while a tabulation has the shared file, and point rows return -1 during that
    // time.
    return slots[TABLE_VALUES].stream() ? 1 : 0;
}

std::string table_file_name(bool full) {
    if (!table_file_open()) return "";
    return full ? values_name : path_relative_to_dir(values_name, nullptr);
}

int write_point_row(double x, double y, const point_record &p) {
    return write_table_row(slots[TABLE_VALUES].stream(), x, y, p);
}

int write_tabulate_row(double x, double y, const point_record &p) {
    return write_table_row(slots[TABLE_TABULATE].stream(), x, y, p);
}

int table_sharing_state() {
    return sharing;
}

void table_files_shutdown() {
    // Closing the slots directly bypasses the hand-over and the messages. Empty slots are passed
    // over, so a second call does no harm.
    close_slot(slots[TABLE_TABULATE]);
    close_slot(slots[TABLE_VALUES]);
    sharing = 0;
}
