// Running the field solvers alone (see field_run.h).
#include "tests/fieldlin/field_run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/block_run.h"

namespace field_run {

// Runs one solver program on a fixture problem in a temporary folder and gathers what it left
// behind. The runner makes the folder and normally removes it at the end; solve writes the problem
// and a block file there, starts the program, then reads the message and results back and spreads
// the node values over the mesh points. inclusion_box builds a ready problem to pass to solve.
const char *program_path(program which) {
    switch (which) {
        case FIELDLIN:
            return KARVO_BIN_DIR "/FIELDLIN.OVL";
        case FIELDHP:
            return KARVO_BIN_DIR "/FIELDHP.OVL";
        case HEATITER:
            return KARVO_BIN_DIR "/HEATITER.OVL";
        case MAGNITER:
            return KARVO_BIN_DIR "/MAGNITER.OVL";
    }
    return "";
}

runner::runner() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/karvo-field-XXXXXX";
    // mkdtemp replaces the X's in the string's own buffer, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    write_text_file(dir + "/karvo.ini", "[karvo]\nProblem=p.pbm\n");
}

runner::~runner() {
    if (std::getenv("KARVO_KEEP_TEST_DIR")) {
        std::fprintf(stderr, "kept %s\n", dir.c_str());
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

outcome runner::solve(program which, const problem &p, const std::vector<std::string> &env,
                      bool keep_old_results) {
    outcome o;
    o.dir = dir;
    o.model = field_fixture::make_model(p.model);
    field_fixture::problem_files files = field_fixture::write_problem(
        dir, "p", p.type, p.problem_class, p.precision, o.model, p.data);
    // Solves in one folder share file names, so without this a run that fails early would be
    // credited with the previous results.
    if (!keep_old_results) std::remove(files.results.c_str());
    block_file_spec spec;
    spec.action_code = 33;
    std::string block = dir + "/block";
    block_file_create(block, spec);
    run_result r = run_with_block(program_path(which), block, 0, 3, headless_env(env), dir);
    o.status = r.status;
    o.err = r.err;
    block_fields f;
    if (block_file_read(block, 0, &f)) o.message = f.message;
    o.has_results = field_fixture::read_results(files.results, &o.values);
    // Points stay NaN when there are no results or their count differs from the node order.
    o.at_point.assign(p.model.m.points.size(), std::nan(""));
    if (o.has_results && o.values.size() == o.model.node_order.size())
        for (size_t i = 0; i < o.values.size(); i++)
            o.at_point[size_t(o.model.node_order[i])] = o.values[i];
    return o;
}

problem inclusion_box(int nx, int ny) {
    using namespace field_fixture;
    problem p;
    // Cells are sorted by their centre. With 8 cells a side the inclusion fits exactly, as centres
    // 0.3125 and 0.4375 lie either side of 0.375; with 4, centres 0.375 and 0.625 fail the strict
    // tests and region 4 gets no cells.
    p.model.m = rectangle_mesh(0, 1, nx, 0, 1, ny, [](double x, double y) {
        if (x > 0.375 && x < 0.625 && y > 0.375 && y < 0.625) return 4;
        if (x < 0.375) return 0;
        if (x > 0.625) return 1;
        return y < 0.5 ? 2 : 3;
    });
    p.model.region_label = {0, 0, 0, 0, 1};
    p.model.labels = {"Air", "Inclusion", "Left", "Right"};
    p.model.edge_label = [](point a, point b, int, int) {
        if (a.x == 0 && b.x == 0) return 2;
        if (a.x == 1 && b.x == 1) return 3;
        return -1;
    };
    const float e0 = 8.854e-12f;
    p.data.blocks = {{"Air", {material(e0)}}, {"Inclusion", {material(4 * e0)}}};
    p.data.edges = {{"Left", {law(0)}}, {"Right", {law(100)}}};
    return p;
}

}  // namespace field_run
