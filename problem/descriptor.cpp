/*
 * Converts the problem descriptor between its bytes on disk and the problem state in memory. Both
 * readers share one front end that checks the signature, the value ranges and the name fields;
 * SHELL's reader then walks the record list, while the other stops after the names. They parse
 * into locals and assign to the caller's object only once the file is closed, so an error in the
 * file's contents leaves it untouched. Names are full paths in memory and become relative only
 * while the file image is built. The writer completes that image before it opens anything, and
 * puts path, changed flag and time stamp back when a later step fails.
 */
#include "problem/descriptor.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "lib/float_bits.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/settings.h"

// Also the upper limit of accepted versions, because the last four bytes are compared with a
// file's version field. The array has no closing NUL, so it may be used only with explicit
// lengths.
static const char descriptor_signature[6] = {'K', 'P', ' ', '3', '0', '0'};

// The unit indexes the table, so the order of the factors must follow the UNIT_ constants. The
// range test is repeated after the assertion because a build with NDEBUG drops the assertion, and
// the table must still not be read outside its bounds.
double length_unit_factor(int16_t unit) {
    static const double factors[UNIT_COUNT] = {1.0, 0.001, 0.01, 1000.0};
    assert(unit >= 0 && unit < UNIT_COUNT);
    return unit >= 0 && unit < UNIT_COUNT ? factors[unit] : 1.0;
}

const char *data_file_extension(int16_t type) {
    static const char *const extensions[PROBLEM_TYPE_COUNT] = {".des", ".dms", ".dht", ".dht",
                                                                ".dsa"};
    assert(type >= 0 && type < PROBLEM_TYPE_COUNT);
    return type >= 0 && type < PROBLEM_TYPE_COUNT ? extensions[type] : "";
}

problem_descriptor_header problem_header_default() {
    // The empty braces zero the whole header, which is where the time stamp and the reserved bytes
    // get their zeros.
    problem_descriptor_header h{};
    std::memcpy(h.signature, descriptor_signature, 6);
    h.type = PROBLEM_ELECTROSTATICS;
    h.problem_class = PROBLEM_PLANE;
    h.precision = PRECISION_NORMAL;
    h.flags = 0;
    h.length_unit = UNIT_METERS;
    return h;
}

// Decoded field by field because the time stamp lies at offset 6 in the file, while a compiler
// normally aligns an int32 to 8 in the struct. Values are taken as they come;
// problem_header_check_values must pass before they are used as indices.
problem_descriptor_header problem_header_decode(const uint8_t *b) {
    problem_descriptor_header h{};
    std::memcpy(h.signature, b, 6);
    h.time_stamp = stream_get_i32(b + 6);
    h.type = stream_get_i16(b + 10);
    h.problem_class = stream_get_i16(b + 12);
    h.precision = stream_get_i16(b + 14);
    h.flags = stream_get_i16(b + 16);
    h.length_unit = stream_get_i16(b + 18);
    std::memcpy(h.reserved, b + 20, 20);
    return h;
}

// Fills all 40 bytes, so the target needs no clearing first. The signature is whatever h carries.
void problem_header_encode(const problem_descriptor_header &h, uint8_t *b) {
    std::memcpy(b, h.signature, 6);
    stream_put_i32(b + 6, h.time_stamp);
    stream_put_i16(b + 10, h.type);
    stream_put_i16(b + 12, h.problem_class);
    stream_put_i16(b + 14, h.precision);
    stream_put_i16(b + 16, h.flags);
    stream_put_i16(b + 18, h.length_unit);
    std::memcpy(b + 20, h.reserved, 20);
}

// Flags and reserved bytes are not tested, so unknown bits survive a read and a later save.
void problem_header_check_values(const problem_descriptor_header &h) {
    if (h.type < 0 || h.type >= PROBLEM_TYPE_COUNT || h.problem_class < 0 ||
        h.problem_class >= PROBLEM_CLASS_COUNT || h.precision < 0 ||
        h.precision >= PRECISION_COUNT || h.length_unit < 0 || h.length_unit >= UNIT_COUNT)
        raise_error_code(ERR_INVALID_DATA);
}

time_parameters time_parameters_default() { return {1.0f, 1.0f, 0.0f, 1.0f}; }

// The hooks pointer is stored, not the object, so the hooks must outlive p.
void problem_init(problem_state &p, const problem_hooks *hooks) {
    problem_close_streams(p);
    p.path.clear();
    p.header = problem_header_default();
    p.model_name.clear();
    p.data_name.clear();
    p.library_name.clear();
    p.times = time_parameters_default();
    p.changed = 0;
    p.scan_valid = 0;
    p.hooks = hooks;
}

