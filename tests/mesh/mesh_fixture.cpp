// The fixture builder: see mesh_fixture.h.
#include "tests/mesh/mesh_fixture.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "lib/error.h"
#include "lib/pool.h"
#include "model/discretise.h"
#include "model/geometry.h"
#include "model/mesh_check.h"
#include "model/mesher.h"
#include "model/model_file.h"
#include "model/removal.h"
#include "model/spacing.h"
#include "model/topology.h"
#include "problem/chunk.h"
#include "problem/descriptor.h"

namespace {

// Builds a model from a line-based text, meshes its blocks and writes it out, either as the
// program's own files or as Gmsh geometry and mesh files. The text is read in two passes. The
// first collects the problem settings and fixes the window; the second inserts vertices and edges,
// labels blocks and gathers data lines in text order, so a line can refer only to what stands
// above it. Meshing follows the last line. Both writers then work on the same fixture_model, while
// the gathered data lines travel in fixture_problem.
struct chunk_name {
    const char *name;
    uint8_t id;
};

// A chunk missing from this table can still be given by number in a data line. Either way
// chunk_spec_of decides whether it fits the kind of label.
const chunk_name chunk_names[] = {
    {"material", CHUNK_MATERIAL},
    {"source", CHUNK_SOURCE},
    {"specific_heat", CHUNK_SPECIFIC_HEAT},
    {"coercive_force", CHUNK_COERCIVE_FORCE},
    {"elastic", CHUNK_ELASTIC},
    {"expansion", CHUNK_EXPANSION},
    {"body_force", CHUNK_BODY_FORCE},
    {"allowable", CHUNK_ALLOWABLE},
    {"edge_value", CHUNK_EDGE_VALUE},
    {"surface_source", CHUNK_SURFACE_SOURCE},
    {"convection", CHUNK_CONVECTION},
    {"no_data", CHUNK_NO_DATA},
    {"displacement_1", CHUNK_DISPLACEMENT_1},
    {"displacement_2", CHUNK_DISPLACEMENT_2},
    {"surface_force", CHUNK_SURFACE_FORCE},
    {"pressure", CHUNK_PRESSURE},
    {"vertex_value", CHUNK_VERTEX_VALUE},
    {"point_source", CHUNK_POINT_SOURCE},
    {"fixed_1", CHUNK_FIXED_1},
    {"fixed_2", CHUNK_FIXED_2},
    {"force", CHUNK_FORCE},
    {"support_1", CHUNK_SUPPORT_1},
    {"support_2", CHUNK_SUPPORT_2},
};

struct word_table {
    const char *word;
    int16_t value;
};

const word_table problem_types[] = {{"electrostatics", PROBLEM_ELECTROSTATICS},
                                    {"magnetostatics", PROBLEM_MAGNETOSTATICS},
                                    {"heat", PROBLEM_HEAT_STATICS},
                                    {"stress", PROBLEM_STRESS}};
// The hundreds tell which setting a word belongs to: 100 for the problem class, 200 for the
// precision, 300 for the unit. So "mm" gives 300 + UNIT_MILLIMETERS, and the caller subtracts 300
// to get the unit. A code of 100 or more would spill into the next group. The callers pass the
// table lengths as plain numbers, which have to follow a change of the tables.
const word_table problem_words[] = {
    {"plane", 100 + PROBLEM_PLANE},   {"axisymmetric", 100 + PROBLEM_AXISYMMETRIC},
    {"draft", 200 + PRECISION_DRAFT}, {"normal", 200 + PRECISION_NORMAL},
    {"high", 200 + PRECISION_HIGH},   {"m", 300 + UNIT_METERS},
    {"mm", 300 + UNIT_MILLIMETERS},   {"cm", 300 + UNIT_CENTIMETERS},
    {"km", 300 + UNIT_KILOMETERS}};
const word_table kind_words[] = {
    {"block", KIND_BLOCK}, {"edge", KIND_EDGE}, {"vertex", KIND_VERTEX}};

// The -1 for an unknown word works only as long as no table holds a negative value.
int find_word(const word_table *t, size_t n, const std::string &w) {
    for (size_t i = 0; i < n; i++)
        if (w == t[i].word) return t[i].value;
    return -1;
}

// The texts are kept so that write_fixture_files can quote the last one when the model file fails.
void fixture_status(void *ctx, const char *text) {
    static_cast<fixture_model *>(ctx)->messages.push_back(text);
}

// Text from the first '#' on is dropped, so a name cannot contain that character. Without a '#',
// find returns npos and substr keeps the whole line. A blank or comment line gives an empty list,
// which still holds its place so that line numbers stay right.
std::vector<std::string> split_words(const std::string &line) {
    std::vector<std::string> w;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

void extend_box(double lo[2], double hi[2], double x, double y) {
    lo[0] = std::fmin(lo[0], x), lo[1] = std::fmin(lo[1], y);
    hi[0] = std::fmax(hi[0], x), hi[1] = std::fmax(hi[1], y);
}

// Extends the box by points along the arc that runs counter-clockwise (for a
// positive angle) through angle radians from a to b. The centre lies on the
// chord's perpendicular bisector, (chord / 2) / tan(angle / 2) to the left.
void extend_box_by_arc(double lo[2], double hi[2], std::pair<double, double> a,
                       std::pair<double, double> b, double angle) {
    double dx = b.first - a.first, dy = b.second - a.second;
    double chord = std::hypot(dx, dy);
    // Equal end points or an angle near zero or a full turn give no usable centre. The end points
    // are already in the box from their vertex lines.
    if (chord == 0 || std::fabs(std::sin(angle / 2)) < 1e-12) return;
    // For a quarter turn from (1, 0) to (0, 1) the tangent is 1 and the offset 0.5, which puts the
    // centre at (0.5 - 0.5, 0.5 - 0.5) = (0, 0). For a half turn the offset is practically 0 and
    // the centre is the middle of the chord.
    double offset = 0.5 / std::tan(angle / 2);  // times the chord, along the left normal
    double cx = 0.5 * (a.first + b.first) - dy * offset;
    double cy = 0.5 * (a.second + b.second) + dx * offset;
    double r = std::hypot(a.first - cx, a.second - cy);
    double start = std::atan2(a.second - cy, a.first - cx);
    const int steps = 64;
    // Sampling can miss the true extreme slightly. On a half circle the steps are about 2.8
    // degrees, so the miss is at most about 0.0003 of the radius, far below the margin added to
    // the window.
    for (int i = 1; i < steps; i++) {
        double t = start + angle * i / steps;
        extend_box(lo, hi, cx + r * std::cos(t), cy + r * std::sin(t));
    }
}

bool parse_number(const std::string &s, double *v) {
    char *end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    // The whole word has to be a finite number: "12mm", an empty word, "inf" and "nan" are
    // refused. The output is assigned even then, so callers use it only after a true result.
    return end && *end == 0 && !s.empty() && std::isfinite(*v);
}

// Gives every new edge that lies along the requested edge (straight from a to
// b, or the arc about c) the label.
void label_new_edges(model_state *m, const std::set<int32_t> &before, int16_t label, int32_t a,
                     int32_t b, double angle) {
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
        // Edges that existed before the request keep their label.
        if (before.count(e)) continue;
        editor_edge *r = model_edge(m, e);
        const editor_vertex *p = model_vertex(m, r->half[1].vertex),
                            *q = model_vertex(m, r->half[0].vertex);
        const editor_vertex *va = model_vertex(m, a), *vb = model_vertex(m, b);
        double mx = 0.5 * (p->x + q->x), my = 0.5 * (p->y + q->y);
        bool along;
        if (angle == 0) {
            double dx = static_cast<double>(vb->x) - va->x, dy = static_cast<double>(vb->y) - va->y;
            // The cross product is the midpoint's distance from the line through a and b times the
            // length of a-b. Comparing it with the squared length makes the tolerance relative:
            // for an edge 100 long the midpoint may lie 0.01 off the line.
            double cross = (mx - va->x) * dy - (my - va->y) * dx;
            along = r->radius == 0 && std::fabs(cross) <= 1e-4 * (dx * dx + dy * dy);
        } else {
            // For an arc, being curved is the whole test: each new edge with a radius takes the
            // label.
            along = r->radius != 0;
        }
        if (along) r->label = label;
    }
}

std::string fail(int line, const std::string &what) {
    return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

fixture_model::fixture_model() {
    model_init(&m);
    // The hook context is this object's address, so the fixture has to stay where it was
    // constructed for as long as the model may report to it.
    m.hooks.ctx = this;
    m.hooks.status = fixture_status;
    m.hooks.remove_block_mesh = remove_block_mesh_hook;
}

fixture_model::~fixture_model() {
    model_free(&m);
}

// An unreadable file and an empty one both give "". Binary mode keeps line ends as they are; a
// carriage return does no harm in build_fixture, since split_words treats it as white space.
std::string fixture_read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns "" on success, or a message that names the line for a mistake in the text. A block that
// fails to mesh is not reported this way: its code goes to p->mesh_error and the result stays "".
// After a failure the model and p keep what was read up to then.
std::string build_fixture(const std::string &text, fixture_model *fm, fixture_problem *p) {
    model_state *m = &fm->m;
    std::vector<std::vector<std::string>> lines;
    {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(split_words(line));
    }
    // First pass: the problem and the window, so that the attraction radius is
    // known before the first vertex.
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    std::map<std::string, std::pair<double, double>> corners;  // vertex name -> position
    bool window_given = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const auto &w = lines[i];
        if (w.empty()) continue;
        if (w[0] == "problem") {
            // The size test comes first so that w[1] exists. The assignment inside the condition
            // stores the type and checks it for -1 at once.
            if (w.size() < 2 ||
                (p->type = static_cast<int16_t>(find_word(problem_types, 4, w[1]))) < 0)
                return fail(static_cast<int>(i + 1), "unknown problem type");
            for (size_t k = 2; k < w.size(); k++) {
                int v = find_word(problem_words, 9, w[k]);
                if (v < 0) return fail(static_cast<int>(i + 1), "unknown word " + w[k]);
                if (v >= 300)
                    p->unit = static_cast<int16_t>(v - 300);
                else if (v >= 200)
                    p->precision = static_cast<int16_t>(v - 200);
                else
                    p->problem_class = static_cast<int16_t>(v - 100);
            }
        } else if (w[0] == "window") {
            double v[4];
            if (w.size() != 5) return fail(static_cast<int>(i + 1), "window needs four numbers");
            for (int k = 0; k < 4; k++)
                if (!parse_number(w[k + 1], &v[k]))
                    return fail(static_cast<int>(i + 1), "bad number");
            model_set_window(m, static_cast<float>(v[0]), static_cast<float>(v[1]),
                             static_cast<float>(v[2]), static_cast<float>(v[3]));
            window_given = true;
        } else if (w[0] == "vertex" && w.size() >= 4) {
            double x, y;
            // A malformed vertex is passed over silently here; the second pass reports it with its
            // line number.
            if (parse_number(w[2], &x) && parse_number(w[3], &y)) {
                extend_box(lo, hi, x, y);
                corners[w[1]] = {x, y};
            }
        } else if (w[0] == "nomesh") {
            p->mesh = false;
        }
    }
    // Arcs reach beyond their end vertices (a circle made of two half arcs has
    // both ends on one line): their points count for the window too.
    for (const auto &w : lines) {
        if (w.size() < 5 || w[0] != "edge" || !corners.count(w[1]) || !corners.count(w[2]))
            continue;
        // The options are walked in pairs, and an option without a value is left for the second
        // pass to report.
        for (size_t k = 3; k + 1 < w.size(); k += 2) {
            double deg;
            if (w[k] == "arc" && parse_number(w[k + 1], &deg))
                extend_box_by_arc(lo, hi, corners[w[1]], corners[w[2]], deg * M_PI / 180);
        }
    }
    // A window line in the text takes precedence. Otherwise, for a box from (0, 0) to (4, 2), the
    // size is 4 and the margin 0.4, which gives x from -0.4 to 4.4 and y from -1.4 to 3.4: a
    // square of side 4.8 centred on (2, 1).
    if (!window_given && lo[0] <= hi[0]) {
        // A square around the model's box, centred on it, with a margin.
        double size = std::fmax(hi[0] - lo[0], hi[1] - lo[1]);
        double margin = 0.1 * size;
        double x1 = 0.5 * (lo[0] + hi[0] - size) - margin;
        double y1 = 0.5 * (lo[1] + hi[1] - size) - margin;
        model_set_window(m, static_cast<float>(x1), static_cast<float>(y1),
                         static_cast<float>(x1 + size + 2 * margin),
                         static_cast<float>(y1 + size + 2 * margin));
    }
    // These read p after the first pass, because the problem line may stand anywhere in the text.
    // Without one, the values p came in with are used.
    m->length_factor = 1.0 / length_unit_factor(p->unit);
    m->problem_class = static_cast<uint16_t>(p->problem_class);

    std::map<std::string, int32_t> names;
    std::vector<std::pair<double, double>> skip_points;  // in the blocks left unmeshed
    std::string error;
    // A return inside this lambda ends only the lambda. Mistakes in the text travel in error,
    // while error codes raised by the model routines come back in code.
    int code = catch_error_code([&] {
        for (size_t i = 0; i < lines.size() && error.empty(); i++) {
            const auto &w = lines[i];
            int ln = static_cast<int>(i + 1);
            if (w.empty() || w[0] == "problem" || w[0] == "window" || w[0] == "nomesh") continue;
            if (w[0] == "vertex") {
                double x, y;
                if (w.size() < 4 || !parse_number(w[2], &x) || !parse_number(w[3], &y)) {
                    error = fail(ln, "vertex NAME X Y");
                    return;
                }
                int32_t v = insert_vertex_at(m, static_cast<float>(x), static_cast<float>(y));
                names[w[1]] = v;
                // The condition amounts to k < w.size(), so a lone last word still enters the loop
                // and is reported. With five words, k is 4 and k + 1 is 5, which is the error
                // case.
                for (size_t k = 4; k + 1 < w.size() + 1; k += 2) {
                    if (k + 1 >= w.size()) {
                        error = fail(ln, "option without value");
                        return;
                    }
                    if (w[k] == "spacing") {
                        double s;
                        if (!parse_number(w[k + 1], &s) || s <= 0) {
                            error = fail(ln, "bad spacing");
                            return;
                        }
                        editor_vertex *r = model_vertex(m, v);
                        r->spacing = static_cast<float>(s);
                        // The flag marks the spacing as given by the text, and the stale mark goes
                        // with it because the other spacings are recalculated only after the last
                        // line.
                        r->flags |= VERTEX_USER_SPACING;
                        m->spacings_stale = 1;
                    } else if (w[k] == "label") {
                        model_vertex(m, v)->label =
                            static_cast<int16_t>(intern_label_name(m, w[k + 1].c_str()));
                    } else {
                        error = fail(ln, "unknown option " + w[k]);
                        return;
                    }
                }
            } else if (w[0] == "edge") {
                if (w.size() < 3 || !names.count(w[1]) || !names.count(w[2])) {
                    error = fail(ln, "edge A B with known vertices");
                    return;
                }
                double angle = 0;
                int16_t label = -1;
                for (size_t k = 3; k < w.size(); k += 2) {
                    if (k + 1 >= w.size()) {
                        error = fail(ln, "option without value");
                        return;
                    }
                    double deg;
                    // An arc whose angle is not a number falls through to the last branch and is
                    // reported as an unknown option. The angle is given in degrees and kept in
                    // radians; 0 means a straight edge.
                    if (w[k] == "arc" && parse_number(w[k + 1], &deg)) {
                        angle = deg * M_PI / 180;
                    } else if (w[k] == "label") {
                        label = static_cast<int16_t>(intern_label_name(m, w[k + 1].c_str()));
                    } else {
                        error = fail(ln, "unknown option " + w[k]);
                        return;
                    }
                }
                // One request may yield several edges, and add_edge_between is not asked which
                // ones. The set taken beforehand lets label_new_edges tell the new ones apart.
                std::set<int32_t> before;
                for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
                    before.insert(e);
                add_edge_between(m, names[w[1]], names[w[2]], angle);
                if (label >= 0) label_new_edges(m, before, label, names[w[1]], names[w[2]], angle);
            } else if (w[0] == "block") {
                double x, y;
                if (w.size() != 5 || !parse_number(w[1], &x) || !parse_number(w[2], &y) ||
                    w[3] != "label") {
                    error = fail(ln, "block X Y label L");
                    return;
                }
                // The lookup sees the edges inserted so far, so a block line has to follow the
                // edges that enclose its point. Landing in the outer block means that nothing
                // encloses it.
                int32_t b = find_block_at_point(m, x, y);
                if (b == m->outer_block) {
                    error = fail(ln, "the point lies in no block");
                    return;
                }
                model_block(m, b)->label = static_cast<int16_t>(intern_label_name(m, w[4].c_str()));
            } else if (w[0] == "skip") {
                double x, y;
                if (w.size() != 3 || !parse_number(w[1], &x) || !parse_number(w[2], &y)) {
                    error = fail(ln, "skip X Y");
                    return;
                }
                // The point is kept rather than its block, because later edge lines can still
                // change the blocks. It is resolved just before meshing.
                skip_points.push_back({x, y});
            } else if (w[0] == "curve") {
                const bool known =
                    w.size() >= 6 && w[1] == "block" && (w[3] == "material" || w[3] == "source");
                // Four leading words plus complete x, y pairs make an even count. "curve block
                // iron material 0 0 1.5 200" has eight words and gives two points; six words, a
                // single point, is the least accepted.
                if (!known || w.size() % 2 != 0) {
                    error = fail(ln, "curve block L material|source X Y X Y ...");
                    return;
                }
                const uint8_t id =
                    w[3] == "material" ? uint8_t(CHUNK_MATERIAL) : uint8_t(CHUNK_SOURCE);
                fixture_data_line d{KIND_BLOCK, w[2], id, {}, true};
                double num;
                for (size_t k = 4; k < w.size(); k++) {
                    if (!parse_number(w[k], &num)) {
                        error = fail(ln, "bad number " + w[k]);
                        return;
                    }
                    d.values.push_back(static_cast<float>(num));
                }
                p->data.push_back(d);
            } else if (w[0] == "data") {
                int kind = w.size() >= 4 ? find_word(kind_words, 3, w[1]) : -1;
                if (kind < 0) {
                    error = fail(ln, "data block|edge|vertex LABEL CHUNK VALUES");
                    return;
                }
                int id = -1;
                for (const chunk_name &c : chunk_names)
                    if (w[3] == c.name) id = c.id;
                double num;
                // A word that is no known name is tried as a number, with any fraction cut off. A
                // negative one leaves no spec and is refused below.
                if (id < 0 && parse_number(w[3], &num)) id = static_cast<int>(num);
                const chunk_spec *spec =
                    id >= 0 ? chunk_spec_of(kind, static_cast<unsigned>(id)) : nullptr;
                if (!spec) {
                    error = fail(ln, "no chunk " + w[3] + " for this kind of label");
                    return;
                }
                fixture_data_line d{kind, w[2], static_cast<uint8_t>(id), {}};
                for (size_t k = 4; k < w.size(); k++) {
                    if (!parse_number(w[k], &num)) {
                        error = fail(ln, "bad number " + w[k]);
                        return;
                    }
                    d.values.push_back(static_cast<float>(num));
                }
                // A chunk is a two-byte tag followed by four-byte floats, so a size of 14 takes
                // (14 - 2) / 4 = 3 values. write_problem_files reserves spec->size and writes
                // every value it is given, so a count that got past this check would not match the
                // space.
                if (static_cast<int>(d.values.size()) * 4 + 2 != spec->size) {
                    error = fail(ln, "chunk " + w[3] + " takes " +
                                         std::to_string((spec->size - 2) / 4) + " values");
                    return;
                }
                p->data.push_back(d);
            } else {
                error = fail(ln, "unknown command " + w[0]);
                return;
            }
        }
        if (!error.empty()) return;
        // The spacings depend on the finished geometry and steer the mesher, so they are brought
        // up to date between the last line and the first mesh_block.
        recalc_spacings(m);
        if (!p->mesh) return;
        std::set<int32_t> skipped;
        // A skip point outside the model resolves to the outer block, which the loop below passes
        // over anyway.
        for (auto [x, y] : skip_points) skipped.insert(find_block_at_point(m, x, y));
        for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
            const editor_block *k = model_block(m, b);
            // A block with an owner is a piece of another block and is not meshed on its own.
            if (b == m->outer_block || k->owner >= 0 ||
                (k->flags & (BLOCK_MESHED | BLOCK_ISOLATED)))
                continue;
            if (skipped.count(b)) continue;
            int e = mesh_block(m, b, nullptr);
            if (e != MESH_OK) {
                // Meshing stops at the first failing block. The blocks meshed before it keep their
                // mesh, and the later ones stay unmeshed.
                p->mesh_error = e;
                break;
            }
        }
    });
    if (code != NO_ERROR_RAISED) return "raised " + std::string(error_message(code));
    return error;
}

