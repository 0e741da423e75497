/*
 * Lets tests hand a block record to a child program through a file and inspect what the child left
 * in it. A test writes the record with block_file_create, starts the program with run_with_block
 * and reads the result with block_file_read; all three must be given the same offset.
 * run_with_block passes the record's address as the first argument and leaves the start to
 * run_program, which waits for the child and collects its status, output and CPU time. The
 * remaining helpers supply temporary directories, environments and parsed logs.
 */
#include "tests/support/block_run.h"

#include "platform/monitor_block.h"
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// POSIX leaves the declaration of this variable to the program.
extern char **environ;

// A block record over bytes of our own memory, so that the block module's
// field access serves files read and written whole.
static monitor_block block_run_view(std::vector<unsigned char> &bytes, int offset) {
    // The view only borrows the vector's memory, so the vector must not be resized or destroyed
    // while it is in use. The offset is not checked here; callers do that first.
    monitor_block b;
    b.bytes = bytes.data() + offset;
    return b;
}

// Builds the whole file in memory, with zeros before the record: offset 16 gives 16 zero bytes and
// then the block. Returns false for an offset outside 0 to 0xFFFF, a refused slot or a file error.
bool block_file_create(const std::string &path, const block_file_spec &spec) {
    if (spec.offset < 0 || spec.offset > 0xFFFF) return false;
    std::vector<unsigned char> bytes(static_cast<size_t>(spec.offset) + MONITOR_BLOCK_SIZE, 0);
    monitor_block b = block_run_view(bytes, spec.offset);
    monitor_block_init(&b);
    monitor_block_set(&b, BLOCK_ACTION_CODE, spec.action_code);
    monitor_block_set(&b, BLOCK_LAST_EXIT_CODE, spec.last_exit_code);
    monitor_block_set(&b, BLOCK_HANDED_OVER, spec.handed_over);
    if (spec.token == BLOCK_TOKEN_OK) monitor_block_write_token(&b);
    // Nine bytes are the eight letters and their terminating zero.
    if (spec.token == BLOCK_TOKEN_BAD) std::memcpy(b.bytes + BLOCK_LAUNCH_TOKEN, "NOTTOKEN", 9);
    for (int i = 0; i < BLOCK_SLOT_COUNT; i++) {
        // A refused slot returns before any file is created, so there is nothing to remove.
        if (!monitor_block_set_slot(&b, i, spec.slots[i])) return false;
    }
    // Written beside the target and renamed over it once complete.
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    // The process id keeps the names of parallel test processes apart, and O_EXCL refuses a file
    // that already exists instead of overwriting it.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // close stands first in the condition so that it runs even after a failed or short write; with
    // ok first, the descriptor would stay open.
    ok = close(fd) == 0 && ok;
    if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

// A missing file reads as empty text and so fails the size check. On false, out is left untouched.
bool block_file_read(const std::string &path, int offset, block_fields *out) {
    std::string text = read_text_file(path);
    if (offset < 0 || text.size() < static_cast<size_t>(offset) + MONITOR_BLOCK_SIZE) return false;
    std::vector<unsigned char> bytes(text.begin(), text.end());
    monitor_block b = block_run_view(bytes, offset);
    out->action_code = monitor_block_get(&b, BLOCK_ACTION_CODE);
    out->last_exit_code = monitor_block_get(&b, BLOCK_LAST_EXIT_CODE);
    out->handed_over = monitor_block_get(&b, BLOCK_HANDED_OVER);
    static const unsigned char zeros[LAUNCH_TOKEN_SIZE] = {};
    // A matching token is "ok", one of all zero bytes is "none", and anything else is "bad".
    out->token = monitor_block_token_matches(&b) ? "ok"
                 : std::memcmp(b.bytes + BLOCK_LAUNCH_TOKEN, zeros, LAUNCH_TOKEN_SIZE) == 0
                     ? "none"
                     : "bad";
    for (int i = 0; i < BLOCK_SLOT_COUNT; i++) out->slots[i] = monitor_block_slot(&b, i);
    out->message = monitor_block_message(&b);
    return true;
}

std::string block_address(int fd, int offset) {
    char text[BLOCK_ADDRESS_LENGTH + 1];
    monitor_block_format_address(fd, offset, text);
    return text;
}

// A file of our own that a child writes one of its output streams to.
static std::string block_run_output_file() {
    // mkstemp replaces the six X in place and creates the file. Its descriptor is closed because
    // the child opens the file again by name.
    std::string name = (std::filesystem::temp_directory_path() / "karvo-out-XXXXXX").string();
    int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    return name;
}

// Runs one program to its end and returns what it did. spec.argv must hold at least the program's
// path, since argv[0] is what gets started.
run_result run_program(const run_spec &spec) {
    run_result r;
    std::vector<std::string> env_text;
    for (char **e = environ; *e != nullptr; e++) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Whole names are compared: A=2 in the spec drops an inherited A=1 but keeps AB=1.
        for (const std::string &s : spec.env) replaced |= s.substr(0, s.find('=')) == name;
        if (!replaced) env_text.push_back(entry);
    }
    for (const std::string &s : spec.env) env_text.push_back(s);
    // These arrays point into the strings of env_text and args, so both must be complete before
    // the pointers are taken and stay unchanged until the spawn.
    std::vector<char *> envp, argv;
    for (std::string &s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = spec.argv;
    for (std::string &s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::string out_file = block_run_output_file(), err_file = block_run_output_file();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The output files already exist, so no O_CREAT is needed and the mode is unused.
    posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_TRUNC, 0);
    // Occupies the child's descriptors from 3 upwards so that its own opens cannot land on them.
    // With occupied_fds 7 these are 3 to 6; the block's descriptor is left out because it is
    // opened next.
    for (int fd = 3; fd < spec.occupied_fds; fd++) {
        if (spec.block_file.empty() || fd != spec.block_fd) {
            posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_RDONLY, 0);
        }
    }
    if (!spec.block_file.empty()) {
        // Opened for reading and writing without truncation, so the child finds the record and its
        // changes stay in the file.
        posix_spawn_file_actions_addopen(&fa, spec.block_fd, spec.block_file.c_str(), O_RDWR, 0);
    }
    // Added after the opens, so a relative block file path is still resolved in the caller's
    // directory. A relative program path is looked up in the new one.
    if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, spec.cwd.c_str());
    // The children's times grow by this child's alone: children are waited
    // for one at a time.
    struct rusage before, after;
    getrusage(RUSAGE_CHILDREN, &before);
    pid_t pid = -1;
    int e = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns its error number directly. A failed start is reported as that number
    // added to EXIT_CODE_START_FAILED, and there is then no child to wait for.
    r.status = e != 0 ? EXIT_CODE_START_FAILED + e : process_wait(pid);
    // RUSAGE_CHILDREN counts only children already waited for, so this must follow process_wait.
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
    r.cpu_seconds = seconds(after.ru_utime) - seconds(before.ru_utime) +
                    seconds(after.ru_stime) - seconds(before.ru_stime);
    r.out = read_text_file(out_file);
    r.err = read_text_file(err_file);
    unlink(out_file.c_str());
    unlink(err_file.c_str());
    return r;
}

