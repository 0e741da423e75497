#include "lib/path.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

// Links followed while making one full path before it counts as a loop (the
// system's own limit for one lookup).
static const int PATH_MAX_LINKS = 40;

path_pieces split_path(std::string_view path) {
    path_pieces p;
    size_t slash = path.rfind('/');
    size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    p.directory = std::string(path.substr(0, start));
    std::string_view last = path.substr(start);
    size_t dot = last.rfind('.');
    bool only_dots = last.find_first_not_of('.') == std::string_view::npos;
    if (dot == std::string_view::npos || only_dots) {
        p.name = std::string(last);
    } else {
        p.name = std::string(last.substr(0, dot));
        p.extension = std::string(last.substr(dot));
    }
    return p;
}

std::string merge_path(std::string_view path, std::string_view default_path,
                       std::string_view letters) {
    path_pieces p = split_path(path);
    path_pieces d = split_path(default_path);
    auto wanted = [&](char letter) { return letters.find(letter) != std::string_view::npos; };
    if (wanted('p') && p.directory.empty()) p.directory = d.directory;
    if (wanted('n') && p.name.empty()) p.name = d.name;
    if (wanted('e') && p.extension.empty()) p.extension = d.extension;
    return p.directory + p.name + p.extension;
}

// The current folder, or "" when it cannot be read.
static std::string path_current_dir() {
    char *cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return std::string();
    std::string s = cwd;
    std::free(cwd);
    return s;
}

// Appends the components of text to the stack so that the first is popped first.
static void path_push_components(std::vector<std::string> &todo, std::string_view text) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= text.size()) {
        size_t slash = text.find('/', at);
        if (slash == std::string_view::npos) slash = text.size();
        if (slash > at) parts.emplace_back(text.substr(at, slash - at));
        at = slash + 1;
    }
    for (size_t i = parts.size(); i-- > 0;) todo.push_back(std::move(parts[i]));
}

bool path_absolute(std::string_view path, std::string &out) {
    if (path.find('\0') != std::string_view::npos) return false;
    std::vector<std::string> todo;  // components still to walk, next one last
    if (path.empty() || path[0] != '/') {
        std::string cwd = path_current_dir();
        if (cwd.empty()) return false;
        path_push_components(todo, path);
        path_push_components(todo, cwd);
    } else {
        path_push_components(todo, path);
    }

    // Walk the components as the system does: parts[0..real) exist and hold no
    // link, so ".." among them is their parent; a link among them is replaced by
    // what it points to. Past the first missing component the rest is taken as
    // written.
    std::vector<std::string> parts;
    size_t real = 0;
    int links = 0;
    std::string prefix;  // "/" + parts[0..real) joined, kept in step with real
    while (!todo.empty()) {
        std::string comp = std::move(todo.back());
        todo.pop_back();
        if (comp == ".") continue;
        if (comp == "..") {
            if (!parts.empty()) parts.pop_back();
            if (real > parts.size()) {
                real = parts.size();
                prefix.resize(prefix.rfind('/'));
            }
            continue;
        }
        if (real == parts.size()) {
            std::string candidate = prefix + "/" + comp;
            struct stat st;
            if (candidate.size() < PATH_MAX && lstat(candidate.c_str(), &st) == 0) {
                // A link is followed where it is used as a folder; the last
                // component keeps its own name.
                bool used_as_folder = false;
                for (const std::string &t : todo) used_as_folder |= t != ".";
                if (S_ISLNK(st.st_mode) && used_as_folder) {
                    if (++links > PATH_MAX_LINKS) return false;
                    char target[PATH_MAX];
                    ssize_t n = readlink(candidate.c_str(), target, sizeof target);
                    if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return false;
                    std::string_view t(target, static_cast<size_t>(n));
                    if (t[0] == '/') {
                        parts.clear();
                        real = 0;
                        prefix.clear();
                    }
                    path_push_components(todo, t);
                    continue;
                }
                parts.push_back(comp);
                real++;
                prefix = candidate;
                continue;
            }
        }
        parts.push_back(std::move(comp));
    }

    // Built by appending only: at -O3 g++ 12 warns falsely (-Wrestrict) on
    // string concatenation and on assigning a literal here.
    std::string result(parts.empty() ? 1 : 0, '/');
    for (const std::string &p : parts) {
        result += '/';
        result += p;
    }
    if (result.size() >= PATH_MAX) return false;
    out = std::move(result);
    return true;
}

