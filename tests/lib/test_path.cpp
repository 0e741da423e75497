// Path names on Linux terms: '/' only, case and length kept, full and relative
// paths that name the very file the system would open, on real folders with
// links, ".." and files that do not exist yet.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lib/path.h"
#include "tests/support/io_fixtures.h"

using namespace io_fixtures;

namespace {

// A scratch folder made the current folder for the test's life:
//   sub/a.pbm, file.txt, deep/er/, linksub -> deep/er, self -> itself,
//   and a link to the whole folder beside it (alias).
struct path_world {
    scratch_dir dir;
    std::string alias;  // a link to dir.path
    std::string saved_cwd;

    path_world() {
        mkdir((dir / "sub").c_str(), 0755);
        write_file(dir / "sub/a.pbm", "x");
        write_file(dir / "file.txt", "x");
        mkdir((dir / "deep").c_str(), 0755);
        mkdir((dir / "deep/er").c_str(), 0755);
        symlink("deep/er", (dir / "linksub").c_str());
        symlink("self", (dir / "self").c_str());
        alias = dir.path + "-alias";
        symlink(dir.path.c_str(), alias.c_str());
        char *cwd = getcwd(nullptr, 0);
        saved_cwd = cwd;
        free(cwd);
        if (chdir(dir.path.c_str()) != 0) std::abort();
    }
    ~path_world() {
        if (chdir(saved_cwd.c_str()) != 0) std::abort();
        unlink(alias.c_str());
    }
    std::string operator/(const std::string &name) const { return dir / name; }
};

// The same file or folder by device and inode.
bool same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string parent_of(const std::string &p) {
    return p.substr(0, p.rfind('/'));
}

}  // namespace

TEST(SplitPath, PiecesKeepCaseAndLength) {
    struct row {
        const char *path, *dir, *name, *ext;
    } rows[] = {
        {"/work/model.mod", "/work/", "model", ".mod"},
        {"x.y.z", "", "x.y", ".z"},
        {"longfilename.text", "", "longfilename", ".text"},
        {"/Work/Model.MOD", "/Work/", "Model", ".MOD"},
        {"/a.b/c", "/a.b/", "c", ""},
        {"/a/b/", "/a/b/", "", ""},
        {"model.", "", "model", "."},
        {".res", "", "", ".res"},
        {"dir/..", "dir/", "..", ""},
        {"/", "/", "", ""},
        {"", "", "", ""},
    };
    for (const row &r : rows) {
        path_pieces p = split_path(r.path);
        EXPECT_EQ(p.directory, r.dir) << r.path;
        EXPECT_EQ(p.name, r.name) << r.path;
        EXPECT_EQ(p.extension, r.ext) << r.path;
    }
}

TEST(MergePath, EmptyPiecesComeFromTheDefaultAndNothingIsCut) {
    struct row {
        const char *path, *def, *letters, *want;
    } rows[] = {
        {"model", "/p/any.res", "pe", "/p/model.res"},
        {"model", "*.pbm", "e", "model.pbm"},
        {"model.", "*.pbm", "e", "model."},
        {"a.txt", "/p/any.res", "pne", "/p/a.txt"},
        {"", "/p/any.res", "n", "any"},
        {"/q/x", "/p/any.res", "p", "/q/x"},
        // Results files of two descriptors that differ late in a long name.
        {".res", "/q/problem_number_a.pbm", "pn", "/q/problem_number_a.res"},
        {".res", "/q/problem_number_b.pbm", "pn", "/q/problem_number_b.res"},
    };
    for (const row &r : rows) EXPECT_EQ(merge_path(r.path, r.def, r.letters), r.want) << r.path;
}

TEST(PathRelativeToDir, TailsInOrBelowTheFolderOnRealFolders) {
    path_world w;
    const std::string &s = w.dir.path;
    struct row {
        std::string path;
        const char *base;
        std::string want;
    } rows[] = {
        {s + "/A.PBM", nullptr, "A.PBM"},
        {s + "/sub/a.pbm", nullptr, "sub/a.pbm"},
        {s + "/new/dir/x.pbm", nullptr, "new/dir/x.pbm"},  // not there yet
        {w.alias + "/sub/a.pbm", nullptr, "sub/a.pbm"},    // through a link to the folder
        {s + "/sub/../file.txt", nullptr, "file.txt"},
        {s + "/linksub/../x.pbm", nullptr, "deep/x.pbm"},  // ".." leaves the link's target
        {"/other/a.pbm", nullptr, "/other/a.pbm"},
        {parent_of(s) + "/a.pbm", nullptr, parent_of(s) + "/a.pbm"},
        {"a.pbm", nullptr, "a.pbm"},
        {"sub/a.pbm", nullptr, "sub/a.pbm"},
        {s + "/sub/a.pbm", "prob.pbm", s + "/sub/a.pbm"},  // a base without '/'
    };
    for (const row &r : rows) {
        EXPECT_EQ(path_relative_to_dir(r.path, r.base), r.want) << r.path;
    }

    // Case is kept and compared: another case is another folder.
    std::string upper = s;
    for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(path_relative_to_dir(upper + "/a.pbm", nullptr), upper + "/a.pbm");

    // Relative to a descriptor: completing the result with the descriptor's
    // folder names the same file.
    std::string base = w.alias + "/sub/prob.pbm";
    EXPECT_EQ(path_relative_to_dir(s + "/sub/a.pbm", base.c_str()), "a.pbm");
    EXPECT_EQ(path_relative_to_dir(s + "/file.txt", base.c_str()), s + "/file.txt");
    std::string rel = path_relative_to_dir(s + "/sub/./a.pbm", base.c_str());
    EXPECT_TRUE(same_file(w.alias + "/sub/" + rel, s + "/sub/a.pbm")) << rel;
}

