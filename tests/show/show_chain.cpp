#include "show_chain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "show_process.h"

namespace fs = std::filesystem;

// Copying and linking throw when a name is already taken, so bin must start out empty.
show_chain::show_chain() {
    bin = top.path + "/bin";
    work = top.path + "/work";
    fs::create_directories(bin);
    fs::create_directories(work);
    fs::copy_file(std::string(KARVO_BIN_DIR) + "/karvo", bin + "/karvo");
    fs::create_symlink(KARVO_STANDIN, bin + "/SHELL.OVL");
    for (const char *program : {"FIELDLIN.OVL", "FIELDHP.OVL", "HEATITER.OVL", "MAGNITER.OVL",
                                "POSTCALC.OVL", "SHOW.OVL", "karvo-display"})
        fs::create_symlink(std::string(KARVO_BIN_DIR) + "/" + program, bin + "/" + program);
}

fx_files show_chain::problem(const fx_problem &p, const std::string &name) {
    fx_files f = fx_write_problem(p, work, name);
    // The fixture's own results are dropped, so that what SHOW reads must come from the solver in
    // the chain.
    std::remove(f.res.c_str());
    write_text_file(path("karvo.ini"), "[karvo]\nProblem=" + name + ".pbm\n");
    return f;
}

std::string show_chain::example(const std::string &name) {
    std::string from = std::string(KARVO_SOURCE_DIR) + "/examples/" + name;
    // copy_file takes plain files: a subfolder in an example would make it throw.
    for (const auto &entry : fs::directory_iterator(from))
        fs::copy_file(entry.path(), work + "/" + entry.path().filename().string(),
                      fs::copy_options::overwrite_existing);
    write_text_file(path("karvo.ini"), "[karvo]\nProblem=" + name + ".pbm\n");
    return path(name + ".pbm");
}

run_result show_chain::run(const std::string &events, const std::vector<std::string> &env,
                           const std::string &solver) {
    write_text_file(path("events"), events);
    // Slots 0 to 2 hold the programs in the order they have to run: solver, POSTCALC, SHOW.
    write_text_file(
        path("shell.script"),
        "SHELL.OVL 1 action 34; token; slot 0 $DIR/" + solver +
            " $ADDR; "
            "slot 1 $DIR/POSTCALC.OVL $ADDR; slot 2 $DIR/SHOW.OVL $ADDR; handover; exit 3\n"
            "SHELL.OVL 2 exit 0\n");
    run_spec spec;
    spec.argv = {bin + "/karvo"};
    spec.env = {"KARVO_VIDEO=headless", "KARVO_EVENTS=" + path("events"),
                "KARVO_TRACE=" + path("trace.log"), "KARVO_STANDIN_LOG=" + path("standin.log"),
                "KARVO_STANDIN_SCRIPT=" + path("shell.script")};
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    spec.cwd = work;
    return run_program(spec);
}

// A line holds a time, a program, a kind and a text: "12 SHOW.OVL end 0" gives "SHOW.OVL 0" for
// the kind "end", while other kinds give the text alone. Without a trace file the list is empty.
std::vector<std::string> show_chain::trace(const std::string &kind) {
    std::vector<std::string> out;
    std::ifstream in(path("trace.log"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string ms, program, k;
        words >> ms >> program >> k;
        if (k != kind) continue;
        size_t at = line.find(" " + k);
        // The 2 covers the blanks on both sides of the kind; a line that stops at the kind gives
        // an empty text.
        std::string rest = line.size() > at + k.size() + 2 ? line.substr(at + k.size() + 2) : "";
        out.push_back(kind == "end" ? program + " " + rest : rest);
    }
    return out;
}

std::vector<std::string> show_chain::ends() {
    return trace("end");
}

std::vector<double> traced_values(const std::vector<std::string> &lines,
                                  const std::string &symbol) {
    std::vector<double> out;
    for (const std::string &l : lines) {
        if (l.rfind(symbol + " = ", 0) != 0) continue;
        // For "U{-} = 12.5" this skips 4 + 3 characters; stod stops at whatever follows the
        // number.
        out.push_back(std::stod(l.substr(symbol.size() + 3)));
    }
    return out;
}

std::string typed_point(double x, double y) {
    char text[96];
    // Two numbers of at most 13 characters bring the text to 68, well within the buffer.
    std::snprintf(text, sizeof text, "key Tab\ntext \"%.6g\"\nkey Tab\ntext \"%.6g\"\nkey Enter\n",
                  x, y);
    return text;
}

void expect_reference(const std::string &shot, const std::string &name) {
    std::string ref = std::string(SHOW_REFERENCES) + "/" + name + ".png";
    shot_image got, want;
    // Read before it may become the reference, so that an unreadable shot ends the check here.
    ASSERT_TRUE(read_shot(shot, &got)) << shot;
    if (getenv("SHOW_WRITE_REFERENCES")) {
        fs::create_directories(SHOW_REFERENCES);
        fs::copy_file(shot, ref, fs::copy_options::overwrite_existing);
        return;
    }
    ASSERT_TRUE(read_shot(ref, &want)) << ref << " (make it with tests/show/make-references)";
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    // Colours are compared through each image's own palette, so a different order of palette
    // entries makes no difference. The sizes were checked first because one index serves both
    // images.
    long differ = 0;
    for (size_t i = 0; i < got.pixels.size(); i++)
        differ += got.palette[got.pixels[i]] != want.palette[want.pixels[i]];
    EXPECT_EQ(differ, 0) << name << ": pixels differ from the reference";
}

int run_chain_program(const std::string &program, const std::string &dir) {
    std::string block = dir + "/block";
    block_file_spec spec;
    spec.action_code = 33;
    EXPECT_TRUE(block_file_create(block, spec));
    run_result r = run_with_block(std::string(KARVO_BIN_DIR) + "/" + program, block, 0, 3,
                                  {"KARVO_VIDEO=headless", "KARVO_EVENTS="}, dir);
    block_fields fields;
    if (r.status != 0 && block_file_read(block, 0, &fields))
        ADD_FAILURE() << program << ": " << r.status << " " << fields.message << r.err;
    return r.status;
}
