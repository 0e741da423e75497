// The file selection dialog.
//
// The user types a file name or a pattern, or browses a files list (the
// regular files of the directory that match the pattern) and a directories
// list ("[..]" first everywhere but at '/', then the subdirectories as
// "[name]"), and the dialog returns the chosen file's full path. Names are
// listed whole and as they are: no case is changed, nothing is cut, and there
// are no drives. Entries whose name begins with a dot are hidden, as the
// system's own listings hide them; a pattern that begins with a dot lists
// them. A pattern matches names byte for byte, but its extension in either
// case (*.omd also lists MODEL.OMD).
//
// Directories that cannot be listed, names that are not valid and a path too
// long for the caller's field are refused with a beep; the dialog stays.
// Filling a list that fails (memory, a directory that vanished) leaves the
// single item "** ERROR **" in it and the error's message on the status line.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "lib/list_box.h"
#include "lib/pool.h"

constexpr size_t FILE_DIALOG_MAX_PATH = PATH_MAX - 1;   // longest path the system opens

// The strings of one list, packed end to end in the slots of a pool of
// whole-chunk slots, so that they take their memory where the program's pools
// take theirs (the page frames in the programs that have them) and cost their
// length and a terminator each, nothing more. Only the list's item array lies
// in the conventional memory left beside the pools.
struct file_name_store {
    pool *chunks = nullptr;   // owned; created by the first add, given back by clear
    char *free_at = nullptr;  // next free byte of the slot being filled
    size_t room = 0;          // bytes left there
    bool failed = false;      // the list holds "** ERROR **"

    file_name_store() = default;
    file_name_store(const file_name_store &) = delete;
    file_name_store &operator=(const file_name_store &) = delete;
    ~file_name_store() { clear(); }
    // A copy of text (at most FILE_NAME_STORE_MAX_TEXT characters, or
    // ERR_INVALID_DATA); raises ERR_OUT_OF_MEMORY.
    const char *add(const std::string &text);
    void clear();
};

// Usable bytes of one slot: all but the first byte, which carries the pool's
// free mark.
constexpr size_t FILE_NAME_STORE_SLOT_BYTES = POOL_MAX_SLOT - 1;
constexpr size_t FILE_NAME_STORE_MAX_TEXT = FILE_NAME_STORE_SLOT_BYTES - 1;

// Runs the dialog. path gives the starting point (a file, a directory, or ""
// for the current directory); default_pattern (such as "*.pbm") is the name
// shown first and the pattern of the files list; title and ok_label are
// markup. Returns true with the chosen file's full path in path (at most
// max_length characters), false when cancelled (path unchanged).
bool file_dialog(std::string &path, const char *default_pattern, const char *title,
                 const char *ok_label, size_t max_length = FILE_DIALOG_MAX_PATH);

// Fills a list from directory: with pattern nullptr the directories list,
// else the files that match pattern. The store is emptied first; errors are
// caught (see above). The list is not drawn.
void fill_file_lists(list_box_record *list, file_name_store &store, const std::string &directory,
                     const char *pattern);

// Writes directory into the control (a label window), shortened to fit: the
// leading '/', "...", and the last components that fit.
void show_directory_shortened(const std::string &directory, control_record *control);
// The text show_directory_shortened writes for k characters.
std::string shortened_directory(const std::string &directory, int k);

// Byte-wise order of two strings given by pointers to their pointers (the
// list sort's comparison): below, equal to or above 0.
int compare_names(const char *const *a, const char *const *b);
