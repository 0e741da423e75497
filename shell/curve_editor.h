// The curve editors: the property curve editor for the conductivity and the
// heat source as functions of temperature, and the B-H curve editor.
//
// Both show a table of the points, two entry fields, a plot of the fitted
// curve and five buttons (Close, Add or Change, Delete, Zoom In, Zoom Out),
// and work on the caller's point list in place. The B-H editor keeps the
// origin as its first point, shows H less the coercive force Hc of the
// label's magnet (the list stores H + Hc), keeps the end slope at least the
// last point's H/B and refuses to close on a curve that is not single-valued
// unless the user insists; the property editor warns of values its sign
// rule forbids.
#pragma once

#include <cstdint>

#include "problem/curve.h"

// One axis of the property curve editor.
struct curve_axis {
    const char *name;   // "T", "\xBA", "q"; markup allowed
    const char *unit;   // "K", "W/K\xF9m", "W/m{+3}"; markup allowed
    int16_t sign_rule;  // SIGN_ANY, SIGN_NOT_NEGATIVE, SIGN_POSITIVE (curve_rules.h)
    float span;         // axis length used when the data give none
};

// Runs the property curve editor on the list for the label. On closing, a
// list with points takes its first point's y as its constant.
void edit_property_curve(point_list &list, const char *label, const curve_axis &x,
                         const curve_axis &y);

// Runs the B-H curve editor on the list for the label; hc is the magnitude
// of the label's coercive force (A/m).
void edit_bh_curve(point_list &list, const char *label, double hc);
