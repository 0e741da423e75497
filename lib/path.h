// Path names: splitting and merging, relative and full paths, and the file
// dialog's resolution of what the user typed.
//
// Paths are Linux paths: '/' is the only separator, there are no drive letters,
// and names keep their case and their length - nothing here upper- or
// lower-cases, cuts or refuses a name for being long (only the system's own
// limits, PATH_MAX and NAME_MAX, make a path invalid). Names compare byte for
// byte. Full paths are made the way the system itself would open the path:
// ".." after a symbolic link leaves the folder the link points to, a link used
// as a folder is replaced by what it points to while the last component keeps
// its own name, and the part of a path that does not exist yet (a new file, a
// new folder) is normalised as written.
//
// The routines return their results and error values; none of them raises.
#pragma once

#include <string>
#include <string_view>

// The three pieces of a path.
struct path_pieces {
    std::string directory;  // up to and including the last '/', "" without one
    std::string name;       // the last component without its extension
    std::string extension;  // from the last dot of the last component, dot included, or ""
};

// Splits path into folder, name and extension. The extension runs from the
// last dot of the last component, also a leading one (".res" is an extension
// alone, so that merging it with a path's folder and name replaces that path's
// extension); a trailing dot is an extension of its own ("model." has the
// extension ".", so that no default extension is added to it). A last
// component of dots only ("." or "..") is a name.
path_pieces split_path(std::string_view path);

// Merges path with a default: for each of the letters p (folder), n (name) and
// e (extension) present in letters, a piece that is empty in path is taken from
// default_path. Returns folder + name + extension, never cut.
std::string merge_path(std::string_view path, std::string_view default_path,
                       std::string_view letters);

// The path as seen from the folder of base (the text of base up to its last
// '/'), or from the current folder when base is nullptr: the tail of path when
// path lies in that folder or below it, else path unchanged. Both folders are
// compared as full physical paths, so a path through a symbolic link or with
// ".." is still recognised; the tail keeps the file's own name as written.
// A relative path, a path without '/', a base without '/' and an unreadable
// current folder give path unchanged.
std::string path_relative_to_dir(std::string_view path, const char *base);

// Joins the typed text to directory and normalises the result to a
// full path (the current folder completes a relative one; ".", ".." and
// repeated '/' resolved; no trailing '/' but for "/"). An empty text
// only normalises directory; one beginning with '/' replaces it. Returns 0 with
// the result in directory, or 1 (directory unchanged) when the result would not
// be a usable path (longer than PATH_MAX, a NUL byte, no current folder, a loop
// of links).
int join_path_spec(std::string &directory, std::string_view typed);

// What the user typed in a file dialog: joins typed (or, with typed nullptr,
// nothing) to directory and returns
//   0  the join names a folder: directory becomes its full path, typed becomes ""
//   1  a plain file name (existing or not): directory becomes the folder of the
//      join, typed its last component
//   2  a wildcard pattern ('?' or '*' in the last component): the same split
//  -1  invalid: the join fails, a component on the way is not a folder or cannot
//      be searched, the last component is no valid name, or the typed text ends
//      with '/' but names no folder. directory and typed are then unchanged.
int resolve_file_spec(std::string &directory, std::string *typed);

// -1 for a name that cannot be a file name here (a '/' in it, or longer than
// NAME_MAX bytes), 2 for a name with '?' or '*', else 1 (also for "").
int classify_file_name(std::string_view name);

// The drive letters: none on Linux, so always "".
const char *list_drives();

// Makes path a full path as join_path_spec does ("" for the current folder).
// Returns false, leaving out alone, when that is not possible.
bool path_absolute(std::string_view path, std::string &out);

// True when path's extension is ext (dot included), letters compared without
// regard to ASCII case, so that ".OMD" and ".omd" are the same kind of file.
bool path_extension_is(std::string_view path, std::string_view ext);
