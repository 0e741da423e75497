// What the editor tests share: a fresh headless machine with the Default
// screen configuration (the dialog tests' fixture), a current problem of the
// type, class and length unit a case asks for, a label store on it, labels
// made with given chunks and read back, and the screenshots compared with
// the references in tests/editors/ref (KARVO_MAKE_REFERENCES=1 writes them
// there instead: look at them before committing).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "problem/datafile.h"
#include "problem/descriptor.h"
#include "shell/problem_commands.h"
#include "shell/property_kit.h"
#include "tests/dialog/dialog_fixture.h"
#include "tests/support/png_read.h"

// A chunk as the tests write and expect it.
struct test_chunk {
    uint16_t tag;
    std::vector<float> values;
    bool operator==(const test_chunk &o) const { return tag == o.tag && values == o.values; }
};

inline std::ostream &operator<<(std::ostream &out, const test_chunk &c) {
    out << "{" << c.tag << ":";
    for (float v : c.values) out << " " << v;
    return out << "}";
}

class editor_test : public dialog_test {
protected:
    problem_state p;
    problem_hooks hooks{};
    label_store store{};

    void SetUp() override {
        dialog_test::SetUp();
        use_test_save_under();
        problem_init(p, nullptr);
        hooks = shell_problem_hooks();
        p.hooks = &hooks;
        reset_label_store(store, &p);
    }
    void TearDown() override {
        destroy_label_store(store);
        problem_close_streams(p);
        dialog_test::TearDown();
    }

    void problem(int type, int problem_class = PROBLEM_PLANE, int unit = UNIT_METERS) {
        p.header.type = int16_t(type);
        p.header.problem_class = int16_t(problem_class);
        p.header.length_unit = int16_t(unit);
    }

    // A label entry (not in a table) with the chunks.
    char *label(const char *name, std::initializer_list<test_chunk> chunks = {}) {
        return label_with(name, std::vector<test_chunk>(chunks));
    }

    char *label_with(const char *name, const std::vector<test_chunk> &chunks) {
        char *row = new_label_entry(store, name, 0, LABEL_DEFINED);
        for (const test_chunk &c : chunks)
            prop_write_floats(store, row, c.tag, c.values.data(), int(c.values.size()));
        return row;
    }

    // True when the trace since mark holds the line ("status !Invalid ...").
    static bool saw(std::streamoff mark, const std::string &line) {
        std::vector<std::string> lines = dialog_trace_since(mark);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The label's chunks as floats.
    std::vector<test_chunk> chunks(const char *row) {
        std::vector<test_chunk> out;
        for (const prop_chunk &c : prop_label_chunks(store, row)) {
            test_chunk t{c.tag, std::vector<float>(size_t(c.size > 2 ? (c.size - 2) / 4 : 0))};
            prop_read_floats(store, c, t.values.data(), int(t.values.size()));
            out.push_back(t);
        }
        return out;
    }

    // Compares the screenshot NAME.png (written by a script's shot line in
    // the test's folder) with the reference, or makes it the reference.
    static void check_shot(const std::string &name) {
        namespace fs = std::filesystem;
        fs::path got = fs::path(shot_dir()) / (name + ".png");
        fs::path ref = fs::path(KARVO_SOURCE_DIR) / "tests/editors/ref" / (name + ".png");
        if (std::getenv("KARVO_MAKE_REFERENCES")) {
            fs::create_directories(ref.parent_path());
            fs::copy_file(got, ref, fs::copy_options::overwrite_existing);
            return;
        }
        rgb_image a, b;
        ASSERT_TRUE(read_png(got.string(), a)) << got;
        ASSERT_TRUE(read_png(ref.string(), b)) << ref;
        EXPECT_TRUE(a.width == b.width && a.height == b.height && a.pixels == b.pixels)
            << name << " differs from " << ref << ", see " << got;
    }

    // Where the scripts' shots go: the test's own folder in the build tree.
    static std::string shot_dir() {
        std::string d = dialog_test_file("shots");
        std::filesystem::create_directories(d);
        return d;
    }
    // A script line writing the screen to shot_dir()/NAME.png.
    static std::string shot(const std::string &name) {
        return "shot " + shot_dir() + "/" + name + "\n";
    }
};
