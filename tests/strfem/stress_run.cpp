// Running the stress programs alone (see stress_run.h).
#include "tests/strfem/stress_run.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tests/support/block_run.h"

namespace stress_run {

using namespace field_fixture;

chunk moduli(float e, float nu) {
    return {50, {e, e, e, nu, nu, nu, e / (2 * (1 + nu))}};
}
chunk moduli(float ex, float ey, float ez, float nxy, float nxz, float nyz, float g) {
    return {50, {ex, ey, ez, nxy, nxz, nyz, g}};
}
chunk expansion(float alpha, float dT) {
    return {60, {alpha, alpha, alpha, dT, 0}};
}
chunk expansion(float ax, float ay, float az, float dT) {
    return {60, {ax, ay, az, dT, 0}};
}
chunk body_force(float fx, float fy, float fxx, float fxy, float fyx, float fyy) {
    return {70, {fx, fy, fxx, fxy, fyx, fyy}};
}
chunk law_x(float c0, float c1, float c2) {
    return {150, {c0, c1, c2}};
}
chunk law_y(float c0, float c1, float c2) {
    return {151, {c0, c1, c2}};
}
chunk surface_force(float fx, float fy) {
    return {160, {fx, fy}};
}
chunk pressure(float p0, float px, float py) {
    return {170, {p0, px, py}};
}
chunk fixed_x(float v) {
    return {220, {v}};
}
chunk fixed_y(float v) {
    return {221, {v}};
}
chunk force(float fx, float fy) {
    return {230, {fx, fy}};
}
chunk spring_x(float k, float u0) {
    return {240, {k, u0}};
}
chunk spring_y(float k, float u0) {
    return {241, {k, u0}};
}

int point_at(const mesh &m, double x, double y) {
    for (size_t i = 0; i < m.points.size(); i++)
        if (std::fabs(m.points[i].x - x) < 1e-9 && std::fabs(m.points[i].y - y) < 1e-9)
            return int(i);
    return -1;
}

namespace {

bool read_bytes(const std::string &path, std::vector<uint8_t> *out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), {});
    return true;
}

}  // namespace

int run_alone(const std::string &dir, const std::string &program, const std::string &problem,
              const std::string &thermal, std::string *message, std::string *err) {
    write_text_file(dir + "/karvo.ini", "[karvo]\nProblem=" + problem + "\n" +
                                            (thermal.empty() ? "" : "Thermal=" + thermal + "\n"));
    block_file_spec spec;
    spec.action_code = 33;
    const std::string block = dir + "/block";
    block_file_create(block, spec);
    run_result r = run_with_block(program, block, 0, 3, headless_env({}), dir);
    block_fields f;
    if (block_file_read(block, 0, &f)) *message = f.message;
    if (err) *err += r.err;
    return r.status;
}

outcome runner::solve(const problem &p, bool strains) {
    outcome o;
    const std::string &d = dir.dir;
    o.model = make_model(p.model);
    problem_files files = write_problem(d, "p", 4, p.problem_class, p.precision, o.model, p.data);
    if (p.plane_strain) {
        std::vector<uint8_t> b;
        read_bytes(files.descriptor, &b);
        b[16] = 1;
        write_file(files.descriptor, b);
    }
    std::remove(files.results.c_str());
    o.status = run_alone(d, KARVO_BIN_DIR "/STRFEM.OVL", "p.pbm", thermal, &o.message, &o.err);
    o.has_results = read_results(files.results, &o.values);
    const size_t np = p.model.m.points.size(), nn = o.model.node_order.size();
    o.u.assign(np, {std::nan(""), std::nan("")});
    if (o.has_results && o.values.size() == 2 * nn)
        for (size_t i = 0; i < nn; i++)
            o.u[size_t(o.model.node_order[i])] = {o.values[2 * i], o.values[2 * i + 1]};
    if (!strains || o.status != 0) return o;
    o.status = run_alone(d, KARVO_BIN_DIR "/STRCALC.OVL", "p.pbm", "", &o.message, &o.err);
    std::vector<uint8_t> b;
    o.strain.assign(np, {std::nan(""), std::nan(""), std::nan("")});
    if (o.status != 0 || !read_bytes(files.results, &b) || b.size() != 44 + 20 * nn) return o;
    for (size_t i = 0; i < nn; i++) {
        float v[5];
        std::memcpy(v, b.data() + 44 + 20 * i, sizeof v);
        o.strain[size_t(o.model.node_order[i])] = {v[2], v[3], v[4]};
    }
    return o;
}

}  // namespace stress_run
