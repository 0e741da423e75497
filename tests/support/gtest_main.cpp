// The main program of every test program of the suite: GoogleTest's own, plus
// a guard against a test that ends the whole program from inside (code under
// test calling exit() with 0 would otherwise end the run early, and the test
// and every one after it would count as passed without having run to its end).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string running_test;   // "Suite.Name" of the test under way, empty between tests
pid_t running_pid = 0;      // the process that runs it (a forked child is not guarded)

// Records the test under way so that an exit in the middle of it can be told apart.
struct early_exit_listener : testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &info) override {
        running_test = std::string(info.test_suite_name()) + "." + info.name();
        running_pid = getpid();
    }
    void OnTestEnd(const testing::TestInfo &) override { running_test.clear(); }
};

// At exit during a test (not in a death test's child, nor in a child a test
// forked itself), says so and ends the program with 1.
void fail_an_early_exit() {
    if (running_test.empty() || getpid() != running_pid) return;
    if (testing::internal::InDeathTestChild()) return;
    std::fprintf(stderr, "\n%s ended the test program before it finished (exit called)\n",
                 running_test.c_str());
    std::fflush(stderr);
    _exit(1);
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new early_exit_listener);
    std::atexit(fail_an_early_exit);
    return RUN_ALL_TESTS();
}
