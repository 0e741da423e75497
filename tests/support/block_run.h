// Running a program of the package alone, as MONITOR would run it from a
// command slot: with a monitor block that the test made in a file, on a
// descriptor the program inherits, and the block's address text as its
// argument. Also the plain process runner and temporary folders that the
// process tests share.
#pragma once

#include <map>
#include <string>
#include <vector>

// What goes into the launch token field of a block file.
enum block_token_kind {
    BLOCK_TOKEN_OK,    // the package's launch token
    BLOCK_TOKEN_BAD,   // 9 bytes that are not the token
    BLOCK_TOKEN_NONE,  // zero bytes, as before SHELL's first hand-over
};

// A block as SHELL leaves it when it hands over, unless told otherwise.
struct block_file_spec {
    int offset = 0;                     // the block's byte offset in the file, 0..0xFFFF
    int action_code = -1;               // menu code of the hand-over
    int last_exit_code = 0;
    int handed_over = 1;
    block_token_kind token = BLOCK_TOKEN_OK;
    std::string slots[3];               // command texts, at most 80 characters each
};

// A block's fields read back; token is "ok", "none" or "bad".
struct block_fields {
    int action_code = 0;
    int last_exit_code = 0;
    int handed_over = 0;
    std::string token;
    std::string slots[3];
    std::string message;                // the text at offset 15
};

// Writes a block file of offset + 258 bytes (zero before the block) from spec.
// Returns false, with nothing left behind, when it cannot.
bool block_file_create(const std::string &path, const block_file_spec &spec);

// Reads the block at offset of the file; false when the file holds none there.
bool block_file_read(const std::string &path, int offset, block_fields *out);

// The address text of a block at offset on descriptor fd.
std::string block_address(int fd, int offset);

// One program start: argv[0] is the program's path.
struct run_spec {
    std::vector<std::string> argv;
    std::vector<std::string> env;       // "NAME=value", added to ours or replacing ours
    std::string cwd;                    // working directory, empty for ours
    std::string block_file;             // opened for reading and writing on block_fd
    int block_fd = 3;
    int occupied_fds = 0;               // descriptors 3 up to this one, exclusive, open on /dev/null
};

// status follows the package's rules (exit code, 256 + errno, 512 + signal);
// out and err are what the program wrote to its standard output and error.
struct run_result {
    int status = -1;
    std::string out;
    std::string err;
    double cpu_seconds = 0;             // the program's user and system time
};

run_result run_program(const run_spec &spec);

// Runs program alone with the block at offset of block_file on descriptor fd,
// its address text as the only argument.
run_result run_with_block(const std::string &program, const std::string &block_file,
                          int offset, int fd = 3, const std::vector<std::string> &env = {},
                          const std::string &cwd = {});

// A new empty folder under the system's temporary folder, removed with all it
// holds when the record goes. name may hold blanks.
struct temp_dir {
    std::string path;
    explicit temp_dir(const std::string &name = "karvo-test");
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
};

// The whole content of a file, empty when it cannot be read.
std::string read_text_file(const std::string &path);
void write_text_file(const std::string &path, const std::string &text);

// The lines of a log of tab-separated "key=value" fields, one map per line.
std::vector<std::map<std::string, std::string>> read_field_log(const std::string &path);

// The environment of a headless run: env, then KARVO_VIDEO=headless, the trace
// log when trace is not empty, and an empty KARVO_EVENTS unless env names an
// event script (so that no script of the caller's leaks in).
std::vector<std::string> headless_env(const std::vector<std::string> &env,
                                      const std::string &trace = {});

// The texts of the status lines of a trace log, in order.
std::vector<std::string> trace_status_lines(const std::string &trace);
