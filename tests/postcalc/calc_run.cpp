/*
 * Runs the calculator inside the test process, turning a fatal message into an exception so that
 * it ends one run, not the process, and handing tests the outcome as a value.
 */
#include "tests/postcalc/calc_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "derivs/postcalc.h"
#include "lib/bigstore.h"
#include "lib/xms.h"
#include "solvers/common/solver_frame.h"

namespace {

struct fatal_text {
    std::string text;
};

void throw_fatal(const char *message) {
    throw fatal_text{message};
}

}  // namespace

calc_run run_postcalc(const std::string &descriptor) {
    bigstore_reset();
    xms_test_reset();
    calc_run run;
    run.code = NO_ERROR_RAISED;
    solver_set_fatal_hook(throw_fatal);
    try {
        calc_state s;
        s.flavour = &postcalc_flavour;
        run.code = catch_error_code([&] {
            read_problem_descriptor(&s.reader, descriptor.c_str());
            run.rewritten = calculator_compute_and_rewrite(&s, {});
        });
        if (run.code == NO_ERROR_RAISED) {
            EXPECT_EQ(calc_model_check(&s), 0);
        }
    } catch (const fatal_text &f) {
        // The throw skips the assignment to run.code, which still holds NO_ERROR_RAISED here, so
        // callers must look at fatal as well.
        run.fatal = f.text;
    }
    solver_set_fatal_hook(nullptr);
    return run;
}

calc_dir::calc_dir() {
    char pattern[] = "/tmp/karvo-postcalc-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern has to be a writable array.
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    path = pattern;
}

calc_dir::~calc_dir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
}