run_result run_with_block(const std::string &program, const std::string &block_file,
                          int offset, int fd, const std::vector<std::string> &env,
                          const std::string &cwd) {
    run_spec spec;
    spec.argv = {program, block_address(fd, offset)};
    spec.env = env;
    spec.cwd = cwd;
    spec.block_file = block_file;
    spec.block_fd = fd;
    // Every descriptor from 3 to fd - 1 is taken in the child, so the block sits directly above
    // them.
    spec.occupied_fds = fd;
    return run_program(spec);
}

temp_dir::temp_dir(const std::string &name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    // A constructor cannot return a failure, so the process ends here and every constructed object
    // has a directory.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // The error_code form reports failure without throwing, which in a destructor would end the
    // program.
    std::filesystem::remove_all(path, ec);
}

// Gives an empty string for a file that cannot be opened, just as for an empty one.
std::string read_text_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Turns each line of tab-separated name=value fields into a map. Splitting at the first = makes
// b=x=y give b the value x=y. Fields without = are dropped, a repeated name keeps its last value,
// and a blank line still adds an empty map.
std::vector<std::map<std::string, std::string>> read_field_log(const std::string &path) {
    std::vector<std::map<std::string, std::string>> lines;
    std::istringstream in(read_text_file(path));
    std::string line;
    while (std::getline(in, line)) {
        std::map<std::string, std::string> fields;
        size_t start = 0;
        // With <= the loop also visits an empty field at the line's end; the step past the last
        // tab position then ends it.
        while (start <= line.size()) {
            size_t tab = line.find('\t', start);
            if (tab == std::string::npos) tab = line.size();
            std::string field = line.substr(start, tab - start);
            size_t eq = field.find('=');
            if (eq != std::string::npos) fields[field.substr(0, eq)] = field.substr(eq + 1);
            start = tab + 1;
        }
        lines.push_back(fields);
    }
    return lines;
}

// Adds KARVO_EVENTS only when the caller has not set it. Naming it makes run_program drop any
// value inherited from the test's own environment.
std::vector<std::string> headless_env(const std::vector<std::string> &env,
                                      const std::string &trace) {
    std::vector<std::string> all = env;
    all.push_back("KARVO_VIDEO=headless");
    if (!trace.empty()) all.push_back("KARVO_TRACE=" + trace);
    bool script = false;
    for (const std::string &e : env) script = script || e.rfind("KARVO_EVENTS=", 0) == 0;
    if (!script) all.push_back("KARVO_EVENTS=");
    return all;
}

std::vector<std::string> trace_status_lines(const std::string &trace) {
    std::vector<std::string> lines;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find(" status ");
        // The text " status " is eight characters long, so the part after it is kept: "5 status
        // ready" gives "ready".
        if (at != std::string::npos) lines.push_back(line.substr(at + 8));
    }
    return lines;
}