void problem_close_streams(problem_state &p) {
    xfdiscard(p.model_stream);
    xfdiscard(p.data_stream);
    xfdiscard(p.library_stream);
}

// The version test of every reader: bytes 2 to 5 not above " 300", bytewise.
// SHELL also wants bytes 2 and 3 to be " 3" (shell_only).
static bool descriptor_signature_ok(const uint8_t *b, bool shell_only) {
    if (b[0] != 'K' || b[1] != 'P') return false;
    if (shell_only && (b[2] != ' ' || b[3] != '3')) return false;
    // The comparison is by bytes: " 200" is below " 300" at its second character and passes, "
    // 301" is above it at the last and fails.
    return std::memcmp(b + 2, descriptor_signature + 2, 4) <= 0;
}

// A name field: the text up to its NUL; a field without one is invalid.
static std::string descriptor_name_field(const uint8_t *field) {
    // The search stops at the field's 64 bytes, so a missing NUL cannot run on into the next
    // field. A NUL in the first byte gives an empty name.
    const void *end = std::memchr(field, 0, PROBLEM_NAME_FIELD);
    if (!end) raise_error_code(ERR_INVALID_DATA);
    return std::string(reinterpret_cast<const char *>(field),
                       static_cast<const uint8_t *>(end) - field);
}

// A stored name made a full path: a name that is not one is taken relative to
// the descriptor's folder.
static std::string descriptor_complete_name(const std::string &name, const std::string &path) {
    // An empty name must stay empty, since it means that there is no such file; completing it
    // would turn it into the path of the folder.
    if (name.empty()) return name;
    std::string full = name;
    if (name[0] != '/') full = split_path(path).directory + name;
    std::string absolute;
    // The joined name is still relative when the descriptor's own path is. If the absolute form
    // cannot be found, the joined name is returned as it is.
    if (full[0] != '/' && path_absolute(full, absolute)) return absolute;
    return full;
}

// Reads the header and the three names; the stream stands after them.
static void descriptor_read_front(xfile &f, bool shell_only, problem_descriptor_header &h,
                                  std::string names[3]) {
    // Header and names come in one read: 40 + 3 * 64 = 232 bytes. Both callers run this inside
    // stream_eof_is_invalid_data, so a shorter file counts as invalid data.
    uint8_t front[PROBLEM_RECORDS_OFFSET];
    xfread(front, 1, sizeof front, f);
    if (!descriptor_signature_ok(front, shell_only)) raise_error_code(ERR_INVALID_DATA);
    h = problem_header_decode(front);
    problem_header_check_values(h);
    for (int i = 0; i < 3; i++)
        names[i] = descriptor_name_field(front + PROBLEM_HEADER_SIZE + i * PROBLEM_NAME_FIELD);
}

// A descriptor that cannot be opened: -1 when it is not there (or cannot be
// opened for another reason of the system's), a raise of 2 when it is a
// folder, a FIFO or a device (the last stream failure's text says which).
static int descriptor_open_failed() {
    if (stream_last_failure().kind == STREAM_FAILURE_NOT_REGULAR) stream_raise_failure();
    return -1;
}

int read_problem_file(problem_state &p) {
    xfile f = xftry_open(p.path.c_str(), "rb");
    if (!f) return descriptor_open_failed();
    problem_descriptor_header h;
    std::string names[3];
    // The defaults stand for whatever the file does not supply, as with a descriptor that has no
    // time record.
    time_parameters times = time_parameters_default();
    stream_eof_is_invalid_data([&] {
        descriptor_read_front(f, true, h, names);
        int64_t length = xfsize(f);
        int64_t at = PROBLEM_RECORDS_OFFSET;
        for (;;) {
            int16_t size = xfread_i16(f);
            at += 2;
            if (size <= 0) break;
            // The size counts the tag but not itself, so 1 is impossible. For a first record of
            // size 18, at is 234 and the file must have at least 252 bytes. The length is tested
            // here because data may be passed over by a seek, which need not notice the end of the
            // file.
            if (size < 2 || at + size > length) raise_error_code(ERR_INVALID_DATA);
            int16_t tag = xfread_i16(f);
            int data = size - 2;
            int taken = 0;
            if (tag == PROBLEM_TAG_TIME_PARAMETERS) {
                uint8_t bytes[16] = {};
                // A short record sets only the floats it holds whole: 10 data bytes give 10 / 4 =
                // 2, so calc_step and output_step are set and the other two keep their values. Of
                // a longer one the first 16 bytes are used. A repeated record overrides the
                // earlier one.
                taken = data < 16 ? data : 16;
                xfread(bytes, 1, size_t(taken), f);
                float *fields[4] = {&times.calc_step, &times.output_step, &times.start_output,
                                    &times.finish};
                for (int i = 0; i < taken / 4; i++)
                    *fields[i] = float_get_within(bytes + 4 * i, FLOAT_BOUND_TIME);
            }
            // Unknown tags have taken nothing, so their data is skipped whole. This leaves the
            // stream at the next size word.
            if (data > taken) xfseek(f, data - taken, 1);
            at += size;
        }
    });
    xfclose(f);

    // The contents are accepted from here on. The cached streams belong to the files named before,
    // so they go before the names are replaced.
    problem_close_streams(p);
    // An accepted file may carry a lower version; the header in memory must still hold SHELL's own
    // signature.
    std::memcpy(h.signature, descriptor_signature, 6);
    p.header = h;
    p.model_name = names[0];
    p.data_name = names[1];
    p.library_name = names[2];
    p.times = times;
    make_names_absolute(p);
    p.changed = 0;
    return 0;
}