// The model file goes first. If it fails, neither the descriptor nor the data file is attempted,
// and the last status text is added to the message.
std::string write_fixture_files(fixture_model *fm, const fixture_problem &p, const std::string &dir,
                                const std::string &name) {
    model_state *m = &fm->m;
    std::string base = dir + "/" + name;
    std::string mod = base + ".mod", pbm = base + ".pbm", dat = base + fixture_data_extension(p);
    m->file_name = mod;
    m->model_dirty = DIRTY_ALL;
    if (write_model_file(m) != 0)
        return "model file: " + (fm->messages.empty() ? "" : fm->messages.back());

    return write_problem_files(p, pbm, mod, dat);
}

// Writes two files for each meshed block: a .geo with its boundary nodes, from which Gmsh can make
// a mesh of its own, and a .msh with the mesh made here. Returns the number of blocks for which
// both files could be opened. A block whose .msh cannot be opened leaves its .geo behind and is
// not counted.
int export_gmsh(fixture_model *fm, const std::string &dir, const std::string &name,
                bool with_chords) {
    model_state *m = &fm->m;
    int written = 0;
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (k->owner >= 0 || !(k->flags & BLOCK_MESHED)) continue;
        // A meshed block may be cut into pieces, chained through next. Their contours are walked
        // together so that the block comes out as one surface.
        std::set<int32_t> pieces{b};
        for (int32_t c = k->next; c >= 0; c = model_block(m, c)->next) pieces.insert(c);
        // The block's boundary loops: the half-edges of its pieces on model
        // edges, continued around each vertex past the chords and bridges.
        std::set<int32_t> seen, loose, chord_edges;
        std::vector<std::vector<mesh_xy>> loops;
        for (int32_t pc : pieces) {
            const editor_block *r = model_block(m, pc);
            int32_t h0 = r->start;
            // The walks around contours and vertices are bounded by twice the edge count, the
            // number of half-edges, so inconsistent links cannot make them run forever.
            int guard = 0;
            do {
                // A model vertex that only chords and bridges reach was an
                // isolated vertex: a node inside the block.
                int32_t origin = half_origin(m, h0);
                const editor_vertex *ov = model_vertex(m, origin);
                if (!(ov->flags & VERTEX_AUX)) {
                    bool only_aux = true;
                    int32_t g = ov->entry;
                    // Turns once around the vertex from its entry half-edge; a single edge that is
                    // not auxiliary puts the vertex on the real boundary.
                    for (int s = 0; s <= 2 * m->edge_count; s++) {
                        if (!(model_edge(m, half_edge_of(g))->flags & EDGE_AUX)) only_aux = false;
                        g = model_half(m, g)->next;
                        if (g == ov->entry) break;
                    }
                    if (only_aux) loose.insert(origin);
                }
                if (model_edge(m, half_edge_of(h0))->flags & EDGE_AUX)
                    chord_edges.insert(half_edge_of(h0));
                if (!(model_edge(m, half_edge_of(h0))->flags & EDGE_AUX) && !seen.count(h0)) {
                    std::vector<mesh_xy> loop;
                    int32_t h = h0;
                    // The loop closes when it comes back to a half-edge already seen. Each step
                    // adds the half-edge's origin and inner nodes but not its end, which is the
                    // origin of the next one, so no node is doubled. Marking half-edges as seen
                    // also stops another piece from collecting the same loop again.
                    for (int g = 0; g <= 2 * m->edge_count && !seen.count(h); g++) {
                        seen.insert(h);
                        const editor_vertex *o = model_vertex(m, half_origin(m, h));
                        loop.push_back({o->x, o->y});
                        pool *pts = pool_create(sizeof(mesh_point));
                        int n = discretise_edge(m, half_edge_of(h), pts);
                        for (int i = 0; i < n; i++) {
                            // discretise_edge lists the nodes in the direction of the even
                            // half-edge, so the odd one reads them backwards: with three nodes the
                            // order is 2, 1, 0.
                            const auto *pt = static_cast<const mesh_point *>(
                                pool_element_at(pts, (h & 1) ? n - 1 - i : i));
                            loop.push_back({pt->x, pt->y});
                        }
                        pool_destroy(pts);
                        // At the end vertex the search starts after the twin and turns past
                        // auxiliary edges to the next real one. That carries the loop across the
                        // cuts between pieces.
                        int32_t g2 = model_half(m, half_twin(h))->next;
                        for (int s = 0; s <= 2 * m->edge_count &&
                                        (model_edge(m, half_edge_of(g2))->flags & EDGE_AUX);
                             s++)
                            g2 = model_half(m, g2)->next;
                        h = g2;
                    }
                    loops.push_back(loop);
                }
                h0 = contour_next(m, h0);
            } while (h0 != r->start && ++guard <= 2 * m->edge_count);
        }
        std::string stem = dir + "/" + name + "_b" + std::to_string(b);
        std::FILE *geo = std::fopen((stem + ".geo").c_str(), "w");
        if (!geo) continue;
        std::fprintf(geo, "// Boundary nodes of block %d, each line a boundary segment.\n", b);
        // Point and line numbers run on through the loops, chords and isolated vertices, because
        // Gmsh needs each number to be unique within the file.
        int point = 1, line = 1;
        std::vector<int> loop_ids;
        std::map<std::pair<float, float>, int> point_at;
        for (size_t li = 0; li < loops.size(); li++) {
            const auto &lp = loops[li];
            size_t n = lp.size();
            int first_point = point, first_line = line;
            for (size_t i = 0; i < n; i++) {
                // Adding n before taking the remainder keeps the unsigned index from wrapping
                // below zero at i = 0.
                const mesh_xy &a = lp[(i + n - 1) % n], &c = lp[i], &d = lp[(i + 1) % n];
                // The size at a node is the mean of its two adjoining segments: lengths 1 and 3
                // give 2.
                double lc =
                    0.5 * (std::hypot(c.x - a.x, c.y - a.y) + std::hypot(d.x - c.x, d.y - c.y));
                point_at[{c.x, c.y}] = point;
                std::fprintf(geo, "Point(%d) = {%.9g, %.9g, 0, %.9g};\n", point++, c.x, c.y, lc);
            }
            for (size_t i = 0; i < n; i++) {
                // The remainder joins the last point to the first: four points starting at 1 give
                // 1-2, 2-3, 3-4 and 4-1.
                int a = first_point + static_cast<int>(i),
                    c = first_point + static_cast<int>((i + 1) % n);
                std::fprintf(geo, "Line(%d) = {%d, %d};\n", line++, a, c);
            }
            std::fprintf(geo, "Curve Loop(%zu) = {", li + 1);
            for (int l = first_line; l < line; l++)
                std::fprintf(geo, l + 1 < line ? "%d, " : "%d};\n", l);
            loop_ids.push_back(static_cast<int>(li + 1));
        }
        // The outer loop is the one of largest absolute area.
        size_t outer = 0;
        double best = -1;
        for (size_t li = 0; li < loops.size(); li++) {
            double a = 0;
            const auto &lp = loops[li];
            for (size_t i = 0; i < lp.size(); i++) {
                const mesh_xy &c = lp[i], &d = lp[(i + 1) % lp.size()];
                // This sums to twice the signed area, 2 for a unit square run counter-clockwise.
                // Halving is needless, since the sums are only compared with each other, and the
                // absolute value makes the direction irrelevant.
                a += static_cast<double>(c.x) * d.y - static_cast<double>(c.y) * d.x;
            }
            if (std::fabs(a) > best) best = std::fabs(a), outer = li;
        }
        // Gmsh takes the first loop listed as the outer boundary and the others as holes, so the
        // outer one is written first whatever its place in loops.
        std::fprintf(geo, "Plane Surface(1) = {%zu", outer + 1);
        for (size_t li = 0; li < loops.size(); li++)
            if (li != outer) std::fprintf(geo, ", %zu", li + 1);
        std::fprintf(geo, "};\n");
        for (int32_t lv : loose) {
            const editor_vertex *v = model_vertex(m, lv);
            // Embedding the point in the surface makes Gmsh place a node there, as an isolated
            // vertex requires.
            std::fprintf(geo, "Point(%d) = {%.9g, %.9g, 0, %.9g};\nPoint{%d} In Surface{1};\n",
                         point, v->x, v->y, v->spacing, point);
            point_at[{v->x, v->y}] = point;
            point++;
        }
        // The chords and bridges with their nodes, as lines inside the surface.
        for (int32_t e : with_chords ? chord_edges : std::set<int32_t>{}) {
            std::vector<mesh_xy> chain;
            const editor_vertex *from = model_vertex(m, half_origin(m, 2 * e));
            const editor_vertex *to = model_vertex(m, half_origin(m, 2 * e + 1));
            chain.push_back({from->x, from->y});
            pool *pts = pool_create(sizeof(mesh_point));
            int n = discretise_edge(m, e, pts);
            for (int i = 0; i < n; i++) {
                const auto *pt = static_cast<const mesh_point *>(pool_element_at(pts, i));
                chain.push_back({pt->x, pt->y});
            }
            pool_destroy(pts);
            chain.push_back({to->x, to->y});
            std::vector<int> ids;
            for (size_t i = 0; i < chain.size(); i++) {
                // A node already written is reused by its exact coordinates. This ties the ends of
                // a chord to the boundary points, where a second point at the same place would
                // leave the line unconnected.
                auto it = point_at.find({chain[i].x, chain[i].y});
                if (it != point_at.end()) {
                    ids.push_back(it->second);
                    continue;
                }
                // The size is the distance to the previous node, or to the next one for the first.
                // Both ends of the edge are in the chain, so it has at least two entries.
                const mesh_xy &c = chain[i], &d = chain[i == 0 ? 1 : i - 1];
                std::fprintf(geo, "Point(%d) = {%.9g, %.9g, 0, %.9g};\n", point, c.x, c.y,
                             std::hypot(c.x - d.x, c.y - d.y));
                point_at[{c.x, c.y}] = point;
                ids.push_back(point++);
            }
            for (size_t i = 0; i + 1 < ids.size(); i++) {
                std::fprintf(geo, "Line(%d) = {%d, %d};\nLine{%d} In Surface{1};\n", line, ids[i],
                             ids[i + 1], line);
                line++;
            }
        }
        // Two nodes per curve means just its ends, so Gmsh does not subdivide the segments and its
        // mesh has the same boundary nodes as this one. The version setting makes its output match
        // the format written below.
        std::fprintf(geo, "Transfinite Curve{:} = 2;\nMesh.MshFileVersion = 2.2;\n");
        std::fclose(geo);

        // Our mesh of the block, nodes shared between pieces merged.
        std::map<std::pair<float, float>, int> ids;
        std::vector<mesh_xy> nodes;
        std::vector<std::array<int, 3>> tris;
        for (int32_t pc : pieces) {
            piece_mesh pm;
            // A piece whose mesh cannot be loaded is left out, and the others are still written.
            if (load_piece_mesh(m, pc, &pm) != 0) continue;
            auto id = [&](mesh_xy p) {
                auto key = std::make_pair(p.x, p.y);
                auto it = ids.find(key);
                if (it != ids.end()) return it->second;
                nodes.push_back(p);
                // The node is appended first, so the new size is its number counted from 1, as the
                // element lines need it. Pieces share a node only when both coordinates are
                // exactly equal.
                return ids[key] = static_cast<int>(nodes.size());
            };
            for (const mesh_triangle &t : mesh_triangles(pm))
                tris.push_back({id(pm.node[t.a]), id(pm.node[t.b]), id(pm.node[t.c])});
        }
        std::FILE *msh = std::fopen((stem + ".msh").c_str(), "w");
        if (!msh) continue;
        std::fprintf(msh, "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n%zu\n", nodes.size());
        for (size_t i = 0; i < nodes.size(); i++)
            std::fprintf(msh, "%zu %.9g %.9g 0\n", i + 1, nodes[i].x, nodes[i].y);
        std::fprintf(msh, "$EndNodes\n$Elements\n%zu\n", tris.size());
        // Each element line holds its number, type 2 for a three-node triangle, a count of two
        // tags, the two tags, both 1, and the node numbers.
        for (size_t i = 0; i < tris.size(); i++)
            std::fprintf(msh, "%zu 2 2 1 1 %d %d %d\n", i + 1, tris[i][0], tris[i][1], tris[i][2]);
        std::fprintf(msh, "$EndElements\n");
        std::fclose(msh);
        written++;
    }
    return written;
}
