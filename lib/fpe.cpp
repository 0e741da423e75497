#include "lib/fpe.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int fpe_exit_code(int si_code) {
    switch (si_code) {
    case FPE_FLTINV: return FPE_EXIT_INVALID;
    case FPE_FLTDIV: return FPE_EXIT_DIVIDE;
    case FPE_FLTOVF: return FPE_EXIT_OVERFLOW;
    case FPE_FLTUND: return FPE_EXIT_UNDERFLOW;
    case FPE_FLTRES: return FPE_EXIT_INEXACT;
    default: return 0;
    }
}

static const char *fpe_text(int code) {
    switch (code) {
    case FPE_EXIT_INVALID: return "Floating-point error: invalid operation\n";
    case FPE_EXIT_DIVIDE: return "Floating-point error: division by zero\n";
    case FPE_EXIT_OVERFLOW: return "Floating-point error: overflow\n";
    case FPE_EXIT_UNDERFLOW: return "Floating-point error: underflow\n";
    default: return "Floating-point error: inexact result\n";
    }
}

// The trap arrives synchronously, at the faulting instruction of our own code
// (never inside a lock of the C library), so the normal exit is safe here and
// runs the at-exit handlers. Returning would execute the instruction again.
static void fpe_handler(int signal_number, siginfo_t *info, void *) {
    int code = info ? fpe_exit_code(info->si_code) : 0;
    if (code == 0) {
        // Not a floating-point error: back to the system's default, and the
        // faulting instruction, run again on return, ends the program by it.
        signal(signal_number, SIG_DFL);
        return;
    }
    fedisableexcept(FE_ALL_EXCEPT);  // the at-exit handlers run untrapped
    const char *text = fpe_text(code);
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
    std::exit(code);
}

void fpe_install() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = fpe_handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FPE_TRAPPED);
}