// Unlike read_problem_file, this leaves the file's own signature in the header. d keeps its old
// contents when the file cannot be opened or is rejected.
int read_problem_descriptor(const char *path, problem_descriptor &d) {
    xfile f = xftry_open(path, "rb");
    if (!f) return descriptor_open_failed();
    problem_descriptor_header h;
    std::string names[3];
    stream_eof_is_invalid_data([&] { descriptor_read_front(f, false, h, names); });
    xfclose(f);
    d.header = h;
    d.model_name = descriptor_complete_name(names[0], path);
    d.data_name = descriptor_complete_name(names[1], path);
    d.library_name = descriptor_complete_name(names[2], path);
    return 0;
}

// Names that are already full pass through unchanged, so a repeated call does no harm. p.path must
// be set before the call, as relative names are completed from it.
void make_names_absolute(problem_state &p) {
    for (std::string *name : {&p.model_name, &p.data_name, &p.library_name})
        *name = descriptor_complete_name(*name, p.path);
}

void make_names_relative(problem_state &p) {
    // The descriptor's folder as a full path, so that a descriptor named
    // relative to the current folder still gets bare names.
    std::string base;
    // When the last test is reached and succeeds, path_absolute has already filled base and the
    // assignment is skipped. Otherwise the path serves as given.
    if (p.path.empty() || p.path[0] == '/' || !path_absolute(p.path, base)) base = p.path;
    for (std::string *name : {&p.model_name, &p.data_name, &p.library_name})
        if (!name->empty()) *name = path_relative_to_dir(*name, base.c_str());
}

bool problem_name_fits(const problem_hooks *hooks, const std::string &path, int16_t type) {
    // Stored bare beside the descriptor, each takes its name and extension
    // and the NUL.
    const char *extensions[3] = {".mod", data_file_extension(type), ".res"};
    path_pieces pieces = split_path(path);
    size_t longest = 0;
    for (const char *e : extensions) longest = std::max(longest, std::strlen(e));
    // Strictly less, to leave a byte for the NUL. The extensions have 4 bytes, so a name of 59
    // bytes passes (59 + 4 = 63) and one of 60 does not.
    if (pieces.name.size() + longest < size_t(PROBLEM_NAME_FIELD)) return true;
    problem_status(hooks, "!Problem name too long for its file names (%d bytes at most): %s",
                   PROBLEM_NAME_FIELD - 1 - int(longest),
                   name_shown(pieces.name + pieces.extension).c_str());
    return false;
}

int ask_problem_file_name(problem_state &p, const char *title, const char *prompt,
                          const char *cancel_help) {
    std::string name = p.path;
    if (problem_ask_file_name(p.hooks, &name, "*.pbm", title, prompt, cancel_help) != 0) return -1;
    // The result 1 is not a refusal: write_problem_file stops only on a negative result and saves
    // under the current name.
    if (name == p.path) return 1;
    if (!problem_name_fits(p.hooks, name, p.header.type)) return -1;
    p.path = name;
    p.changed = 1;
    return 0;
}

