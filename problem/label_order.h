// Label-name order, near equality and significant-digit rounding.
//
// Three small services that SHELL and MODELER share. The name order is the
// order of their sorted label tables: letters compare without regard to case
// (Latin and code page 866 Cyrillic), but two names are the same label only
// when they are byte-identical, so "A" and "a" are two labels that sort next to
// each other, the upper-case one first. Near equality is the tolerance test of
// the curve editors and the property dialogs. Rounding to significant digits
// serves the entry dialogs and the spacing interpolation.
#pragma once

#include <cstdint>

// Compares two NUL-terminated label names: negative when a sorts before b,
// positive when after, 0 only when the two are byte-identical. At the first
// byte that differs, both bytes are folded to upper case ('a'..'z', 0xA0..0xAF
// and 0xE0..0xEF in code page 866); the result is 2 * (folded a - folded b),
// minus 1 when b's byte was folded and plus 1 when a's was, so that a name
// differing only in case sorts right after its upper-case form.
int16_t compare_names_cp866(const char *a, const char *b);

// 1 when |a| * 1e-5 >= |a - b|, else 0. Not symmetric: a is the reference, so
// nearly_equal(0, x) holds only for x == 0. A NaN is equal to nothing.
int nearly_equal(double a, double b);

// x rounded to n significant decimal digits, halves away from zero in
// magnitude (-2.5 to one digit is -3). 0 gives 0; a value whose rounding step
// is not representable (0, or not finite) is returned unchanged, and so is a
// value that is itself not finite.
double round_significant(double x, int16_t n);
