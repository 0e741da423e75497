// MONITOR: the program the user starts. It owns the monitor block and does
// nothing but start programs one after another: SHELL, then the programs SHELL
// queued in the block's command slots, then SHELL again, until SHELL ends with 0.
// Only the block, the files and the exit codes carry anything from one program
// to the next, besides the machine: the screen, the keyboard queue and the
// mouse, which MONITOR makes (with the window that shows it) for the whole run.
#include "platform/machine.h"
#include "platform/monitor_block.h"
#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Runs the first n command slots (at most three) in turn. Each slot's text is
// split at its last blank into the program's path and its one argument, and
// the split is kept in the slot, so that a slot that failed reads as the path of
// the program that failed. Each program's status goes into last_exit_code; a
// program that ended with 0 has its slot emptied, anything else stops the run,
// as does an empty slot or one that holds no command.
static void monitor_run_slots(monitor_block *b, int n) {
    for (int slot = 0; slot < n && slot < BLOCK_SLOT_COUNT; slot++) {
        std::string command = monitor_block_slot(b, slot);
        if (command.empty() || command.size() > BLOCK_SLOT_TEXT_MAX) break;
        int split = monitor_slot_split(command);
        if (split < 0) break;
        monitor_block_cut_slot(b, slot, split);
        std::string path = command.substr(0, static_cast<size_t>(split));
        int status = process_run(path, {path, command.substr(static_cast<size_t>(split) + 1)});
        monitor_block_set(b, BLOCK_LAST_EXIT_CODE, status);
        if (status != 0) break;
        monitor_block_cut_slot(b, slot, 0);
    }
}

// Starts SHELL again and again, running what it queued in between. Returns our
// exit code: 0 when SHELL ended with 0, 1 when SHELL could not be started or
// ended in any way but a hand-over.
static int monitor_run(monitor_block *b, const std::string &shell_path,
                       const std::vector<std::string> &shell_argv) {
    for (;;) {
        // SHELL sets handed_over right before it ends with the number of slots
        // it filled (1 to 3) and at no other time. Its fatal end (1) or a crash
        // leaves it 0: the slots then hold nothing SHELL queued, and starting
        // SHELL again would only fail again.
        monitor_block_set(b, BLOCK_HANDED_OVER, 0);
        int n = process_run(shell_path, shell_argv);
        if (n >= EXIT_CODE_START_FAILED && n < EXIT_CODE_SIGNALLED) {
            std::fprintf(stderr, "Cannot load file: %s\r\n", shell_path.c_str());
            return 1;
        }
        if (n == 0) return 0;
        if (monitor_block_get(b, BLOCK_HANDED_OVER) != 1 || n > BLOCK_SLOT_COUNT) return 1;
        monitor_run_slots(b, n);
    }
}

int main(int argc, char **argv) {
    monitor_block block;
    if (!monitor_block_create(&block)) {
        std::fprintf(stderr, "karvo: cannot create the monitor block: %s\n",
                     std::strerror(errno));
        return 1;
    }
    // One machine and one window for the whole run; without a display the
    // reason is on standard error already.
    if (machine_share_with_children() != 0) {
        monitor_block_release(&block);
        return MACHINE_EXIT_NO_DISPLAY;
    }
    const std::string &own = process_own_directory();
    std::string shell_path = (own.empty() ? std::string(".") : own) + "/SHELL.OVL";
    // SHELL gets the block's address at every start, and our own argument, a
    // problem descriptor that SHELL opens at its first start, when we got one.
    std::vector<std::string> shell_argv = {shell_path, block.address};
    if (argc > 1) shell_argv.push_back(argv[1]);

    int code = monitor_run(&block, shell_path, shell_argv);
    monitor_block_release(&block);
    // A headless run whose event script ran out ends as its programs did.
    if (machine_script_exhausted()) code = MACHINE_EXIT_SCRIPT_END;
    machine_close();
    return code;
}
