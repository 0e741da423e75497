// Number formatting, polar angles and round numbers.
//
// format_double_in_width fits a double into a field of a given width, in fixed
// or exponent notation, dropping significant digits until it fits and filling
// the field with '*' when even one digit does not. The rounding helpers give
// the round numbers (1, 2 or 5 times a power of ten) of scales, ticks and
// cursor steps. Results are returned by value.
//
// Non-finite input never faults: formatting gives a field of '*', the rounding
// helpers return it unchanged, and a zero or non-finite step leaves the value
// as it is.
#pragma once

#include <string>

// The value in a field of width characters with digits significant digits:
//   digits 0 means 7; digits > 0 drops trailing zeros of the digits (trim
//   mode); digits < 0 keeps |digits| digits, trailing zeros and, in fixed
//   notation, always the decimal point (keep-digits mode). At most 17 digits
//   are converted: more carry no information about a double.
//   width > 0: exactly width characters, right-aligned (blanks on the left);
//   width <= 0: |width| characters at most, no padding.
// Fixed notation ("0.5", "-1234.5", "2.00") when the number fits and its
// decimal exponent is moderate, else exponent notation ("1.e-7", "1.5e+12");
// "***" (|width| of them) when nothing fits. -0 is formatted as 0.
std::string format_double_in_width(double value, int width, int digits);

// Writes count copies of c at out; returns the pointer after them.
char *fill_chars(char *out, char c, int count);

// atan2(y, x) moved into [0, 2 pi) by adding 6.28318530717958 to a negative
// angle.
double polar_angle(double x, double y);

// -1, 0 or 1 (0 also for NaN).
int sign_of(double x);

// The larger of a and b (a when they are equal or unordered).
double max_of(double a, double b);

// x rounded up to 2, 5 or 10 times a power of ten; 0 gives 0, a negative x
// gives -nice_floor(-x).
double nice_ceil(double x);

// x rounded down to 1, 2 or 5 times a power of ten; 0 gives 0, a negative x
// gives -nice_ceil(-x).
double nice_floor(double x);

// x rounded to 1, 2, 5 or 10 times a power of ten, whichever is nearest on a
// logarithmic scale (sign kept); 0 gives 0.
double nice_round(double x);

// x rounded to one significant decimal digit; 0 gives 0.
double round_one_digit(double x);

// floor(x / step + 0.5) times step: x snapped to the nearest multiple of step.
// A zero or non-finite step gives x.
double round_to_step(double x, double step);
