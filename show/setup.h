// Setup files (.sst): a saved view of a problem's results: the colour
// scheme, the world rectangles of the drawing and side windows, the layers,
// the displayed quantity, the contour, the colour scales, the equal-value
// spacing and the vector grid. Lengths are stored in metres.
//
// A setup is read whole and checked before anything is applied: a file of
// another program or version, a short file, or values that do not fit the
// loaded model (a rectangle without extent, an unknown scheme, an object
// index beyond the model's arrays, a scale without range, a value beyond what
// the drawing can take) is refused with "!Invalid setup file %s" and changes
// nothing. A setup is saved through a temporary file renamed over the old
// one; a failed save names what failed and why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct scale_slot;
struct grid_slot;

// Bounds of the values a setup may hold, decided on the bits before any
// arithmetic; lengths in the file's metres, before the length unit's factor
// (at most 1000) multiplies them. Whatever the drawing computes from accepted
// values (grid indices, colour bands, equal-value levels, world positions in
// floats) then stays in range in every unit.
inline constexpr double SETUP_LENGTH_BOUND = 1e15;     // rectangles, contour points and arcs,
                                                       // grid origins and cells (metres)
inline constexpr double SETUP_SMALLEST_CELL = 1e-15;   // a grid cell that is not 0 (metres)
inline constexpr double SETUP_SCALE_BOUND = 1e60;      // a grid's scale, cell times K
inline constexpr double SETUP_VALUE_BOUND = 1e39;      // colour scale limits and steps and
                                                       // equal-value levels: the float range
                                                       // and a scale's ends rounded up from it
inline constexpr double SETUP_BANDS_BOUND = 1e6;       // (maximum - minimum) / step of a scale
inline constexpr double SETUP_SMALLEST_STEP = 1e-250;  // an equal-value step that is not 0: the
                                                       // drawing divides level differences of
                                                       // floats by it

// A colour scale slot from its 24 bytes (minimum, maximum, step): false
// unless each is within SETUP_VALUE_BOUND, maximum >= minimum and, for a range
// that is not empty, the step cuts it into at least one and at most
// SETUP_BANDS_BOUND bands (an empty range takes any step not below 0).
bool setup_scale_from_bytes(const uint8_t *p, scale_slot &out);

// A grid slot from its 40 bytes (origin x, origin y, cell, user cell, scale,
// in metres), multiplied by factor: false unless the origin is within
// SETUP_LENGTH_BOUND, each cell 0 or within SETUP_SMALLEST_CELL and
// SETUP_LENGTH_BOUND, and the scale not negative and within
// SETUP_SCALE_BOUND.
bool setup_grid_from_bytes(const uint8_t *p, double factor, grid_slot &out);

// Both postprocessors write the same header and contour records; what follows
// differs: SHOW's tail holds its eight scales, the equal-value spacing and the
// vector grid (320 bytes), STRVIEW's its thirteen scales and three grids (552
// bytes). A file whose tail has the other program's size is refused with
// "!Setup file %s belongs to another program" and changes nothing.
constexpr size_t SETUP_SHOW_TAIL = 8 * 24 + 2 * 24 + 2 * 40;
constexpr size_t SETUP_STRVIEW_TAIL = 13 * 24 + 3 * 80;

// A program with its own tail installs it here (nullptr: SHOW's): its size,
// its own and the other layout's; the highest layers value and the number of
// display types it takes; the writer that appends the tail; the check that
// reads the tail (exactly tail_bytes) into the program's pending image, false
// when a value is out of its rule; and the apply of that image.
struct setup_tail_hooks {
    size_t tail_bytes, foreign_tail_bytes;
    int16_t layer_limit, display_types;
    void (*write)(std::vector<uint8_t> &out);
    bool (*check)(const uint8_t *tail);
    void (*apply)();
};
extern const setup_tail_hooks *setup_tail;

// What apply_setup_bytes found.
enum setup_verdict : int { SETUP_APPLIED = 0, SETUP_INVALID = 1, SETUP_FOREIGN = 2 };

// apply_setup_bytes with the verdict: applied, refused as damaged or refused
// as the other program's file.
setup_verdict apply_setup_verdict(const std::vector<uint8_t> &bytes);

// The bytes of the current setup.
std::vector<uint8_t> setup_bytes();

// Checks the bytes and, when they hold a valid setup for the loaded model,
// applies it (nothing is drawn). Returns false, changing nothing, otherwise.
bool apply_setup_bytes(const std::vector<uint8_t> &bytes);

// Options, Save Setup and Load Setup (with the file dialog, the messages and
// the redrawing).
void save_setup();
void load_setup();

// The setup file's name ("" until first used).
const std::string &setup_file_name();
