// Floating-point traps: which errors end the program, and with which code.
#include "lib/fpe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cfloat>
#include <cmath>

namespace {

// Volatile operands force the arithmetic to happen at run time, where it can trap, instead of
// being folded by the compiler.
volatile double zero = 0.0;
volatile double huge = DBL_MAX;
// Storing to a volatile keeps otherwise unused results from being optimised away.
volatile double sink = 0.0;

}  // namespace

// Each statement runs in a child, so fpe_install leaves the parent's floating-point state alone.
TEST(FpeDeathTest, InvalidOperationDivisionByZeroAndOverflowEndTheProgramWithTheirCodes) {
    EXPECT_EXIT({ fpe_install(); sink = zero / zero; }, ::testing::ExitedWithCode(129),
                "invalid operation");
    // The operand is 0 - 1 = -1, whose square root is an invalid operation, hence 129 as for 0 /
    // 0.
    EXPECT_EXIT({ fpe_install(); sink = std::sqrt(zero - 1.0); }, ::testing::ExitedWithCode(129),
                "");
    EXPECT_EXIT({ fpe_install(); sink = 1.0 / zero; }, ::testing::ExitedWithCode(131),
                "division by zero");
    EXPECT_EXIT({ fpe_install(); sink = huge * 2.0; }, ::testing::ExitedWithCode(132), "overflow");
    // A float too large for its type overflows where it is stored.
    EXPECT_EXIT({
        fpe_install();
        volatile float f = static_cast<float>(huge);
        (void)f;
    }, ::testing::ExitedWithCode(132), "");
}

// If underflow or inexact trapped, the child would end before registering its handler and without
// reaching the division that gives 131.
TEST(FpeDeathTest, UnderflowAndInexactResultsGoOnAndTheAtExitHandlersRun) {
    EXPECT_EXIT({
        fpe_install();
        sink = DBL_MIN * zero + DBL_MIN / 3.0e10;  // underflow, inexact
        sink = 1.0 / 3.0;
        std::atexit([] { std::fputs("at exit\n", stderr); });
        sink = 1.0 / zero;
    }, ::testing::ExitedWithCode(131), "at exit");
}

// Exit codes 10, 11 and 12 tell which check failed: no infinity, traps not restored, or exception
// flags left set. The last overflow must give 132, proving the traps work again.
TEST(FpeDeathTest, MaskedStretchesMakeInfinitiesQuietlyAndTheTrapsComeBack) {
    EXPECT_EXIT({
        fpe_install();
        double r = 0;
        fpe_without_traps([&] { r = 1.0 / zero; });
        if (!std::isinf(r)) std::exit(10);
        if (fegetexcept() != FPE_TRAPPED) std::exit(11);
        if (fetestexcept(FE_ALL_EXCEPT)) std::exit(12);
        sink = huge * huge;
    }, ::testing::ExitedWithCode(132), "");
}

// Underflow and inexact have codes although they are not trapped above; the integer kinds give 0.
TEST(Fpe, OnlyFloatingPointKindsHaveCodes) {
    EXPECT_EQ(fpe_exit_code(FPE_FLTINV), 129);
    EXPECT_EQ(fpe_exit_code(FPE_FLTDIV), 131);
    EXPECT_EQ(fpe_exit_code(FPE_FLTOVF), 132);
    EXPECT_EQ(fpe_exit_code(FPE_FLTUND), 133);
    EXPECT_EQ(fpe_exit_code(FPE_FLTRES), 134);
    EXPECT_EQ(fpe_exit_code(FPE_INTDIV), 0);
    EXPECT_EQ(fpe_exit_code(FPE_INTOVF), 0);
}
