// The problem description dialog on SHELL's current problem: the type list
// and the data file's extension, the library emptied, Formulation shown only
// for plane stress analysis, the file fields' validation, Cancel.
#include <filesystem>

#include "editor_fixture.h"
#include "shell/problem_dialog.h"
#include "shell/shell_state.h"

namespace fs = std::filesystem;

namespace {

// Works on the shell's own problem, which outlives a single test, so SetUp initialises it again
// and TearDown closes its streams before the folder is removed.
class problem_dialog_test : public editor_test {
protected:
    std::string dir;
    void SetUp() override {
        editor_test::SetUp();
        dir = dialog_test_file("problem-dialog");
        fs::remove_all(dir);
        fs::create_directories(dir);
        problem_init(shell().problem, &hooks);
    }
    void TearDown() override {
        problem_close_streams(shell().problem);
        fs::remove_all(dir);
        editor_test::TearDown();
    }
    // Sets the type, the names and the changed flag, and returns a reference to the shell's one
    // problem. Class, flags, precision and times keep what an earlier dialog left in them, so a
    // test that depends on those has to set them itself.
    problem_state &current(int type, const char *data, const char *library) {
        problem_state &q = shell().problem;
        q.header.type = int16_t(type);
        q.path = dir + "/cable.pbm";
        q.model_name = dir + "/coax.mod";
        q.data_name = dir + "/" + data;
        // An empty library name has to stay empty, since that means no library; with the folder
        // put in front it would name one.
        q.library_name = library[0] ? dir + "/" + library : "";
        q.changed = 0;
        return q;
    }
    std::string in_dir(const char *name) { return name[0] ? dir + "/" + name : ""; }
};

}  // namespace

TEST_F(problem_dialog_test, the_type_changes_the_data_extension_and_empties_the_library) {
    // Types 0 to 3 are electrostatics, magnetostatics, heat statics and heat dynamics, and Down
    // moves to the next. The data file's extension is replaced only if it was the old type's own:
    // cable.des becomes cable.dms, cable.dat stays. Heat statics and dynamics share .dht, so there
    // the library survives as well.
    struct row {
        const char *what;
        int type;
        const char *data, *library;
        const char *script;
        int type_after;
        const char *data_after, *library_after;
        // Expected to be 1 where OK confirmed a real difference, and 0 after Cancel or an OK that
        // altered nothing.
        int changed;
    } rows[] = {
        {"electrostatics to magnetostatics", 0, "cable.des", "lib.des", "key Down\nkey Enter\n", 1,
         "cable.dms", "", 1},
        {"heat statics to dynamics keeps both", 2, "slab.dht", "lib.dht", "key Down\nkey Enter\n",
         3, "slab.dht", "lib.dht", 1},
        {"a foreign extension is kept", 0, "cable.dat", "lib.des", "key Down\nkey Enter\n", 1,
         "cable.dat", "", 1},
        {"Cancel changes nothing", 0, "cable.des", "lib.des", "key Down\nkey Esc\n", 0, "cable.des",
         "lib.des", 0},
        {"OK without a change changes nothing", 0, "cable.des", "", "key Enter\n", 0, "cable.des",
         "", 0},
        {"an empty Geometry field cannot be confirmed", 0, "cable.des", "",
         "key Alt-g\nkey Del\nkey Enter\nkey Esc\n", 0, "cable.des", "", 0},
        {"an empty library means none", 0, "cable.des", "lib.des",
         "key Alt-l\nkey Del\nkey Enter\n", 0, "cable.des", "", 1},
        {"a name without extension gets the type's", 1, "cable.dms", "",
         "key Alt-l\ntext \"shared\"\nkey Enter\n", 1, "cable.dms", "shared.dms", 1},
    };
    for (const row &r : rows) {
        // Names, type and flag are set afresh for each row, so these rows do not build on each
        // other as far as those fields go.
        problem_state &q = current(r.type, r.data, r.library);
        std::streamoff mark = dialog_trace_mark();
        script(r.script);
        problem_description_dialog(0);
        EXPECT_EQ(q.header.type, r.type_after) << r.what;
        EXPECT_EQ(q.data_name, in_dir(r.data_after)) << r.what;
        EXPECT_EQ(q.library_name, in_dir(r.library_after)) << r.what;
        // No row may alter the model name, including the one that empties the Geometry field,
        // because that dialog can then only be left with Esc.
        EXPECT_EQ(q.model_name, dir + "/coax.mod") << r.what;
        EXPECT_EQ(q.changed, r.changed) << r.what;
        // Selects the row by a part of its description, so those words have to stay in it.
        if (std::string(r.what).find("empty Geometry") != std::string::npos) {
            std::vector<std::string> lines = dialog_trace_since(mark);
            EXPECT_NE(
                std::find(lines.begin(), lines.end(), "status !The filename or path is not valid"),
                lines.end());
        }
    }
}

