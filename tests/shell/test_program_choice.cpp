// Which program each problem gets, the command slot text, the report of the
// last exit code, and the file checks of Solve and Analyze.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "platform/monitor_block.h"
#include "shell/program_choice.h"

namespace {

problem_descriptor_header header_of(int type, int precision, bool nonlinear) {
    problem_descriptor_header h = problem_header_default();
    h.type = int16_t(type);
    h.precision = int16_t(precision);
    h.flags = nonlinear ? PROBLEM_NONLINEAR : 0;
    return h;
}

}  // namespace

TEST(ProgramChoice, ProgramsByTypeNonlinearityAndPrecision) {
    struct row {
        int type, precision;
        bool nonlinear;
        const char *solver, *calculator, *viewer;
    } rows[] = {
        {PROBLEM_ELECTROSTATICS, PRECISION_DRAFT, false, "FIELDLIN.OVL", "POSTCALC.OVL",
         "SHOW.OVL"},
        {PROBLEM_ELECTROSTATICS, PRECISION_NORMAL, false, "FIELDLIN.OVL", "POSTCALC.OVL",
         "SHOW.OVL"},
        {PROBLEM_ELECTROSTATICS, PRECISION_HIGH, false, "FIELDHP.OVL", "POSTCALC.OVL", "SHOW.OVL"},
        // Electrostatics has no nonlinear solver; the flag cannot be set there.
        {PROBLEM_ELECTROSTATICS, PRECISION_HIGH, true, "FIELDHP.OVL", "POSTCALC.OVL", "SHOW.OVL"},
        {PROBLEM_MAGNETOSTATICS, PRECISION_NORMAL, false, "FIELDLIN.OVL", "POSTCALC.OVL",
         "SHOW.OVL"},
        {PROBLEM_MAGNETOSTATICS, PRECISION_HIGH, false, "FIELDHP.OVL", "POSTCALC.OVL", "SHOW.OVL"},
        {PROBLEM_MAGNETOSTATICS, PRECISION_HIGH, true, "MAGNITER.OVL", "POSTCALC.OVL", "SHOW.OVL"},
        {PROBLEM_MAGNETOSTATICS, PRECISION_DRAFT, true, "MAGNITER.OVL", "POSTCALC.OVL", "SHOW.OVL"},
        {PROBLEM_HEAT_STATICS, PRECISION_HIGH, false, "FIELDHP.OVL", "POSTCALC.OVL", "SHOW.OVL"},
        {PROBLEM_HEAT_STATICS, PRECISION_HIGH, true, "HEATITER.OVL", "POSTCALC.OVL", "SHOW.OVL"},
        {PROBLEM_HEAT_DYNAMICS, PRECISION_NORMAL, false, "HEATTIME.OVL", "HEATCALC.OVL",
         "HEATVIEW.OVL"},
        {PROBLEM_HEAT_DYNAMICS, PRECISION_HIGH, true, "HEATTIME.OVL", "HEATCALC.OVL",
         "HEATVIEW.OVL"},
        {PROBLEM_STRESS, PRECISION_HIGH, false, "STRFEM.OVL", "STRCALC.OVL", "STRVIEW.OVL"},
        {PROBLEM_STRESS, PRECISION_DRAFT, false, "STRFEM.OVL", "STRCALC.OVL", "STRVIEW.OVL"},
    };
    for (const row &r : rows) {
        problem_descriptor_header h = header_of(r.type, r.precision, r.nonlinear);
        std::string what = std::to_string(r.type) + "/" + std::to_string(r.precision) + "/" +
                           std::to_string(r.nonlinear);
        EXPECT_STREQ(solver_overlay_name(h), r.solver) << what;
        EXPECT_STREQ(derivative_overlay_name(h), r.calculator) << what;
        EXPECT_STREQ(postprocessor_overlay_name(h), r.viewer) << what;
    }
}

TEST(ProgramChoice, CommandsFitTheirSlotOrAreRefused) {
    const char *address = "#0003:0000";
    std::string out = "unchanged";
    // 56 characters of directory are the most a 12-character program name
    // leaves: path, '/', name, blank, address = 80.
    std::string dir56 = "/" + std::string(55, 'd');
    ASSERT_TRUE(command_slot_text(dir56, "FIELDLIN.OVL", address, out));
    EXPECT_EQ(out, dir56 + "/FIELDLIN.OVL #0003:0000");
    EXPECT_EQ(out.size(), 80u);
    EXPECT_EQ(longest_program_dir("FIELDLIN.OVL"), 56);
    out = "unchanged";
    EXPECT_FALSE(command_slot_text(dir56 + "d", "FIELDLIN.OVL", address, out));
    EXPECT_EQ(out, "unchanged");
    // A shorter name leaves more room.
    EXPECT_TRUE(command_slot_text(dir56 + "dddd", "SHOW.OVL", address, out));
    // Blanks in the directory are kept; the root joins without a double '/'.
    ASSERT_TRUE(command_slot_text("/opt/my karvo", "SHOW.OVL", address, out));
    EXPECT_EQ(out, "/opt/my karvo/SHOW.OVL #0003:0000");
    EXPECT_EQ(monitor_slot_split(out), int(out.find(" #")));
    ASSERT_TRUE(command_slot_text("/", "SHOW.OVL", address, out));
    EXPECT_EQ(out, "/SHOW.OVL #0003:0000");
}

