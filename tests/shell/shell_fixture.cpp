#include "shell_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.h"

namespace fs = std::filesystem;

namespace {
// Indexed by problem type, which must therefore lie in 0 to 4; types 2 and 3 share .dht.
const char *const data_extensions[5] = {".des", ".dms", ".dht", ".dht", ".dsa"};
}

void write_preview_model(const std::string &path, bool meshed) {
    // Made by the model fixtures in a program of their own: the model's paged
    // memory is MODELER's form, which SHELL's tests cannot link beside SHELL's.
    run_spec spec;
    spec.argv = {KARVO_MODEL_FIXTURE_TOOL, "preview", path, meshed ? "meshed" : "plain"};
    run_result r = run_program(spec);
    if (r.status != 0) throw std::runtime_error("model not written: " + path + ": " + r.err);
}

std::string write_problem(const std::string &folder, const problem_files_spec &s) {
    std::string ext = data_extensions[s.type];
    fixture_descriptor d;
    d.type = s.type;
    d.precision = s.precision;
    d.model = s.name + ".mod";
    d.data = s.name + ext;
    // The name goes into the descriptor even when write_library is false, which gives a problem
    // whose library file is not written here.
    if (s.library) d.library = "lib" + ext;
    std::string pbm = folder + "/" + s.name + ".pbm";
    fixture_write(pbm, d.bytes());
    // The model's bytes come finished from fixture_model, so the stamp is patched in afterwards at
    // offset 6, the same place it takes in the results file below, behind the six characters of KR
    // 300.
    auto stamped = [&](std::vector<uint8_t> bytes, const std::string &path, long stamp) {
        fixture_bytes b;
        b.b = std::move(bytes);
        b.put_i32_at(6, stamp);
        fixture_write(path, b.b);
    };
    if (s.model) {
        fixture_model m;
        m.labels = {{1, "Body"}, {2, "Ground"}};
        stamped(m.bytes(), folder + "/" + d.model, s.stamp);
    }
    // Body and Ground repeat the model's label names. The stamp is set apart from the model's, so
    // a case can make either file the newer one.
    fixture_data data;
    data.type = s.type;
    data.time_stamp = s.data_stamp;
    if (s.nonlinear_data)
        data.labels[0] = {{"Body", {fixture_curve_chunk(0, {{0, 0, 1, 0, 0}, {1, 1, 1, 0, 0}})}}};
    else
        data.labels[0] = {{"Body", {fixture_float_chunk(0, {1, 1})}}};
    data.labels[1] = {{"Ground", {fixture_float_chunk(100, {0, 0, 0})}}};
    if (s.data) fixture_write(folder + "/" + d.data, data.bytes());
    if (s.library && s.write_library) {
        // The library gets a type and a stamp but no labels.
        fixture_data lib;
        lib.type = s.type;
        lib.time_stamp = s.library_stamp;
        fixture_write(folder + "/" + d.library, lib.bytes());
    }
    // Zero still counts as a stamp; a negative one writes no file. What is written is a bare
    // header: 6 characters, 4 stamp bytes and 34 zeros, 44 bytes in all.
    if (s.results_stamp >= 0) {
        fixture_bytes r;
        r.text("KR 300").i32(s.results_stamp).zeros(34);
        fixture_write(folder + "/" + s.name + ".res", r.b);
    }
    return pbm;
}

std::vector<std::string> shell_package::default_programs() {
    return {"FIELDLIN.OVL", "FIELDHP.OVL", "MAGNITER.OVL", "HEATITER.OVL", "STRFEM.OVL",
            "POSTCALC.OVL", "STRCALC.OVL", "SHOW.OVL",     "STRVIEW.OVL"};
}

shell_package::shell_package(const std::vector<std::string> &programs, const std::string &bin_name)
    : top("karvo-shell") {
    bin = top.path + "/" + bin_name;
    work = top.path + "/work";
    fs::create_directories(bin);
    fs::create_directories(work);
    install("karvo");
    install("SHELL.OVL");
    for (const auto &entry : fs::directory_iterator(KARVO_BIN_DIR)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("screen", 0) == 0 && entry.path().extension() == ".cfg")
            fs::copy_file(entry.path(), bin + "/" + name);
    }
    for (const std::string &p : programs) fs::create_symlink(KARVO_STANDIN, bin + "/" + p);
    trace = top.path + "/trace";
    log = top.path + "/standin.log";
    standin_script = top.path + "/standin";
    events = top.path + "/events";
}

void shell_package::install(const std::string &program) {
    fs::remove(bin + "/" + program);
    fs::copy_file(std::string(KARVO_BIN_DIR) + "/" + program, bin + "/" + program);
}

static std::vector<std::string> package_env(const shell_package &p) {
    return {"KARVO_VIDEO=headless",
            "KARVO_EVENTS=" + p.events,
            "KARVO_TRACE=" + p.trace,
            "KARVO_STANDIN_LOG=" + p.log,
            "KARVO_STANDIN_SCRIPT=" + p.standin_script,
            "KARVO_MACHINE="};
}

run_result shell_package::run_karvo(const std::string &events_text,
                                    const std::vector<std::string> &args,
                                    const std::string &standin) {
    // Both scripts are rewritten on each run, so none is left over from the run before. The trace
    // and the log are not cleared here.
    write_text_file(events, events_text);
    write_text_file(standin_script, standin);
    run_spec spec;
    spec.argv = {bin + "/karvo"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = package_env(*this);
    spec.cwd = work;
    return run_program(spec);
}

run_result shell_package::run_shell(const block_file_spec &block_spec,
                                    const std::string &events_text,
                                    const std::vector<std::string> &args) {
    write_text_file(events, events_text);
    write_text_file(standin_script, "");
    if (!block_file_create(block_file(), block_spec)) throw std::runtime_error("no block file");
    run_spec spec;
    // The descriptor number in the address must equal block_fd below.
    spec.argv = {bin + "/SHELL.OVL", block_address(3, block_spec.offset)};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = package_env(*this);
    spec.cwd = work;
    spec.block_file = block_file();
    spec.block_fd = 3;
    spec.occupied_fds = 3;
    return run_program(spec);
}

block_fields shell_package::block() const {
    block_fields f;
    block_file_read(block_file(), 0, &f);
    return f;
}

std::vector<std::string> shell_package::traced(const std::string &kind) const {
    std::vector<std::string> out;
    std::istringstream in(read_text_file(trace));
    std::string line;
    while (std::getline(in, line)) {
        // "MS PROGRAM KIND TEXT"
        size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
        // A line without two blanks has no kind and is skipped. For "120 SHELL.OVL end 2" the
        // blanks are at 3, 13 and 17, giving kind "end" and the entry "SHELL.OVL 2".
        if (a == std::string::npos || b == std::string::npos) continue;
        std::string k = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
        if (k != kind) continue;
        std::string program = line.substr(a + 1, b - a - 1);
        // A line that ends at its kind gives the program name with a trailing blank.
        out.push_back(program + " " + (c == std::string::npos ? "" : line.substr(c + 1)));
    }
    return out;
}

std::vector<std::string> shell_package::started() const {
    std::vector<std::string> names;
    for (auto &l : read_field_log(log)) names.push_back(l.at("name"));
    return names;
}

// The match is case-sensitive; with no lines the answer is false.
bool any_contains(const std::vector<std::string> &lines, const std::string &part) {
    for (const std::string &l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

block_file_spec first_start() {
    block_file_spec spec;
    spec.action_code = -1;
    spec.handed_over = 0;
    spec.token = BLOCK_TOKEN_NONE;
    return spec;
}