TEST(JoinPathSpec, FullPathsNameWhatTheSystemWouldOpen) {
    path_world w;
    const std::string &s = w.dir.path;
    struct row {
        std::string dir, typed, want;
    } rows[] = {
        {s, "../x", parent_of(s) + "/x"},
        {s, "/tmp", "/tmp"},
        {s + "//sub/./", "", s + "/sub"},
        {s, "Model.PBM", s + "/Model.PBM"},
        {"", "sub/a.pbm", s + "/sub/a.pbm"},  // an empty folder is the current one
        {"", "", s},
        {"/", "..", "/"},
        {s, "missing/../y", s + "/y"},  // what does not exist is taken as written
        {s, "linksub/..", s + "/deep"},
        {s, "linksub", s + "/linksub"},  // the last component keeps its name
        {w.alias, "sub", s + "/sub"},
    };
    for (const row &r : rows) {
        std::string d = r.dir;
        EXPECT_EQ(join_path_spec(d, r.typed), 0) << r.dir << " + " << r.typed;
        EXPECT_EQ(d, r.want) << r.dir << " + " << r.typed;
        std::string raw = r.dir.empty() ? r.typed : r.dir + "/" + r.typed;
        if (!raw.empty() && access(raw.c_str(), F_OK) == 0) {
            EXPECT_TRUE(same_file(raw, d)) << raw << " vs " << d;
        }
    }

    struct bad_row {
        std::string typed;
    } bad[] = {{std::string("a\0b", 3)}, {std::string(PATH_MAX, 'x')}, {"self/x"}};
    for (const bad_row &r : bad) {
        std::string d = s;
        EXPECT_EQ(join_path_spec(d, r.typed), 1) << r.typed.substr(0, 20);
        EXPECT_EQ(d, s);
    }
}

TEST(ResolveFileSpec, KindsAndSplits) {
    path_world w;
    const std::string &s = w.dir.path;
    std::string long_name(NAME_MAX + 1, 'n');
    struct row {
        std::string typed;
        int kind;
        std::string dir, name;  // after the call; for -1 the inputs stay
    } rows[] = {
        {"*.pbm", 2, s, "*.pbm"},
        {"sub/?.pbm", 2, s + "/sub", "?.pbm"},
        {"sub", 0, s + "/sub", ""},
        {"sub/", 0, s + "/sub", ""},
        {"new.pbm", 1, s, "new.pbm"},
        {"sub/a.pbm", 1, s + "/sub", "a.pbm"},
        {"a.b.c", 1, s, "a.b.c"},
        {"abcdefghi.text", 1, s, "abcdefghi.text"},
        {"..", 0, parent_of(s), ""},
        {"file.txt/", -1, s, "file.txt/"},  // a file is not a folder
        {"file.txt/x", -1, s, "file.txt/x"},
        {"nodir/x.pbm", -1, s, "nodir/x.pbm"},  // a missing folder on the way
        {"newdir/", -1, s, "newdir/"},
        {long_name, -1, s, long_name},
    };
    for (const row &r : rows) {
        std::string d = s, name = r.typed;
        EXPECT_EQ(resolve_file_spec(d, &name), r.kind) << r.typed.substr(0, 20);
        EXPECT_EQ(d, r.dir) << r.typed.substr(0, 20);
        EXPECT_EQ(name, r.name) << r.typed.substr(0, 20);
    }
    // Without a file pattern the joined path is kept whole.
    std::string d = s + "/sub/a.pbm";
    EXPECT_EQ(resolve_file_spec(d, nullptr), 1);
    EXPECT_EQ(d, s + "/sub/a.pbm");
}

TEST(ClassifyFileName, OnlyTheSystemsLimitsMakeANameInvalid) {
    struct row {
        std::string name;
        int want;
    } rows[] = {
        {"abcdefghi", 1},
        {"abc.defg", 1},
        {"abc.def", 1},
        {"a.b.c", 1},
        {"a?c", 2},
        {"*.pbm", 2},
        {"", 1},
        {"a/b", -1},
        {std::string(NAME_MAX, 'x'), 1},
        {std::string(NAME_MAX + 1, 'x'), -1},
    };
    for (const row &r : rows) EXPECT_EQ(classify_file_name(r.name), r.want) << r.name;
    EXPECT_STREQ(list_drives(), "");
}

TEST(PathExtensionIs, EitherCase) {
    EXPECT_TRUE(path_extension_is("/a/old.OMD", ".omd"));
    EXPECT_TRUE(path_extension_is("old.omd", ".OMD"));
    EXPECT_FALSE(path_extension_is("old.om", ".omd"));
    EXPECT_FALSE(path_extension_is("omd", ".omd"));
    EXPECT_FALSE(path_extension_is("x.omd.bak", ".omd"));
}
