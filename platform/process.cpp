/*
 * Runs a program as a child and folds its fate into one status number. process_run sets this
 * process's signal dispositions, has process_start spawn the child and process_wait collect it,
 * then puts the dispositions back; process_status_of turns the wait status into the number.
 */
#include "platform/process.h"

#include "platform/monitor_block.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char **environ;

const std::string &process_own_directory() {
    static const std::string dir = [] {
        std::string path(256, '\0');
        for (;;) {
            ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
            if (n < 0) return std::string();
            // readlink cuts a long path silently and adds no terminator, so only a result shorter
            // than the buffer proves the path is whole; 256 bytes in a buffer of 256 means another
            // round with 512.
            if (static_cast<size_t>(n) < path.size()) {
                path.resize(static_cast<size_t>(n));
                break;
            }
            path.resize(path.size() * 2);  // the link may have been cut: read it again
        }
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) return std::string();
        return slash == 0 ? std::string("/") : path.substr(0, slash);
    }();
    return dir;
}

int process_status_of(int wait_status) {
    // A child killed by signal 9 gives 512 + 9 = 521, clear of the exit codes up to 255.
    if (WIFSIGNALED(wait_status)) return EXIT_CODE_SIGNALLED + WTERMSIG(wait_status);
    return WEXITSTATUS(wait_status);
}

int process_start(const std::string &path, const std::vector<std::string> &argv, pid_t *pid) {
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow the strings of argv, which must stay unchanged until posix_spawn
    // returns.
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    int e = posix_spawnattr_init(&attr);
    if (e != 0) return e;
    sigset_t defaults, mask;
    // An ignored signal stays ignored across exec, so without this set the child would inherit the
    // SIG_IGN that process_run installs and Ctrl-C would not stop it.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigemptyset(&mask);
    e = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (e == 0) e = posix_spawnattr_setsigmask(&attr, &mask);
    // The two sets above take effect only through these flags.
    if (e == 0) e = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    // posix_spawn reports a failed exec as its result, so a missing file or a
    // file that is no program is known here, not as an exit code of the child.
    if (e == 0) e = posix_spawn(&child, path.c_str(), nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (e == 0) *pid = child;
    return e;
}

int process_wait(pid_t pid) {
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0) {
        // A signal handler may interrupt the wait while the child still runs; only other errors
        // end it.
        if (errno != EINTR) return EXIT_CODE_START_FAILED + errno;
    }
    return process_status_of(ws);
}

int process_run(const std::string &path, const std::vector<std::string> &argv) {
    struct sigaction ignore = {}, deflt = {}, old_int = {}, old_quit = {}, old_chld = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    // Set before the child starts, so that no early Ctrl-C can end this process.
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    // An ignored SIGCHLD, inherited from whoever started us, would reap the
    // child before we could read its status.
    sigaction(SIGCHLD, &deflt, &old_chld);
    pid_t pid = -1;
    int e = process_start(path, argv, &pid);
    int status = e != 0 ? EXIT_CODE_START_FAILED + e : process_wait(pid);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigaction(SIGCHLD, &old_chld, nullptr);
    return status;
}

int process_size_file(int fd, off_t size) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous);
    int result = ftruncate(fd, size);
    // Saved because restoring the disposition could overwrite the errno that the caller reads.
    int e = errno;
    sigaction(SIGXFSZ, &previous, nullptr);
    errno = e;
    return result;
}
