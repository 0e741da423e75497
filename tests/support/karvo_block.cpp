// karvo-block: makes, shows and changes block files, so that any program of the
// package can be run alone with a block of the test's making:
//
//   karvo-block create FILE [--offset N] [--action N] [--last N] [--handed-over N]
//                           [--token ok|bad|none] [--slot0 TEXT] [--slot1 TEXT] [--slot2 TEXT]
//   karvo-block dump FILE [--offset N]
//   karvo-block set FILE FIELD VALUE [--offset N]
//
// FIELD is action_code, last_exit_code, handed_over, launch_token (ok, bad or
// none), slot0, slot1, slot2 or message. A new block is as SHELL leaves it when
// it hands over: action code -1, handed over, the launch token, empty slots. From
// a shell, a program then runs alone with
//   exec 3<>FILE; ./FIELDLIN.OVL '#0003:0000'
// (with --offset 80: '#0003:0050'). Numbers may be decimal or 0x hexadecimal.
#include "tests/support/block_run.h"

#include "platform/monitor_block.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static int block_tool_usage() {
    std::fputs("usage: karvo-block create FILE [--offset N] [--action N] [--last N]\n"
               "                          [--handed-over N] [--token ok|bad|none]\n"
               "                          [--slot0 TEXT] [--slot1 TEXT] [--slot2 TEXT]\n"
               "       karvo-block dump FILE [--offset N]\n"
               "       karvo-block set FILE FIELD VALUE [--offset N]\n",
               stderr);
    return 2;
}

static bool block_tool_number(const char *text, int *value) {
    char *end = nullptr;
    long v = std::strtol(text, &end, 0);
    if (end == text || *end != '\0' || v < -32768 || v > 65535) return false;
    *value = static_cast<int>(v);
    return true;
}

static bool block_tool_token(const char *text, block_token_kind *kind) {
    if (std::strcmp(text, "ok") == 0) *kind = BLOCK_TOKEN_OK;
    else if (std::strcmp(text, "bad") == 0) *kind = BLOCK_TOKEN_BAD;
    else if (std::strcmp(text, "none") == 0) *kind = BLOCK_TOKEN_NONE;
    else return false;
    return true;
}

// A text with its control characters and bytes above 126 as \xNN.
static std::string block_tool_escaped(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

static int block_tool_dump(const std::string &file, int offset) {
    block_fields f;
    if (!block_file_read(file, offset, &f)) {
        std::fprintf(stderr, "karvo-block: %s holds no block at offset %d\n", file.c_str(), offset);
        return 1;
    }
    std::printf("action_code=%d\nlast_exit_code=%d\nhanded_over=%d\nlaunch_token=%s\n",
                f.action_code, f.last_exit_code, f.handed_over, f.token.c_str());
    for (int i = 0; i < 3; i++) std::printf("slot%d=%s\n", i, block_tool_escaped(f.slots[i]).c_str());
    std::printf("message=%s\n", block_tool_escaped(f.message).c_str());
    return 0;
}

static int block_tool_set(const std::string &file, int offset, const std::string &field,
                          const char *value) {
    int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    monitor_block b;
    if (fd < 0 || !monitor_block_attach_fd(&b, fd, offset)) {
        std::fprintf(stderr, "karvo-block: %s holds no block at offset %d\n", file.c_str(), offset);
        if (fd >= 0) close(fd);
        return 1;
    }
    bool ok = true;
    int n = 0;
    block_token_kind kind = BLOCK_TOKEN_OK;
    if (field == "action_code" && block_tool_number(value, &n)) {
        monitor_block_set(&b, BLOCK_ACTION_CODE, n);
    } else if (field == "last_exit_code" && block_tool_number(value, &n)) {
        monitor_block_set(&b, BLOCK_LAST_EXIT_CODE, n);
    } else if (field == "handed_over" && block_tool_number(value, &n)) {
        monitor_block_set(&b, BLOCK_HANDED_OVER, n);
    } else if (field == "launch_token" && block_tool_token(value, &kind)) {
        if (kind == BLOCK_TOKEN_OK) monitor_block_write_token(&b);
        if (kind == BLOCK_TOKEN_BAD) std::memcpy(b.bytes + BLOCK_LAUNCH_TOKEN, "NOTTOKEN", 9);
        if (kind == BLOCK_TOKEN_NONE) std::memset(b.bytes + BLOCK_LAUNCH_TOKEN, 0, 9);
    } else if (field.size() == 5 && field.rfind("slot", 0) == 0 && field[4] >= '0' &&
               field[4] <= '2') {
        ok = monitor_block_set_slot(&b, field[4] - '0', value);
    } else if (field == "message") {
        monitor_block_write_message(&b, value);
    } else {
        ok = false;
    }
    monitor_block_release(&b);
    close(fd);
    if (!ok) std::fprintf(stderr, "karvo-block: cannot set %s to \"%s\"\n", field.c_str(), value);
    return ok ? 0 : 1;
}

int main(int argc, char **argv) {
    if (argc < 3) return block_tool_usage();
    std::string command = argv[1], file = argv[2];
    std::vector<const char *> words;
    block_file_spec spec;
    for (int i = 3; i < argc; i++) {
        std::string opt = argv[i];
        bool has_value = i + 1 < argc;
        if (opt.rfind("--", 0) != 0) {
            words.push_back(argv[i]);
            continue;
        }
        if (!has_value) return block_tool_usage();
        const char *v = argv[++i];
        bool ok = true;
        if (opt == "--offset") ok = block_tool_number(v, &spec.offset) && spec.offset >= 0;
        else if (opt == "--action") ok = block_tool_number(v, &spec.action_code);
        else if (opt == "--last") ok = block_tool_number(v, &spec.last_exit_code);
        else if (opt == "--handed-over") ok = block_tool_number(v, &spec.handed_over);
        else if (opt == "--token") ok = block_tool_token(v, &spec.token);
        else if (opt == "--slot0") spec.slots[0] = v;
        else if (opt == "--slot1") spec.slots[1] = v;
        else if (opt == "--slot2") spec.slots[2] = v;
        else ok = false;
        if (!ok) return block_tool_usage();
    }
    if (command == "create" && words.empty()) {
        if (block_file_create(file, spec)) return 0;
        std::fprintf(stderr, "karvo-block: cannot create %s\n", file.c_str());
        return 1;
    }
    if (command == "dump" && words.empty()) return block_tool_dump(file, spec.offset);
    if (command == "set" && words.size() == 2) {
        return block_tool_set(file, spec.offset, words[0], words[1]);
    }
    return block_tool_usage();
}