TEST_F(problem_dialog_test, class_formulation_and_precision) {
    problem_state &q = current(PROBLEM_STRESS, "frame.dsa", "");
    // Plane stress analysis shows Formulation: plane strain, high precision.
    script(shot("problem-stress") + "key Alt-n\nkey Alt-h\nkey Enter\n");
    problem_description_dialog(0);
    EXPECT_TRUE(q.header.flags & PROBLEM_PLANE_STRAIN);
    EXPECT_EQ(q.header.precision, PRECISION_HIGH);
    check_shot("problem-stress");
    // RZ hides it.
    script("key Alt-r\n" + shot("problem-stress-rz") + "key Enter\n");
    problem_description_dialog(0);
    EXPECT_EQ(q.header.problem_class, PROBLEM_AXISYMMETRIC);
    check_shot("problem-stress-rz");
    // Heat transfer dynamics: Time Params.
    problem_state &h = current(PROBLEM_HEAT_DYNAMICS, "slab.dht", "");
    h.header.problem_class = PROBLEM_PLANE;
    // The first Enter closes the time parameters and returns to the problem dialog, so the picture
    // shows it with the new step; the last Enter confirms the whole.
    script("key Alt-t\ntext \"0.5\"\nkey Enter\n" + shot("problem-heat-dynamics") +
           "key Alt-p\nkey Enter\n");
    problem_description_dialog(0);
    EXPECT_FLOAT_EQ(h.times.calc_step, 0.5f);
    EXPECT_EQ(h.changed, 1);
    check_shot("problem-heat-dynamics");
}

// Names in Cyrillic (UTF-8 on disk) show in the package's characters in the
// title and the file fields; OK without an edit keeps every stored byte, also
// after the fields were entered and left; a name typed in Cyrillic is stored
// in UTF-8.
TEST_F(problem_dialog_test, cyrillic_names_show_as_letters_and_stay_whole) {
    const std::string task = "\u0417\u0430\u0434\u0430\u0447\u0430";  // Задача
    const std::string trial = "\u041E\u043F\u044B\u0442";             // Опыт
    // The script is a std::string here because one row joins it with the result of shot().
    struct row {
        const char *what;
        std::string script;
        std::string data_after;
        int changed;
    } rows[] = {
        {"OK at once", shot("problem-cyrillic") + "key Enter\n", task + ".des", 0},
        {"fields entered and left", "key Alt-g\nkey Alt-d\nkey Tab\nkey Enter\n", task + ".des", 0},
        {"a name typed", "key Alt-d\ntext \"" + trial + "\"\nkey Enter\n", trial + ".des", 1},
    };
    for (const row &r : rows) {
        problem_state &q = current(PROBLEM_ELECTROSTATICS, (task + ".des").c_str(), "");
        // These assignments must follow current(), which sets the path and model name to its own
        // ASCII ones.
        q.path = dir + "/" + task + ".pbm";
        q.model_name = dir + "/" + task + ".mod";
        script(r.script);
        problem_description_dialog(0);
        EXPECT_EQ(q.model_name, dir + "/" + task + ".mod") << r.what;
        // Compares bytes, so a name that went through the dialog's character set and back has to
        // return as the same UTF-8. The typed name also gets the folder and the .des extension.
        EXPECT_EQ(q.data_name, dir + "/" + r.data_after) << r.what;
        EXPECT_EQ(q.changed, r.changed) << r.what;
    }
    // One check after the loop is enough, since only the first row takes the picture.
    check_shot("problem-cyrillic");
}
