// The problem descriptor file (".pbm") and SHELL's current problem.
//
// A problem is described by one small binary file: the problem type, class,
// precision, flags and length unit, the names of the model file, the physical
// data file and the library data file, and, for heat transfer dynamics, the
// time parameters. SHELL is its only writer (read_problem_file,
// write_problem_file); MODELER, the solvers, the derivative calculators and the
// postprocessors read the header and the names (read_problem_descriptor).
//
// Layout (little-endian, no padding):
//    0  6 bytes  signature "KP" and version " 300"
//    6  int32    time stamp: seconds since 1970 of the last save after a user change
//   10  int16    problem type (PROBLEM_ELECTROSTATICS ..)
//   12  int16    class (PROBLEM_PLANE, PROBLEM_AXISYMMETRIC)
//   14  int16    precision (PRECISION_DRAFT ..)
//   16  int16    flags (PROBLEM_PLANE_STRAIN, PROBLEM_NONLINEAR)
//   18  int16    length unit (UNIT_METERS ..)
//   20  20 bytes reserved, kept as read, zero in a new descriptor
//   40  64 bytes model file name, NUL-terminated and zero-padded
//  104  64 bytes physical data file name
//  168  64 bytes library data file name, empty for none
//  232  records: int16 size (tag and data), int16 tag, size - 2 data bytes; a
//       size of 0 (or less) ends the list. Tag 0 is the time parameters
//       (size 18, four floats), written only for heat transfer dynamics.
//
// A name is stored relative to the descriptor's folder when the file lies in
// it or below it, else whole; in memory every name is a full path. A name
// whose stored form does not fit its 64-byte field is refused, never cut.
#pragma once

#include <cstdint>
#include <string>

#include "lib/stream.h"
#include "problem/problem_hooks.h"

enum : int16_t {
    PROBLEM_ELECTROSTATICS = 0,
    PROBLEM_MAGNETOSTATICS = 1,
    PROBLEM_HEAT_STATICS = 2,
    PROBLEM_HEAT_DYNAMICS = 3,
    PROBLEM_STRESS = 4,
    PROBLEM_TYPE_COUNT = 5,
};
enum : int16_t { PROBLEM_PLANE = 0, PROBLEM_AXISYMMETRIC = 1, PROBLEM_CLASS_COUNT = 2 };
enum : int16_t { PRECISION_DRAFT = 0, PRECISION_NORMAL = 1, PRECISION_HIGH = 2, PRECISION_COUNT = 3 };
enum : int16_t {
    PROBLEM_PLANE_STRAIN = 0x01,  // stress analysis: plane strain (clear: plane stress)
    PROBLEM_NONLINEAR = 0x02,     // set and cleared by the nonlinearity scan
};
enum : int16_t {
    UNIT_METERS = 0,
    UNIT_MILLIMETERS = 1,
    UNIT_CENTIMETERS = 2,
    UNIT_KILOMETERS = 3,
    UNIT_COUNT = 4,
};

constexpr int PROBLEM_HEADER_SIZE = 40;      // bytes of problem_descriptor_header
constexpr int PROBLEM_NAME_FIELD = 64;       // bytes of each name field (63 characters + NUL)
constexpr int PROBLEM_RECORDS_OFFSET = 232;  // where the record list starts
constexpr int16_t PROBLEM_TAG_TIME_PARAMETERS = 0;
constexpr int16_t PROBLEM_TIME_RECORD_SIZE = 18;  // tag and four floats

// Metres per length unit: 1, 0.001, 0.01, 1000. unit must be valid (asserted;
// 1 for an invalid one).
double length_unit_factor(int16_t unit);

// The data file extension of a problem type: ".des", ".dms", ".dht" (both heat
// types), ".dsa". type must be valid (asserted; "" for an invalid one).
const char *data_file_extension(int16_t type);

// The first 40 bytes of the file.
struct problem_descriptor_header {
    char signature[6];     // "KP" and " 300" (SHELL always writes its own)
    int32_t time_stamp;    // seconds since 1970; 0 in SHELL at start
    int16_t type;          // PROBLEM_ELECTROSTATICS .. PROBLEM_STRESS
    int16_t problem_class; // PROBLEM_PLANE or PROBLEM_AXISYMMETRIC
    int16_t precision;     // PRECISION_DRAFT .. PRECISION_HIGH
    int16_t flags;         // PROBLEM_PLANE_STRAIN | PROBLEM_NONLINEAR
    int16_t length_unit;   // UNIT_METERS .. UNIT_KILOMETERS
    uint8_t reserved[20];  // kept as read, zero when new
};

// SHELL's values at start: its signature, time 0, electrostatics, plane,
// normal precision, no flags, metres, reserved zero.
problem_descriptor_header problem_header_default();

// The header from its 40 bytes, field by field; and back.
problem_descriptor_header problem_header_decode(const uint8_t *bytes);
void problem_header_encode(const problem_descriptor_header &h, uint8_t *bytes);

// Raises ERR_INVALID_DATA when type, class, precision or length unit is out of
// its range (they index the programs' tables).
void problem_header_check_values(const problem_descriptor_header &h);

