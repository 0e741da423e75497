// Setup files (.sst): a saved view of a problem's results: the colour
// scheme, the world rectangles of the drawing and side windows, the layers,
// the displayed quantity, the contour, the colour scales, the equal-value
// spacing and the vector grid. Lengths are stored in metres.
//
// A setup is read whole and checked before anything is applied: a file of
// another program or version, a short file, or values that do not fit the
// loaded model (a rectangle without extent, an unknown scheme, an object
// index beyond the model's arrays, a scale without range) is refused with
// "!Invalid setup file %s" and changes nothing. A setup is saved through a
// temporary file renamed over the old one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