// True when some component of a relative tail is "." or "..".
static bool path_has_dot_component(std::string_view tail) {
    std::vector<std::string> parts;
    path_push_components(parts, tail);
    for (const std::string &p : parts)
        if (p == "." || p == "..") return true;
    return false;
}

std::string path_relative_to_dir(std::string_view path, const char *base) {
    std::string unchanged(path);
    if (path.empty() || path[0] != '/') return unchanged;
    std::string base_text = base != nullptr ? std::string(base) : path_current_dir();
    if (base_text.empty()) return unchanged;
    if (base == nullptr && base_text.back() != '/') base_text += '/';
    size_t base_slash = base_text.rfind('/');
    if (base_slash == std::string::npos) return unchanged;
    std::string prefix = base_text.substr(0, base_slash + 1);

    // The common case: the text itself begins with the base folder.
    if (path.substr(0, prefix.size()) == prefix) {
        std::string_view tail = path.substr(prefix.size());
        if (!path_has_dot_component(tail)) return std::string(tail);
    }

    // Otherwise compare the folders as the system resolves them.
    size_t slash = path.rfind('/');
    std::string_view file = path.substr(slash + 1);
    std::string path_dir, base_dir;
    if (!path_absolute(slash == 0 ? "/" : path.substr(0, slash), path_dir)) return unchanged;
    if (!path_absolute(base_slash == 0 ? "/" : prefix.substr(0, base_slash), base_dir))
        return unchanged;
    if (path_dir.back() != '/') path_dir += '/';
    if (base_dir.back() != '/') base_dir += '/';
    if (path_dir.compare(0, base_dir.size(), base_dir) != 0) return unchanged;
    return path_dir.substr(base_dir.size()) + std::string(file);
}

int join_path_spec(std::string &directory, std::string_view typed) {
    std::string joined;
    if (typed.empty()) {
        joined = directory;
    } else if (typed[0] == '/') {
        joined = std::string(typed);
    } else {
        joined = directory;
        if (!joined.empty() && joined.back() != '/') joined += '/';
        joined += typed;
    }
    std::string full;
    if (!path_absolute(joined, full)) return 1;
    directory = std::move(full);
    return 0;
}

// True when path (a full path) names an existing folder.
static bool path_is_dir(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int resolve_file_spec(std::string &directory, std::string *typed) {
    std::string_view text = typed != nullptr ? std::string_view(*typed) : std::string_view();
    std::string joined = directory;
    if (join_path_spec(joined, text) != 0) return -1;

    size_t slash = joined.rfind('/');
    std::string folder = slash == 0 ? std::string("/") : joined.substr(0, slash);
    std::string last = joined.substr(slash + 1);

    int kind;
    struct stat st;
    if (stat(joined.c_str(), &st) == 0) {
        kind = S_ISDIR(st.st_mode) ? 0 : 1;
    } else if (errno == ENOENT && path_is_dir(folder)) {
        kind = 1;  // a new file in an existing folder
    } else {
        return -1;  // a missing or unsearchable folder on the way, a file used as a folder
    }
    int name_class = classify_file_name(last);
    if (name_class == -1) return -1;
    if (name_class == 2) kind = 2;

    if (typed == nullptr) {
        directory = joined;
    } else if (kind == 0) {
        directory = joined;
        typed->clear();
    } else {
        if (!last.empty() && !text.empty() && text.back() == '/') return -1;
        directory = folder;
        *typed = last;
    }
    return kind;
}

int classify_file_name(std::string_view name) {
    if (name.size() > NAME_MAX || name.find('/') != std::string_view::npos) return -1;
    if (name.find_first_of("?*") != std::string_view::npos) return 2;
    return 1;
}

const char *list_drives() {
    return "";
}

bool path_extension_is(std::string_view path, std::string_view ext) {
    std::string have = split_path(path).extension;
    if (have.size() != ext.size()) return false;
    for (size_t i = 0; i < ext.size(); i++) {
        unsigned char a = static_cast<unsigned char>(have[i]);
        unsigned char b = static_cast<unsigned char>(ext[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}