// Time parameters of heat transfer dynamics, in seconds.
struct time_parameters {
    float calc_step;     // time step for calculations, default 1
    float output_step;   // time step for output, default 1
    float start_output;  // start output at, default 0
    float finish;        // finish at, default 1
};
time_parameters time_parameters_default();

// SHELL's current problem (one instance, SHELL's own).
struct problem_state {
    std::string path;                   // descriptor path as given; "" = no problem open
    problem_descriptor_header header;   // bytes 0-5 always SHELL's signature
    std::string model_name;             // full paths in memory
    std::string data_name;
    std::string library_name;           // "" = no library
    time_parameters times;
    int16_t changed;                    // 0 unchanged, > 0 changed by the user, -1 by the scan only
    int16_t scan_valid;                 // 1 after a nonlinearity scan; 0 when a data file changed
    xfile model_stream;                 // cached streams of the three files, empty when closed
    xfile data_stream;
    xfile library_stream;
    const problem_hooks *hooks;         // questions and messages; nullptr for the defaults
};

// Sets p to SHELL's start: no problem open, default header and time
// parameters, no names, nothing changed, no scan, streams closed.
void problem_init(problem_state &p, const problem_hooks *hooks);

// Closes the three cached streams (without raising).
void problem_close_streams(problem_state &p);

// Reads the file at p.path into p: returns -1 when the file cannot be opened
// (raises ERR_IO when p.path is a folder, a FIFO or a device),
// 0 when it was read (the changed flag is then 0, the cached streams closed,
// the names full paths). Raises ERR_INVALID_DATA for a wrong signature or
// version (SHELL wants "KP", " 3" and a version not above " 300"), a value out
// of range, a name field without its NUL, a record whose size does not fit
// the file, or a file cut short; ERR_IO for a read error. p is unchanged
// when it raises.
int read_problem_file(problem_state &p);

// Writes p to p.path through a temporary file and a rename. With ask non-zero
// (Save As), or without a path, asks for a name first (ask_problem_file_name).
// A changed flag above 0 renews the time stamp. Returns 0 when written (the
// changed flag is then 0), -1 when cancelled or failed, after a status-line
// message: "!Unable to open file %s: why" (a folder that is not writable, a
// read-only file, a refused link), "!Disk full", "!I/O error", or a name too
// long for its field. A failure leaves the old file whole, and the path, the
// changed flag and the time stamp as they were (a failed Save As renames
// nothing), and the names full paths.
int write_problem_file(problem_state &p, int ask);

// Reports on the status line that path could not be opened for writing,
// with the reason the stream module recorded: "!Unable to open file %s: %s"
// (the folder is not writable, the file is read-only, a refused link), or
// "!Unable to open file %s" when none is known.
void report_unwritable_file(const problem_hooks *hooks, const std::string &path);

// True when the names made from a descriptor's path fit their 64-byte fields
// whole: its name with the extensions of the model file, the data file of
// type and the results file, counted in bytes as the system names them (a
// Cyrillic letter takes two). Otherwise says so ("!Problem name too long for
// its file names (%d bytes at most): %s") and returns false.
bool problem_name_fits(const problem_hooks *hooks, const std::string &path, int16_t type);

// Asks for a descriptor name with the "*.pbm" pattern. Returns 0 when a new
// name became p.path (the changed flag is then 1), 1 when the user chose the
// current name (nothing changes), -1 when cancelled or when the name is one
// whose derived names would not fit (problem_name_fits, which says so).
int ask_problem_file_name(problem_state &p, const char *title, const char *prompt,
                          const char *cancel_help);

// Sets the settings keys Problem (the descriptor path, relative to the
// current folder when it lies in it or below it) and ColorTable (the colour
// scheme letter: "c", "l", "g", or "" for the default scheme) and rewrites the
// settings file. Returns ini_write's result: 0, or -1 when the file could not
// be rewritten (it is then left as it was).
int save_ini_settings(const problem_state &p, const char *color_table);

// Completes every non-empty name that is not a full path with the
// descriptor's folder (and makes it full).
void make_names_absolute(problem_state &p);

// Replaces every name by its form relative to the descriptor's folder (the
// tail after that folder when the file lies in it or below it).
void make_names_relative(problem_state &p);

// What the programs other than SHELL read: the header and the three names,
// completed with the descriptor's folder; the records are ignored.
struct problem_descriptor {
    problem_descriptor_header header;
    std::string model_name;    // full paths
    std::string data_name;
    std::string library_name;  // "" = no library
};

// Reads the descriptor at path as MODELER, the solvers and the postprocessors
// do: "KP" and a version not above " 300" (so an older " 200" is accepted).
// Returns -1 when the file cannot be opened, 0 when read. Raises ERR_IO when
// path is a folder, a FIFO or a device (never waited on). Raises
// ERR_INVALID_DATA for a bad signature, version or value, or a short file;
// ERR_IO for a read error.
int read_problem_descriptor(const char *path, problem_descriptor &d);
