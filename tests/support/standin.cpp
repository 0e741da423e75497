// A stand-in for any program of the package, for the process tests of MONITOR.
// Installed under the programs' names (SHELL.OVL, FIELDLIN.OVL, ...) next to a
// copy of karvo, it logs how it was started and what it found in the block,
// then does what its script says for this name and this start.
//
//   KARVO_STANDIN_LOG=file     one line appended per start: tab-separated
//                              key=value fields (name, arg0, argc, arg1..,
//                              sigint, sigquit, block, action, last, handed,
//                              token, slot0..slot2)
//   KARVO_STANDIN_SCRIPT=file  lines "NAME N action; action; ...": N is which
//                              start of NAME it applies to (1 the first), or *
//
// Actions: "slot I TEXT" ($DIR is our directory, $ADDR the address we got),
// "unterminated I" (81 bytes without a terminator), "clear", "action N",
// "token", "badtoken", "handover", "message TEXT", "interrupt-parent" (SIGINT
// and SIGQUIT to our parent), "signal N", "exit N". Without an exit or signal it
// ends with 0. A start with a malformed address is logged and ends with 1, as a
// program of the package does.
#include "platform/monitor_block.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

static std::string standin_trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

static std::string standin_replace(std::string s, const std::string &from, const std::string &to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
        s.replace(p, from.size(), to);
    }
    return s;
}

static const char *standin_disposition(int sig) {
    struct sigaction sa;
    sigaction(sig, nullptr, &sa);
    return sa.sa_handler == SIG_IGN ? "ignored" : sa.sa_handler == SIG_DFL ? "default" : "caught";
}

// How many times NAME was started before, from the log.
static int standin_earlier_starts(const char *log, const std::string &name) {
    std::ifstream in(log);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.rfind("name=" + name + "\t", 0) == 0;
    return n;
}

// The actions of the first script line for NAME and start number n.
static std::vector<std::string> standin_actions(const char *script, const std::string &name,
                                                int n) {
    std::vector<std::string> actions;
    if (script == nullptr) return actions;
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string who, which;
        if (!(words >> who >> which) || who != name) continue;
        if (which != "*" && which != std::to_string(n)) continue;
        std::string rest;
        std::getline(words, rest);
        std::istringstream parts(rest);
        std::string part;
        while (std::getline(parts, part, ';')) {
            part = standin_trim(part);
            if (!part.empty()) actions.push_back(part);
        }
        break;
    }
    return actions;
}

int main(int argc, char **argv) {
    std::string arg0 = argv[0];
    size_t slash = arg0.rfind('/');
    std::string name = slash == std::string::npos ? arg0 : arg0.substr(slash + 1);
    std::string dir = slash == std::string::npos ? "." : arg0.substr(0, slash);
    const char *log = std::getenv("KARVO_STANDIN_LOG");
    int start = log ? standin_earlier_starts(log, name) + 1 : 1;

    monitor_block b;
    bool attached = argc > 1 && monitor_block_attach(&b, argv[1]);
    std::string line = "name=" + name + "\targ0=" + arg0 + "\targc=" + std::to_string(argc);
    for (int i = 1; i < argc; i++) line += "\targ" + std::to_string(i) + "=" + argv[i];
    line += std::string("\tsigint=") + standin_disposition(SIGINT);
    line += std::string("\tsigquit=") + standin_disposition(SIGQUIT);
    line += std::string("\tblock=") + (attached ? "ok" : "malformed");
    if (attached) {
        static const char zeros[LAUNCH_TOKEN_SIZE] = {};
        bool none = std::memcmp(b.bytes + BLOCK_LAUNCH_TOKEN, zeros, LAUNCH_TOKEN_SIZE) == 0;
        line += "\taction=" + std::to_string(monitor_block_get(&b, BLOCK_ACTION_CODE));
        line += "\tlast=" + std::to_string(monitor_block_get(&b, BLOCK_LAST_EXIT_CODE));
        line += "\thanded=" + std::to_string(monitor_block_get(&b, BLOCK_HANDED_OVER));
        line += std::string("\ttoken=") +
                (monitor_block_token_matches(&b) ? "ok" : none ? "none" : "bad");
        for (int i = 0; i < BLOCK_SLOT_COUNT; i++) {
            line += "\tslot" + std::to_string(i) + "=" + monitor_block_slot(&b, i);
        }
    }
    line += "\n";
    if (log != nullptr) {
        int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (write(fd, line.data(), line.size()) < 0) return 99;
            close(fd);
        }
    }
    if (!attached) return EXIT_CODE_SILENT;
    if (start > 50) return EXIT_CODE_DONE;  // a runaway cycle of starts: SHELL ends it

    std::string address = argv[1];
    for (const std::string &a : standin_actions(std::getenv("KARVO_STANDIN_SCRIPT"), name, start)) {
        std::string verb = a.substr(0, a.find(' '));
        std::string rest = a.size() > verb.size() ? standin_trim(a.substr(verb.size())) : "";
        if (verb == "slot") {
            int i = std::atoi(rest.c_str());
            size_t blank = rest.find(' ');
            std::string text = blank == std::string::npos ? "" : standin_trim(rest.substr(blank));
            text = standin_replace(standin_replace(text, "$DIR", dir), "$ADDR", address);
            if (!monitor_block_set_slot(&b, i, text)) return 98;
        } else if (verb == "unterminated") {
            std::memset(b.bytes + BLOCK_COMMAND_SLOTS + std::atoi(rest.c_str()) * BLOCK_SLOT_SIZE,
                        'x', BLOCK_SLOT_SIZE);
        } else if (verb == "clear") {
            for (int i = 0; i < BLOCK_SLOT_COUNT; i++) monitor_block_cut_slot(&b, i, 0);
        } else if (verb == "action") {
            monitor_block_set(&b, BLOCK_ACTION_CODE, std::atoi(rest.c_str()));
        } else if (verb == "token") {
            monitor_block_write_token(&b);
        } else if (verb == "badtoken") {
            std::memcpy(b.bytes + BLOCK_LAUNCH_TOKEN, "NOTTOKEN", LAUNCH_TOKEN_SIZE);
        } else if (verb == "handover") {
            monitor_block_set(&b, BLOCK_HANDED_OVER, 1);
        } else if (verb == "message") {
            monitor_block_write_message(&b, rest);
        } else if (verb == "interrupt-parent") {
            kill(getppid(), SIGINT);
            kill(getppid(), SIGQUIT);
        } else if (verb == "signal") {
            int sig = std::atoi(rest.c_str());
            signal(sig, SIG_DFL);
            raise(sig);
            return 97;
        } else if (verb == "exit") {
            return std::atoi(rest.c_str());
        } else {
            return 96;  // a mistake in the test's script
        }
    }
    return EXIT_CODE_DONE;
}