namespace {

// A block of this process's own making.
struct own_block {
    monitor_block b;
    own_block() { EXPECT_TRUE(monitor_block_create(&b)); }
    ~own_block() { monitor_block_release(&b); }
    // The slots as MONITOR leaves them after a program failed: the failed one
    // cut to its path, the ones after it whole.
    void failed(int code, int failed_slot, const std::string &dir) {
        monitor_block_set(&b, BLOCK_LAST_EXIT_CODE, code);
        const char *names[3] = {"FIELDLIN.OVL", "POSTCALC.OVL", "SHOW.OVL"};
        for (int i = 0; i < 3; i++) {
            if (i < failed_slot) {
                monitor_block_cut_slot(&b, i, 0);
                continue;
            }
            std::string text = dir + "/" + names[i] + " " + b.address;
            monitor_block_set_slot(&b, i, text);
            if (i == failed_slot) monitor_block_cut_slot(&b, i, int(text.rfind(' ')));
        }
    }
};

}  // namespace

TEST(ExitCodeReport, TheTextOfEveryCode) {
    struct row {
        int code;
        int failed_slot;
        const char *text;
    } rows[] = {
        {0, 0, ""},
        // Code 1 of a solver or a calculator: Esc in its progress window.
        {1, 0, "$Solving process cancelled"},
        {1, 1, "$Solving process cancelled"},
        {1, 2, ""},
        {3, 0, "!Out of memory"},
        {4, 1, "!I/O error"},
        {6, 0, "!FIELDLIN.OVL - initialization error"},
        {8, 2, "!File SHOW.OVL corrupted"},
        {129, 0, "!Run-time error M6101 in FIELDLIN.OVL"},
        {139, 1, "!Run-time error M6111 in POSTCALC.OVL"},
        {5, 0, "!Run-time error 5 in FIELDLIN.OVL"},
        {140, 0, "!Run-time error 140 in FIELDLIN.OVL"},
        {258, 0, "!Overlay file /opt/my karvo/FIELDLIN.OVL not found"},
        {264, 2, "!File /opt/my karvo/SHOW.OVL corrupted"},
        {268, 0, "!Out of memory"},
        {256 + 13, 1, "!Run-time error 269 in /opt/my karvo/POSTCALC.OVL"},
        // A program ended by a signal (512 + 11).
        {523, 0, "!Run-time error 523 in /opt/my karvo/FIELDLIN.OVL"},
    };
    for (const row &r : rows) {
        own_block o;
        o.failed(r.code, r.failed_slot, "/opt/my karvo");
        EXPECT_EQ(exit_code_report_text(&o.b), r.text) << r.code;
    }
}

TEST(ExitCodeReport, NamesTheFirstSlotThatIsNotEmpty) {
    own_block o;
    monitor_block_set(&o.b, BLOCK_LAST_EXIT_CODE, 6);
    // All empty: slot 2 is named, empty.
    EXPECT_EQ(exit_code_report_text(&o.b), "! - initialization error");
    // A slot not run yet keeps its blank and address: both go.
    std::string text = std::string("/a b/STRVIEW.OVL ") + o.b.address;
    monitor_block_set_slot(&o.b, 2, text);
    EXPECT_EQ(reported_program_name(&o.b, true), "/a b/STRVIEW.OVL");
    EXPECT_EQ(reported_program_name(&o.b, false), "STRVIEW.OVL");
    // A path whose last blank is followed by no address is kept whole.
    monitor_block_set_slot(&o.b, 1, "/a b/c d/FIELDLIN.OVL");
    EXPECT_EQ(reported_program_name(&o.b, true), "/a b/c d/FIELDLIN.OVL");
}

TEST(ExitCodeReport, AMessageIsShownAsTextNeverAsAFormat) {
    own_block o;
    monitor_block_set(&o.b, BLOCK_LAST_EXIT_CODE, 2);
    monitor_block_write_message(&o.b, "Model file %s has invalid format");
    EXPECT_EQ(exit_code_report_text(&o.b), "!Model file %s has invalid format");
    // An unterminated message is read to the block's end and no further.
    std::memset(o.b.bytes + BLOCK_MESSAGE, 'x', MONITOR_BLOCK_SIZE - BLOCK_MESSAGE);
    EXPECT_EQ(exit_code_report_text(&o.b), "!" + std::string(BLOCK_MESSAGE_MAX, 'x'));
}

