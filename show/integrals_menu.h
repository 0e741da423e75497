// The Integrals command: the physical characteristics of the problem class
// over the contour (force, torque, charge, energy, flux linkage, heat flux)
// and the raw line, surface and volume integrals of the potential and the
// field and flux vectors, in three submenus, each item enabled only when the
// contour suits it; the result is shown in a small box of the drawing window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One characteristic of a problem class.
struct characteristic_record {
    uint8_t flags;  // CHAR_*
    int16_t kind;   // integrand kind (integrals.h)
    const char *symbol, *name, *short_name, *caption, *unit;
};

enum : uint8_t {
    CHAR_PRESENT = 0x01,
    CHAR_LINE = 0x02,    // a line integral over the contour
    CHAR_REGION = 0x04,  // a region integral over the enclosed area
    CHAR_VECTOR = 0x08,  // two components and the modulus
    CHAR_CLOSED = 0x10,  // the line integral needs a closed contour
};

extern const characteristic_record characteristic_table[3][4];

// The command.
void integrals_menu();

// The lines of the result box of a characteristic of the current class (the
// title first), computing it; for the tests.
std::vector<std::string> characteristic_lines(int entry);

// The lines of the result box of a raw line or volume integral of the kind.
std::vector<std::string> raw_integral_lines(int kind);
