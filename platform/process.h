// Starting a program and waiting for it to end.
//
// Programs are started directly from a path and an argument vector, never
// through a shell, and what became of them is one status number: the exit code
// (0..255) when the program ended by itself, EXIT_CODE_START_FAILED + errno
// when it could not be started (258 file not found, 264 not a program file,
// 268 not enough memory), EXIT_CODE_SIGNALLED + the signal number when a signal
// ended it. The two offsets keep the three kinds apart in every case.
//
// Started programs get the default dispositions of SIGINT and SIGQUIT and an
// empty signal mask, whatever the starting program does with those signals
// itself. Descriptors that are not close-on-exec are inherited: that is how the
// monitor block reaches them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The directory of this process's program file (every program of the package
// lies there), from /proc/self/exe, read once: argv[0] may name anything. ""
// when the system does not tell.
const std::string &process_own_directory();

// The status of a child from its wait status (as waitpid reports it).
int process_status_of(int wait_status);

// Starts the program at path with argv (argv[0] included; the environment is
// ours) and stores its id in *pid. Returns 0, or the errno that kept it from
// starting (then *pid is left alone).
int process_start(const std::string &path, const std::vector<std::string> &argv, pid_t *pid);

// Waits for the child pid to end and returns its status (EXIT_CODE_START_FAILED
// + errno in the unexpected case that it cannot be waited for).
int process_wait(pid_t pid);

// Starts the program at path with argv, waits for it and returns its status.
// While it waits, SIGINT and SIGQUIT are ignored here, so that a Ctrl-C at the
// terminal concerns the program that runs, not the one that waits for it.
int process_run(const std::string &path, const std::vector<std::string> &argv);

// ftruncate(fd, size) with SIGXFSZ ignored meanwhile: a size beyond the
// process's file-size limit (RLIMIT_FSIZE) fails with EFBIG instead of ending
// the process without a word. Returns 0, or -1 with errno set.
int process_size_file(int fd, off_t size);