namespace {

// The problem files of the check cases, in a scratch folder.
struct files_case {
    fixture_dir dir;
    fixture_hooks hooks;
    problem_state p;
    files_case() {
        problem_init(p, &hooks.hooks);
        p.path = dir.file("coax.pbm");
        p.model_name = dir.file("coax.mod");
        p.data_name = dir.file("coax.des");
    }
    ~files_case() { problem_close_streams(p); }
    void write_stamped(const std::string &path, size_t size, long stamp,
                       const std::string &signature = "") {
        fixture_bytes b;
        b.zeros(size);
        for (size_t i = 0; i < signature.size() && i < size; i++) b.b[i] = uint8_t(signature[i]);
        if (size >= 10) b.put_i32_at(6, stamp);
        fixture_write(path, b.b);
    }
    void model(long stamp) { write_stamped(p.model_name, 64, stamp); }
    void data(long stamp) { write_stamped(p.data_name, 34, stamp); }
    void library(long stamp) {
        p.library_name = dir.file("parts.des");
        write_stamped(p.library_name, 34, stamp);
    }
    void results(long stamp, size_t size = 44, const std::string &signature = "KR 300") {
        write_stamped(dir.file("coax.res"), size, stamp, signature);
    }
    int state(std::string &reason) {
        problem_close_streams(p);
        return analyze_results_state(p, reason);
    }
};

}  // namespace

TEST(SolveChecks, EachMissingFileIsNamed) {
    files_case c;
    EXPECT_EQ(check_problem_files(c.p), -1);
    EXPECT_EQ(c.hooks.last(), "!Problem geometry file " + c.p.model_name + " not found");
    c.model(1);
    EXPECT_EQ(check_problem_files(c.p), -1);
    EXPECT_EQ(c.hooks.last(), "!Data file " + c.p.data_name + " not found");
    c.data(1);
    EXPECT_EQ(check_problem_files(c.p), 0);
    c.p.library_name = c.dir.file("parts.des");
    EXPECT_EQ(check_problem_files(c.p), -1);
    EXPECT_EQ(c.hooks.last(), "!Data file " + c.p.library_name + " not found");
    // A file held open counts as there.
    c.library(1);
    c.p.library_stream = xfopen(c.p.library_name.c_str(), "rb");
    std::remove(c.p.library_name.c_str());
    EXPECT_EQ(check_problem_files(c.p), 0);
}

TEST(AnalyzeChecks, WhyTheResultsAreNotShownAsTheyAre) {
    files_case c;
    std::string reason;
    // A change by the user needs no file at all.
    c.p.changed = 1;
    EXPECT_EQ(c.state(reason), 1);
    EXPECT_EQ(reason, "The problem has changed");
    EXPECT_TRUE(c.hooks.messages.empty());
    // A change by the scan alone does not count.
    c.p.changed = -1;
    EXPECT_EQ(c.state(reason), 1);
    EXPECT_EQ(reason, "The problem has not been solved yet");
    // Results that are not whole: too short for the header, or (after a crash
    // of the machine) empty or zero-filled, or of a newer version.
    const struct {
        size_t size;
        std::string signature;
    } torn[] = {{43, "KR 300"}, {0, ""}, {44, ""}, {4000, ""}, {44, "KR 301"}, {44, "KM 300"}};
    for (const auto &t : torn) {
        c.results(0x7FFFFFFF, t.size, t.signature);
        EXPECT_EQ(c.state(reason), 1) << t.size << " " << t.signature;
        EXPECT_EQ(reason, "The problem has not been solved yet") << t.size << " " << t.signature;
    }

    c.results(100);
    EXPECT_EQ(c.state(reason), -1);
    EXPECT_EQ(c.hooks.last(), "!Problem geometry file " + c.p.model_name + " not found");
    c.model(101);
    EXPECT_EQ(c.state(reason), 1);
    EXPECT_EQ(reason, "The model file has changed");
    c.model(100);  // equal stamps: not older
    EXPECT_EQ(c.state(reason), -1);
    EXPECT_EQ(c.hooks.last(), "!Data file " + c.p.data_name + " not found");
    c.data(99);
    EXPECT_EQ(c.state(reason), 0);
    EXPECT_EQ(reason, "");
    c.library(101);
    EXPECT_EQ(c.state(reason), 1);
    EXPECT_EQ(reason, "The problem data have changed");
    c.library(50);
    EXPECT_EQ(c.state(reason), 0);
    std::remove(c.p.library_name.c_str());
    EXPECT_EQ(c.state(reason), -1);
    EXPECT_EQ(c.hooks.last(), "!Data file " + c.p.library_name + " not found");

    // Time stamps compare as signed 32-bit numbers.
    c.library(50);
    c.model(-5);
    c.results(0x7FFFFFFF);
    EXPECT_EQ(c.state(reason), 0);
    c.results(-10);
    EXPECT_EQ(c.state(reason), 1);
    EXPECT_EQ(reason, "The model file has changed");

    // Fresh results of a descriptor that names no model: refused, and the
    // message says the name is empty.
    c.results(0x7FFFFFFF);
    c.p.model_name.clear();
    EXPECT_EQ(c.state(reason), -1);
    EXPECT_EQ(c.hooks.last(), "!Problem geometry file (empty name) not found");
}