// The whole file as it is written: header, names in their stored form, the
// time parameters for heat transfer dynamics, the terminating size word.
// Returns false, naming the culprit, when a name does not fit its field.
static bool descriptor_build(const problem_state &p, std::vector<uint8_t> &out,
                             std::string &too_long) {
    // The zero fill provides the padding and the closing NUL of each name, which the copies below
    // do not write.
    out.assign(PROBLEM_RECORDS_OFFSET, 0);
    problem_header_encode(p.header, out.data());
    std::memcpy(out.data(), descriptor_signature, 6);
    const std::string *names[3] = {&p.model_name, &p.data_name, &p.library_name};
    for (int i = 0; i < 3; i++) {
        if (names[i]->size() >= size_t(PROBLEM_NAME_FIELD)) {
            too_long = *names[i];
            return false;
        }
        std::memcpy(out.data() + PROBLEM_HEADER_SIZE + i * PROBLEM_NAME_FIELD, names[i]->data(),
                    names[i]->size());
    }
    if (p.header.type == PROBLEM_HEAT_DYNAMICS) {
        // 20 bytes: the size word, which does not count itself, then the tag (2) and four floats
        // (16), together the 18 stored as size. Such a file has 232 + 20 + 2 = 254 bytes, one of
        // another type 234.
        uint8_t record[2 + PROBLEM_TIME_RECORD_SIZE];
        stream_put_i16(record, PROBLEM_TIME_RECORD_SIZE);
        stream_put_i16(record + 2, PROBLEM_TAG_TIME_PARAMETERS);
        stream_put_f32(record + 4, p.times.calc_step);
        stream_put_f32(record + 8, p.times.output_step);
        stream_put_f32(record + 12, p.times.start_output);
        stream_put_f32(record + 16, p.times.finish);
        out.insert(out.end(), record, record + sizeof record);
    }
    // These two bytes are an int16 size of 0, on which the loop in read_problem_file stops.
    out.push_back(0);
    out.push_back(0);
    return true;
}

void report_unwritable_file(const problem_hooks *hooks, const std::string &path) {
    std::string why = stream_failure_text();
    if (why.empty())
        problem_status(hooks, "!Unable to open file %s", name_shown(path).c_str());
    else
        problem_status(hooks, "!Unable to open file %s: %s", name_shown(path).c_str(),
                       name_shown(why).c_str());
}

int write_problem_file(problem_state &p, int ask) {
    // A save under a new name that fails must leave the problem as it was.
    const std::string old_path = p.path;
    const int16_t old_changed = p.changed;
    // Undoes what a Save As has already done: ask_problem_file_name sets both the path and the
    // changed flag, so their copies are taken before it runs.
    auto failed = [&](int32_t old_stamp) {
        p.header.time_stamp = old_stamp;
        p.path = old_path;
        p.changed = old_changed;
        return -1;
    };
    if (ask || p.path.empty()) {
        int asked = ask_problem_file_name(p, "Save problem description",
                                          "Type or select problem filename in the list",
                                          "\"Cancel\" button overrules saving operation");
        if (asked < 0) return -1;
    }
    int32_t old_stamp = p.header.time_stamp;
    // A new name chosen above has set the flag to 1, so saving under it renews the stamp even if
    // nothing else was changed.
    if (p.changed > 0) p.header.time_stamp = static_cast<int32_t>(std::time(nullptr));

    std::vector<uint8_t> bytes;
    std::string too_long;
    // The names are relative only for the build, and are made full again before its result is
    // looked at, so success and failure both leave full paths. Both conversions use the same
    // p.path; a change of path between them would complete the names with the wrong folder.
    make_names_relative(p);
    bool built = descriptor_build(p, bytes, too_long);
    make_names_absolute(p);
    if (!built) {
        problem_status(p.hooks, "!File name too long to be stored (63 bytes at most): %s",
                       name_shown(too_long).c_str());
        return failed(old_stamp);
    }

    // Optional because the replacement is created inside one guarded call and used in the next.
    // The two are separate so that failing to open and failing to write get different messages.
    std::optional<stream_replacement> r;
    // Without this, report_unwritable_file could quote the reason of an older failure.
    stream_clear_failure();
    int code = catch_error_code([&] { r.emplace(stream_replace_begin(p.path.c_str())); });
    if (code != NO_ERROR_RAISED) {
        report_unwritable_file(p.hooks, p.path);
        return failed(old_stamp);
    }
    stream_clear_failure();
    // The commit is guarded together with the write, so a failure in either abandons the
    // replacement.
    code = catch_error_code([&] {
        xfwrite(bytes.data(), 1, bytes.size(), r->file);
        stream_replace_commit(*r);
    });
    if (code != NO_ERROR_RAISED) {
        stream_replace_abandon(*r);
        stream_failure failure = stream_last_failure();
        bool full = failure.kind == STREAM_FAILURE_SYSTEM && failure.error_number == ENOSPC;
        problem_status(p.hooks, full ? "!Disk full" : "!I/O error");
        return failed(old_stamp);
    }
    p.changed = 0;
    return 0;
}

int save_ini_settings(const problem_state &p, const char *color_table) {
    // With a null folder the path is made relative to the current one.
    std::string problem = path_relative_to_dir(p.path, nullptr);
    ini_set(INI_KARVO_SECTION, "Problem", problem.c_str());
    ini_set(INI_KARVO_SECTION, "ColorTable", color_table);
    return ini_write();
}
