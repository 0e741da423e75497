// Floating-point errors: the traps every program of the package runs with.
//
// The numbers the programs compute must never turn silently into infinities or
// NaNs. Every program but the monitor calls `fpe_install` first thing: from
// then on an invalid operation (0/0, the square root of a negative number, an
// infinity minus an infinity...), a division of a non-zero number by zero and
// an overflow stop the program at the instruction that caused them. The
// program then ends through the normal exit, so that its at-exit handlers run
// (video mode, temporary files), with one of the exit codes 129 to 139 that
// SHELL reports as run-time errors M6101 to M6111:
//
//   129 invalid operation   131 division by zero   132 overflow
//   133 underflow           134 inexact result
//
// Only the first three are trapped; the others are listed for completeness of
// the mapping (a program that enables more traps gets their codes). Integer
// division by zero is no floating-point error: it keeps the system's default
// (the program is ended by the signal, which MONITOR records as such).
//
// This module owns the floating-point environment's trap mask and the SIGFPE
// handler. It does not own the exit codes' meaning (platform/monitor_block.h).
#pragma once

#include <cfenv>

// The exceptions that end a program.
constexpr int FPE_TRAPPED = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

enum : int {
    FPE_EXIT_INVALID = 129,     // M6101
    FPE_EXIT_DENORMAL = 130,    // M6102
    FPE_EXIT_DIVIDE = 131,      // M6103
    FPE_EXIT_OVERFLOW = 132,    // M6104
    FPE_EXIT_UNDERFLOW = 133,   // M6105
    FPE_EXIT_INEXACT = 134,     // M6106
};

// Clears the pending exceptions, unmasks FPE_TRAPPED and installs the SIGFPE
// handler that ends the program with the exit code of the trapped exception.
// May be called again (it only renews the same state).
void fpe_install();

// The exit code for a SIGFPE of kind si_code (FPE_FLTINV, FPE_FLTDIV, ...), or
// 0 for a kind that is no floating-point error (integer division, ...).
int fpe_exit_code(int si_code);

// Runs body() with the traps masked and restores them afterwards, also when a
// raise leaves body: for the few library calls that may legitimately make an
// infinity on the way to their result (parsing a number typed as "1e999").
// The exceptions body raised are cleared, not reported.
template <class Body>
void fpe_without_traps(Body &&body) {
    int enabled = fegetexcept();
    struct restore {
        int traps;
        ~restore() {
            feclearexcept(FE_ALL_EXCEPT);
            if (traps) feenableexcept(traps);
        }
    } guard{enabled};
    if (enabled) fedisableexcept(enabled);
    body();
}
