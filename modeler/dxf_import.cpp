// Import of DXF files: reading the groups, walking the sections and entities
// under the transforms of block references, and adding the pieces through the
// geometry kernel. See dxf_import.h.
#include "modeler/dxf_import.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "lib/error.h"
#include "lib/file_dialog.h"
#include "lib/float_bits.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/name_text.h"
#include "lib/stream.h"
#include "model/geometry.h"
#include "model/model_file.h"
#include "model/spatial_index.h"
#include "model/topology.h"

namespace {

// ---- limits ----

constexpr size_t DXF_MAX_LINE = 65536;         // longer lines make the file invalid
constexpr int DXF_MAX_DEPTH = 16;              // nesting of block references
constexpr int32_t DXF_MAX_EXPANSIONS = 65536;  // block references expanded in all
constexpr double DXF_MAX_EXTENT = 1e10;        // larger extents and coordinates are not believed
constexpr double DXF_SIMILARITY_EPS = 1e-9;    // relative, for the similarity test
constexpr double DXF_WHOLE_TURN_DEGREES = 359;  // arcs this long may close into circles
// The part of the model's tolerance that follows the view window's width
// (model_set_window adds a floor of float steps).
constexpr double DXF_TOLERANCE_PER_WIDTH = 1.1920928955078125e-6;

// Raised inside the reading phase for a drawing too large for a model; it is
// no error code of the library, and dxf_import_file translates it.
constexpr int DXF_RAISE_TOO_LARGE = 100;

// Indices of the keyword table (dxf_keyword_index).
enum dxf_keyword : int {
    KW_EXTMAX,
    KW_EXTMIN,
    KW_ARC,
    KW_BLOCK,
    KW_BLOCKS,
    KW_CIRCLE,
    KW_CONTINUOUS,
    KW_ENDBLK,
    KW_ENDSEC,
    KW_ENTITIES,
    KW_EOF,
    KW_HEADER,
    KW_INSERT,
    KW_LINE,
    KW_POINT,
    KW_POLYLINE,
    KW_SECTION,
    KW_SEQEND,
    KW_VERTEX,
};

// ---- groups ----

enum dxf_kind : uint8_t { KIND_TEXT, KIND_REAL, KIND_INT };

// One group of the file: the code and its value, valid by kind.
struct dxf_group {
    int16_t code;      // group code
    dxf_kind kind;     // which of the values below holds it
    std::string text;  // KIND_TEXT: the value line without surrounding blanks
    double real;       // KIND_REAL
    int64_t integer;   // KIND_INT
};

// The type of a group's value, by its code's range; ints with their range.
struct dxf_value_type {
    dxf_kind kind;
    int64_t lo, hi;  // KIND_INT: accepted range
};

dxf_value_type dxf_type_of(int code) {
    auto in = [code](int a, int b) { return code >= a && code <= b; };
    constexpr dxf_value_type text{KIND_TEXT, 0, 0}, real{KIND_REAL, 0, 0},
        i16{KIND_INT, INT16_MIN, INT16_MAX}, i32{KIND_INT, INT32_MIN, INT32_MAX},
        i64{KIND_INT, INT64_MIN, INT64_MAX};
    if (in(10, 59) || in(110, 149) || in(210, 239) || in(460, 469) || in(1010, 1059)) return real;
    if (in(60, 79) || in(170, 179) || in(270, 299) || in(370, 389) || in(400, 409) ||
        in(1060, 1070))
        return i16;
    if (in(90, 99) || in(420, 429) || in(440, 459) || code == 1071) return i32;
    if (in(160, 169)) return i64;
    return text;  // 0-9, 100-109, 300-369, 390-399, 410-419, 430-439, 470-481, 999, 1000-1009
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(const char *s, size_t n) {
    size_t a = 0;
    while (a < n && is_blank(s[a])) a++;
    while (n > a && is_blank(s[n - 1])) n--;
    return std::string(s + a, n - a);
}

// The next line of the buffer from *pos, without its line end (LF, CR LF or a
// lone CR). False at the end of the buffer. Raises 3 for a line longer than
// DXF_MAX_LINE.
bool dxf_next_line(const std::string &buf, size_t *pos, std::string *line) {
    if (*pos >= buf.size()) return false;
    size_t start = *pos, end = start;
    while (end < buf.size() && buf[end] != '\n' && buf[end] != '\r') end++;
    if (end - start > DXF_MAX_LINE) raise_error_code(ERR_INVALID_DATA);
    *line = trimmed(buf.data() + start, end - start);
    if (end < buf.size() && buf[end] == '\r') end++;
    if (end < buf.size() && buf[end] == '\n') end++;
    *pos = end;
    return true;
}

// Converts the value line by the code's type into g. Raises 3 when the value
// is no number of that type or out of its range.
void dxf_convert_value(dxf_group *g, const std::string &value) {
    dxf_value_type t = dxf_type_of(g->code);
    g->kind = t.kind;
    g->real = 0;
    g->integer = 0;
    g->text.clear();
    if (t.kind == KIND_TEXT) {
        g->text = value;
        return;
    }
    if (value.empty()) raise_error_code(ERR_INVALID_DATA);
    char *end = nullptr;
    errno = 0;
    if (t.kind == KIND_REAL) {
        g->real = std::strtod(value.c_str(), &end);
        if (*end != 0 || !std::isfinite(g->real)) raise_error_code(ERR_INVALID_DATA);
        return;
    }
    long long v = std::strtoll(value.c_str(), &end, 10);
    if (*end != 0 || errno == ERANGE || v < t.lo || v > t.hi) raise_error_code(ERR_INVALID_DATA);
    g->integer = v;
}

// Reads every group of the text up to the group "0 EOF" (or the end), leaving
// out comments (999). Raises 3 for a code line that is no 16-bit integer, a
// value that does not fit its type, and a code line without its value line.
// progress(fraction) is called now and then.
template <class Progress>
std::vector<dxf_group> dxf_read_groups(const std::string &buf, Progress &&progress) {
    std::vector<dxf_group> groups;
    size_t pos = 0;
    std::string code_line, value_line;
    size_t next_report = 0;
    if (buf.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;  // a UTF-8 byte order mark
    while (dxf_next_line(buf, &pos, &code_line)) {
        if (code_line.empty() && pos >= buf.size()) break;  // a last empty line
        char *end = nullptr;
        errno = 0;
        long code = std::strtol(code_line.c_str(), &end, 10);
        if (code_line.empty() || *end != 0 || errno == ERANGE || code < INT16_MIN ||
            code > INT16_MAX)
            raise_error_code(ERR_INVALID_DATA);
        if (!dxf_next_line(buf, &pos, &value_line)) raise_error_code(ERR_INVALID_DATA);
        if (code == 999) continue;
        dxf_group g;
        g.code = static_cast<int16_t>(code);
        dxf_convert_value(&g, value_line);
        bool eof = g.code == 0 && g.text == "EOF";
        groups.push_back(std::move(g));
        if (eof) break;
        if (pos >= next_report) {
            progress(static_cast<double>(pos) / static_cast<double>(buf.size()));
            next_report = pos + 65536;
        }
    }
    return groups;
}

// ---- transforms ----

// A point (x, y) maps to (tx + m_xx x + m_xy y, ty + m_yx x + m_yy y).
struct dxf_transform {
    double tx, ty;
    double m_xx, m_xy, m_yx, m_yy;
};

constexpr dxf_transform DXF_IDENTITY{0, 0, 1, 0, 0, 1};
constexpr dxf_transform DXF_MIRROR_X{0, 0, -1, 0, 0, 1};  // the object system of extrusion -Z

struct dxf_point2 {
    double x, y;
};

dxf_point2 dxf_apply(const dxf_transform &t, double x, double y) {
    return {t.tx + t.m_xx * x + t.m_xy * y, t.ty + t.m_yx * x + t.m_yy * y};
}

// p after q: the point v goes to p(q(v)).
dxf_transform dxf_compose(const dxf_transform &p, const dxf_transform &q) {
    dxf_point2 t = dxf_apply(p, q.tx, q.ty);
    return {t.x,
            t.y,
            p.m_xx * q.m_xx + p.m_xy * q.m_yx,
            p.m_xx * q.m_xy + p.m_xy * q.m_yy,
            p.m_yx * q.m_xx + p.m_yy * q.m_yx,
            p.m_yx * q.m_xy + p.m_yy * q.m_yy};
}

// How a circular arc fares under t: +1 when t is a similarity keeping the
// sense of turning (the arc stays an arc running the same way), -1 for a
// similarity with a reflection (the arc runs the other way), 0 when t maps
// circles to ellipses or collapses the plane.
int dxf_curve_sense(const dxf_transform &t) {
    double n = std::fabs(t.m_xx) + std::fabs(t.m_xy) + std::fabs(t.m_yx) + std::fabs(t.m_yy);
    double eps = DXF_SIMILARITY_EPS * n;
    if (n == 0) return 0;
    if (std::fabs(t.m_xx - t.m_yy) <= eps && std::fabs(t.m_xy + t.m_yx) <= eps) return 1;
    if (std::fabs(t.m_xx + t.m_yy) <= eps && std::fabs(t.m_xy - t.m_yx) <= eps) return -1;
    return 0;
}

// ---- pieces ----

// What one entity gives the model, in the model's coordinates: a vertex at a,
// or an edge from a to b with the kernel's angle (0 straight, positive an arc
// running counter-clockwise from a to b, negative from b to a). An arc within
// a degree of a whole turn also carries its circle, as the leftmost and
// rightmost points (in object coordinates) mapped: when its ends merge, the
// circle is added in its place.
struct dxf_piece {
    bool edge;
    double ax, ay, bx, by;
    double angle;      // radians
    bool whole_turn;   // lx..ry hold the circle of an arc of nearly 360 degrees
    double lx, ly, rx, ry;
};

// The state of one reading of the file.
struct dxf_reader {
    const std::vector<dxf_group> *g = nullptr;
    const dxf_import_hooks *hooks = nullptr;
    model_state *m = nullptr;
    std::vector<dxf_piece> pieces;
    dxf_import_notes notes{};
    bool has_header = false;
    bool no_header_insert = false;                // an INSERT stopped the reading (no header)
    std::vector<size_t> entities;                 // first group of each ENTITIES section
    struct block_def {
        size_t first;   // index of the block's first entity group
        double bx, by;  // base point
    };
    std::unordered_map<std::string, block_def> blocks;
    std::vector<const std::string *> open_blocks;  // names of the blocks being expanded
    int32_t expansions = 0;
    int32_t edge_pieces = 0, point_pieces = 0;
    uint32_t polls = 0;
};

// The key of a block name: DXF names ignore the case of Latin letters, so
// "bolt" names the block "BOLT".
std::string block_key(const std::string &name) {
    std::string key = name;
    for (char &ch : key)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return key;
}

// Group i. Raises 3 past the last group (the file is cut short).
const dxf_group &grp(const dxf_reader &r, size_t i) {
    if (i >= r.g->size()) raise_error_code(ERR_INVALID_DATA);  // the file is cut short
    return (*r.g)[i];
}

bool is_zero(const dxf_group &g, const char *text) {
    return g.code == 0 && g.text == text;
}

// Index of the next code-0 group after i. Raises 3 at the end of the groups.
size_t next_entity(const dxf_reader &r, size_t i) {
    for (i++;; i++)
        if (grp(r, i).code == 0) return i;
}

// Every 256th call asks the hooks (or the model's) whether Esc is pending, and
// raises 4 when it is.
void poll_break(dxf_reader &r) {
    if ((++r.polls & 255) != 0) return;
    const dxf_import_hooks *h = r.hooks;
    int stop = h && h->break_requested      ? h->break_requested(h->ctx)
               : r.m->hooks.break_requested ? r.m->hooks.break_requested(r.m->hooks.ctx)
                                            : 0;
    if (stop) raise_error_code(ERR_USER_INTERRUPT);
}

// Appends a piece. Raises 3 for coordinates beyond DXF_MAX_EXTENT and
// DXF_RAISE_TOO_LARGE when the pieces with what the model holds exceed the
// model file's limits.
void add_piece(dxf_reader &r, const dxf_piece &p) {
    // Coordinates beyond any drawing's (or not numbers at all, after huge
    // scales) make the file unusable rather than the kernel's arithmetic wrong.
    for (double v : {p.ax, p.ay, p.bx, p.by, p.angle})
        if (!(std::fabs(v) <= DXF_MAX_EXTENT)) raise_error_code(ERR_INVALID_DATA);
    if (p.edge)
        r.edge_pieces += p.whole_turn ? 2 : 1;
    else
        r.point_pieces++;
    if (r.edge_pieces + r.m->edge_count > MODEL_MAX_EDGES ||
        r.point_pieces + r.m->vertex_count > MODEL_MAX_RECORDS)
        raise_error_code(DXF_RAISE_TOO_LARGE);
    r.pieces.push_back(p);
}

void add_edge(dxf_reader &r, dxf_point2 a, dxf_point2 b, double angle) {
    add_piece(r, {true, a.x, a.y, b.x, b.y, angle, false, 0, 0, 0, 0});
}

// The common groups of an entity: paper space (67) and the extrusion
// direction (210, 220, 230).
struct dxf_common {
    bool paper = false;
    double ex = 0, ey = 0, ez = 1;
};

void common_group(dxf_common *c, const dxf_group &g) {
    if (g.code == 67) c->paper = g.integer != 0;
    if (g.code == 210) c->ex = g.real;
    if (g.code == 220) c->ey = g.real;
    if (g.code == 230) c->ez = g.real;
}

// The transform of the entity's object coordinates under t: t itself for
// extrusion +Z, t after the mirror of x for -Z. False for a tilted extrusion
// (the entity does not lie in the drawing plane), counted in the notes.
bool object_transform(dxf_reader &r, const dxf_common &c, const dxf_transform &t,
                      dxf_transform *out) {
    double n = std::sqrt(c.ex * c.ex + c.ey * c.ey + c.ez * c.ez);
    if (n > 0 && std::fabs(c.ex) <= 1e-9 * n && std::fabs(c.ey) <= 1e-9 * n) {
        *out = c.ez > 0 ? t : dxf_compose(t, DXF_MIRROR_X);
        return true;
    }
    r.notes.tilted++;
    return false;
}

// A circle of centre (cx, cy) and radius rad in object coordinates, as two
// half arcs between its leftmost and rightmost points.
void add_circle(dxf_reader &r, const dxf_transform &t, double cx, double cy, double rad) {
    if (dxf_curve_sense(t) == 0) {
        r.notes.unequal_curves++;
        return;
    }
    dxf_point2 left = dxf_apply(t, cx - rad, cy), right = dxf_apply(t, cx + rad, cy);
    add_edge(r, right, left, M_PI);   // the upper half
    add_edge(r, right, left, -M_PI);  // the lower half
}

void read_entities(dxf_reader &r, size_t i, const dxf_transform &t, bool in_block, int depth);

// POINT: 10, 20 (world coordinates).
size_t read_point(dxf_reader &r, size_t i, const dxf_transform &t) {
    dxf_common c;
    double x = 0, y = 0;
    size_t end = next_entity(r, i);
    for (size_t k = i + 1; k < end; k++) {
        const dxf_group &g = grp(r, k);
        common_group(&c, g);
        if (g.code == 10) x = g.real;
        if (g.code == 20) y = g.real;
    }
    if (!c.paper) {
        dxf_point2 p = dxf_apply(t, x, y);
        add_piece(r, {false, p.x, p.y, p.x, p.y, 0, false, 0, 0, 0, 0});
    }
    return end;
}

// LINE: 10, 20, 11, 21 (world coordinates); an edge when the end point's y
// was given.
size_t read_line(dxf_reader &r, size_t i, const dxf_transform &t) {
    dxf_common c;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool has_end = false;
    size_t end = next_entity(r, i);
    for (size_t k = i + 1; k < end; k++) {
        const dxf_group &g = grp(r, k);
        common_group(&c, g);
        if (g.code == 10) x1 = g.real;
        if (g.code == 20) y1 = g.real;
        if (g.code == 11) x2 = g.real;
        if (g.code == 21) y2 = g.real, has_end = true;
    }
    if (!c.paper && has_end) add_edge(r, dxf_apply(t, x1, y1), dxf_apply(t, x2, y2), 0);
    return end;
}

// ARC: 10, 20 centre, 40 radius, 50, 51 start and end angle in degrees,
// counter-clockwise (object coordinates). The span is reduced to (0, 360];
// a span of a whole turn is a circle; equal angles or no radius add nothing.
size_t read_arc(dxf_reader &r, size_t i, const dxf_transform &t, bool circle) {
    dxf_common c;
    double cx = 0, cy = 0, rad = 0, a0 = 0, a1 = 0;
    bool complete = false;
    size_t end = next_entity(r, i);
    for (size_t k = i + 1; k < end; k++) {
        const dxf_group &g = grp(r, k);
        common_group(&c, g);
        if (g.code == 10) cx = g.real;
        if (g.code == 20) cy = g.real;
        if (g.code == 40) rad = g.real, complete = complete || circle;
        if (g.code == 50) a0 = g.real;
        if (g.code == 51) a1 = g.real, complete = true;
    }
    dxf_transform ot;
    if (c.paper || !complete || !object_transform(r, c, t, &ot)) return end;
    double span = circle ? 360.0 : std::fmod(a1 - a0, 360.0);
    if (span < 0) span += 360.0;
    if (rad <= 0 || (!circle && a1 == a0)) {
        r.notes.degenerate++;
        return end;
    }
    if (span == 0) span = 360.0;  // a whole turn given as 0 to 360
    if (span == 360.0) {
        add_circle(r, ot, cx, cy, rad);
        return end;
    }
    int sense = dxf_curve_sense(ot);
    if (sense == 0) {
        r.notes.unequal_curves++;
        return end;
    }
    double s = a0 * M_PI / 180, e = a1 * M_PI / 180;
    dxf_point2 ps = dxf_apply(ot, cx + rad * std::cos(s), cy + rad * std::sin(s));
    dxf_point2 pe = dxf_apply(ot, cx + rad * std::cos(e), cy + rad * std::sin(e));
    dxf_piece p{true, ps.x, ps.y, pe.x, pe.y, sense * span * M_PI / 180, false, 0, 0, 0, 0};
    // An arc that falls short of a whole turn by less than its ends' merge
    // distance is the circle it was drawn as; which it is, the adding phase
    // decides, when the merge distance is known.
    if (span >= DXF_WHOLE_TURN_DEGREES) {
        dxf_point2 left = dxf_apply(ot, cx - rad, cy), right = dxf_apply(ot, cx + rad, cy);
        p.whole_turn = true;
        p.lx = left.x, p.ly = left.y, p.rx = right.x, p.ry = right.y;
    }
    add_piece(r, p);
    return end;
}

// Linetypes that draw a polyline's segments solid.
bool continuous_linetype(const std::string &name) {
    static const char *const solid[] = {"CONTINUOUS", "BYLAYER", "BYBLOCK"};
    for (const char *s : solid)
        if (strcasecmp(name.c_str(), s) == 0) return true;
    return false;
}

// POLYLINE with its VERTEX entities and SEQEND. 70 bit 0 closes it; 42 on a
// vertex is the bulge of the segment that starts there (4 atan(bulge) is the
// arc's angle, positive counter-clockwise); 6 on a vertex sets the linetype
// from there on. 3-D polylines have world coordinates; polygon and polyface
// meshes add nothing, nor do spline frame control points.
size_t read_polyline(dxf_reader &r, size_t i, const dxf_transform &t) {
    dxf_common c;
    int64_t flags = 0;
    size_t k = next_entity(r, i);
    for (size_t j = i + 1; j < k; j++) {
        const dxf_group &g = grp(r, j);
        common_group(&c, g);
        if (g.code == 70) flags = g.integer;
    }
    bool three_d = flags & 8, mesh = flags & (16 | 64);
    dxf_transform ot = t;
    bool use = !c.paper && !mesh;
    if (use && !three_d) use = object_transform(r, c, t, &ot);
    int sense = dxf_curve_sense(ot);
    bool dashed = false, first = true;
    dxf_point2 first_p{0, 0}, prev{0, 0}, cur{0, 0};
    double prev_bulge = 0;
    // The segment from prev to cur with prev's bulge, unless its linetype drops it.
    auto segment = [&](dxf_point2 a, dxf_point2 b, double bulge) {
        if (dashed) return;
        if (bulge == 0 || three_d) {
            add_edge(r, dxf_apply(ot, a.x, a.y), dxf_apply(ot, b.x, b.y), 0);
        } else if (sense == 0) {
            r.notes.unequal_curves++;
        } else {
            add_edge(r, dxf_apply(ot, a.x, a.y), dxf_apply(ot, b.x, b.y),
                     sense * 4 * std::atan(bulge));
        }
    };
    while (is_zero(grp(r, k), "VERTEX")) {
        size_t v = k;
        k = next_entity(r, k);
        double bulge = 0;
        int64_t vflags = 0;
        for (size_t j = v + 1; j < k; j++) {
            const dxf_group &g = grp(r, j);
            if (g.code == 10) cur.x = g.real;
            if (g.code == 20) cur.y = g.real;
            if (g.code == 42) bulge = g.real;
            if (g.code == 70) vflags = g.integer;
            if (g.code == 6) dashed = !continuous_linetype(g.text);
        }
        if (!use || (vflags & 16)) continue;
        if (first) {
            first_p = cur;
            first = false;
        } else {
            segment(prev, cur, prev_bulge);
        }
        prev = cur;
        prev_bulge = bulge;
        poll_break(r);
    }
    if (use && !first && (flags & 1)) segment(prev, first_p, prev_bulge);
    if (is_zero(grp(r, k), "SEQEND")) k = next_entity(r, k);
    return k;
}

// INSERT: 2 block name, 10, 20 insertion point, 41, 42 scales, 50 rotation
// in degrees (object coordinates); an array insert (MINSERT) adds 70 and 71,
// its column and row counts, and 44 and 45, their spacings. The block's
// entities are read under the composed transform of each copy: a point v of
// the block lands at t(O(insertion + R(rotation) ((column spacing) j, (row
// spacing) i) + R(rotation) S(scales) (v - base))), the spacings unscaled.
// Every copy counts towards the expansion cap.
size_t read_insert(dxf_reader &r, size_t i, const dxf_transform &t, int depth) {
    dxf_common c;
    std::string name;
    double ix = 0, iy = 0, sx = 1, sy = 1, rot = 0, col_step = 0, row_step = 0;
    int64_t columns = 1, rows = 1;
    size_t end = next_entity(r, i);
    for (size_t k = i + 1; k < end; k++) {
        const dxf_group &g = grp(r, k);
        common_group(&c, g);
        if (g.code == 2) name = g.text;
        if (g.code == 10) ix = g.real;
        if (g.code == 20) iy = g.real;
        if (g.code == 41) sx = g.real;
        if (g.code == 42) sy = g.real;
        if (g.code == 50) rot = g.real * M_PI / 180;
        if (g.code == 70) columns = g.integer;
        if (g.code == 71) rows = g.integer;
        if (g.code == 44) col_step = g.real;
        if (g.code == 45) row_step = g.real;
    }
    // Copies at one place are one copy; a count below 1 is a single insert.
    if (columns < 1 || col_step == 0) columns = 1;
    if (rows < 1 || row_step == 0) rows = 1;
    if (!r.has_header) {
        r.no_header_insert = true;
        return end;
    }
    dxf_transform ot;
    if (c.paper || !object_transform(r, c, t, &ot)) return end;
    auto found = r.blocks.find(block_key(name));
    if (found == r.blocks.end()) {
        r.notes.missing_blocks++;
        return end;
    }
    bool open = false;
    for (const std::string *n : r.open_blocks) open = open || n == &found->first;
    if (open || depth >= DXF_MAX_DEPTH) {
        r.notes.recursive_inserts++;
        return end;
    }
    const dxf_reader::block_def &b = found->second;
    double cs = std::cos(rot), sn = std::sin(rot);
    r.open_blocks.push_back(&found->first);
    for (int64_t row = 0; row < rows; row++) {
        for (int64_t col = 0; col < columns; col++) {
            if (++r.expansions > DXF_MAX_EXPANSIONS) raise_error_code(DXF_RAISE_TOO_LARGE);
            double ox = col * col_step, oy = row * row_step;  // the grid, rotated unscaled
            dxf_transform local{0, 0, sx * cs, -sy * sn, sx * sn, sy * cs};
            dxf_point2 shift = dxf_apply(local, -b.bx, -b.by);
            local.tx = ix + cs * ox - sn * oy + shift.x;
            local.ty = iy + sn * ox + cs * oy + shift.y;
            read_entities(r, b.first, dxf_compose(ot, local), true, depth + 1);
        }
    }
    r.open_blocks.pop_back();
    return end;
}

// The entity loop from group i: up to ENDSEC at the top level, up to ENDBLK
// inside a block. Raises 3 when the groups end first, 4 on Esc.
void read_entities(dxf_reader &r, size_t i, const dxf_transform &t, bool in_block, int depth) {
    for (;;) {
        if (r.no_header_insert) return;
        poll_break(r);
        const dxf_group &g = grp(r, i);
        if (g.code != 0) {
            i = next_entity(r, i);
            continue;
        }
        switch (dxf_keyword_index(g.text.c_str())) {
            case KW_ENDSEC:
                if (in_block) raise_error_code(ERR_INVALID_DATA);  // a block without ENDBLK
                return;
            case KW_ENDBLK:
                if (in_block) return;
                i = next_entity(r, i);
                break;
            case KW_EOF:
                raise_error_code(ERR_INVALID_DATA);
            case KW_POINT:
                i = read_point(r, i, t);
                break;
            case KW_LINE:
                i = read_line(r, i, t);
                break;
            case KW_ARC:
                i = read_arc(r, i, t, false);
                break;
            case KW_CIRCLE:
                i = read_arc(r, i, t, true);
                break;
            case KW_POLYLINE:
                i = read_polyline(r, i, t);
                break;
            case KW_INSERT:
                i = read_insert(r, i, t, depth);
                break;
            default:
                // Curves of kinds the reader does not take are worth a note:
                // a drawing of them would otherwise import as nothing.
                if (g.text == "LWPOLYLINE" || g.text == "ELLIPSE" || g.text == "SPLINE")
                    r.notes.unread_curves++;
                i = next_entity(r, i);
                break;
        }
    }
}

// Index of the ENDSEC that closes the section whose groups start at i.
size_t section_end(const dxf_reader &r, size_t i) {
    while (!is_zero(grp(r, i), "ENDSEC")) i++;
    return i;
}

struct dxf_extents {
    bool has_min = false, has_max = false;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

// HEADER from group i to its ENDSEC: the extents variables, each up to the
// next variable (code 9) or the section's end.
void read_header(const dxf_reader &r, size_t i, size_t end, dxf_extents *x) {
    while (i < end) {
        const dxf_group &g = grp(r, i);
        bool is_min = g.code == 9 && g.text == "$EXTMIN",
             is_max = g.code == 9 && g.text == "$EXTMAX";
        i++;
        if (!is_min && !is_max) continue;
        for (; i < end && grp(r, i).code != 9 && grp(r, i).code != 0; i++) {
            const dxf_group &v = grp(r, i);
            if (v.code == 10) (is_min ? x->xmin : x->xmax) = v.real;
            if (v.code == 20) (is_min ? x->ymin : x->ymax) = v.real;
        }
        (is_min ? x->has_min : x->has_max) = true;
    }
}

// BLOCKS from group i to its ENDSEC: each BLOCK's name, base point and first
// entity. The first definition of a name counts.
void read_blocks(dxf_reader &r, size_t i, size_t end) {
    while (i < end) {
        if (!is_zero(grp(r, i), "BLOCK")) {
            i++;
            continue;
        }
        size_t body = next_entity(r, i);
        std::string name;
        double bx = 0, by = 0;
        for (size_t k = i + 1; k < body; k++) {
            const dxf_group &g = grp(r, k);
            if (g.code == 2) name = g.text;
            if (g.code == 10) bx = g.real;
            if (g.code == 20) by = g.real;
        }
        r.blocks.emplace(block_key(name), dxf_reader::block_def{body, bx, by});
        i = body;
    }
}

// The sections, found by name: HEADER, BLOCKS and every ENTITIES section (a
// file may hold several). Raises 3 when a section is not closed or there is
// no ENTITIES section.
void read_sections(dxf_reader &r, dxf_extents *x) {
    size_t i = 0, n = r.g->size();
    while (i < n) {
        if (!is_zero(grp(r, i), "SECTION")) {
            if (is_zero(grp(r, i), "EOF")) break;
            i++;
            continue;
        }
        const dxf_group &name = grp(r, i + 1);
        size_t first = i + 2, end = section_end(r, first - 1);
        if (name.code == 2 && name.text == "HEADER") {
            r.has_header = true;
            read_header(r, first, end, x);
        } else if (name.code == 2 && name.text == "BLOCKS") {
            read_blocks(r, first, end);
        } else if (name.code == 2 && name.text == "ENTITIES") {
            r.entities.push_back(first);
        }
        i = end + 1;
    }
    if (r.entities.empty()) raise_error_code(ERR_INVALID_DATA);
}

// A coordinate of the model (its length unit) that the model file can hold:
// written as the writer writes it, within the readers' bound in metres.
bool within_model_bound(const model_state *m, double v) {
    if (!(std::fabs(v) <= DXF_MAX_EXTENT)) return false;
    float stored = model_length_to_file(static_cast<float>(v), m->length_factor);
    return std::fabs(stored) <= FLOAT_BOUND_COORDINATE;
}

// Drawing extents worth a view window: both given, of positive size and
// within the model file's bound.
bool usable_extents(const model_state *m, const dxf_extents &x) {
    if (!x.has_min || !x.has_max) return false;
    for (double v : {x.xmin, x.ymin, x.xmax, x.ymax})
        if (!within_model_bound(m, v)) return false;
    return x.xmax > x.xmin && x.ymax > x.ymin;
}

// A bounding box; empty while x1 > x2.
struct dxf_box {
    double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
    void take(double x, double y) {
        x1 = std::min(x1, x), y1 = std::min(y1, y);
        x2 = std::max(x2, x), y2 = std::max(y2, y);
    }
    void take(const dxf_box &b) {
        if (!b.empty()) take(b.x1, b.y1), take(b.x2, b.y2);
    }
    bool empty() const { return !(x1 <= x2); }
};

// Takes in the arc about (cx, cy) of radius rad that runs counter-clockwise
// from (sx, sy) over span radians: its ends and the points where it is
// leftmost, lowest, rightmost or highest.
void take_arc(dxf_box *b, double cx, double cy, double rad, double sx, double sy,
              double span) {
    double from = std::atan2(sy - cy, sx - cx);
    for (int k = 0; k < 4; k++) {
        double turn = std::fmod(k * M_PI / 2 - from, 2 * M_PI);
        if (turn < 0) turn += 2 * M_PI;
        if (turn <= span)
            b->take(cx + rad * std::cos(k * M_PI / 2), cy + rad * std::sin(k * M_PI / 2));
    }
}

// The centre and radius of the kernel's arc of piece p (add_edge_between's
// construction): running counter-clockwise from s to e over |angle|.
struct dxf_arc_shape {
    double sx, sy, cx, cy, radius, span;
};

dxf_arc_shape arc_shape(const dxf_piece &p) {
    bool forward = p.angle > 0;
    double sx = forward ? p.ax : p.bx, sy = forward ? p.ay : p.by;
    double ex = forward ? p.bx : p.ax, ey = forward ? p.by : p.ay;
    double theta = std::fabs(p.angle), dx = ex - sx, dy = ey - sy;
    double k = std::tan(M_PI / 2 - theta / 2);
    double cx = sx + (dx - k * dy) / 2, cy = sy + (dy + k * dx) / 2;
    return {sx, sy, cx, cy, std::hypot(cx - sx, cy - sy), theta};
}

// The box of what the pieces draw: points, edge ends and the bulges of arcs
// (for an arc of nearly a whole turn, its whole circle).
dxf_box pieces_box(const std::vector<dxf_piece> &pieces) {
    dxf_box b;
    for (const dxf_piece &p : pieces) {
        b.take(p.ax, p.ay);
        if (!p.edge) continue;
        b.take(p.bx, p.by);
        if (p.whole_turn) {
            double cx = (p.lx + p.rx) / 2, cy = (p.ly + p.ry) / 2;
            double rad = std::hypot(p.rx - p.lx, p.ry - p.ly) / 2;
            b.take(cx - rad, cy - rad), b.take(cx + rad, cy + rad);
        } else if (p.angle != 0) {
            dxf_arc_shape a = arc_shape(p);
            take_arc(&b, a.cx, a.cy, a.radius, a.sx, a.sy, a.span);
        }
    }
    return b;
}

// The box of what the model holds: its vertices and the bulges of its arcs.
dxf_box model_box(const model_state *m) {
    dxf_box b;
    model_extent(m, b.x1, b.y1, b.x2, b.y2);
    return b;
}

// "" when the model file can hold every piece, else the refusal: a drawing
// reaching beyond the bound of coordinates, or holding arcs too flat for the
// bound of arc radii and centres.
std::string bound_refusal(const model_state *m, const std::string &path,
                          const std::vector<dxf_piece> &pieces) {
    dxf_box b = pieces_box(pieces);
    if (!b.empty()) {
        for (double v : {b.x1, b.y1, b.x2, b.y2}) {
            if (within_model_bound(m, v)) continue;
            char bound[32];
            std::snprintf(bound, sizeof bound, "%.0f", double(FLOAT_BOUND_COORDINATE));
            return "!Drawing " + name_shown(path) + " reaches beyond " + bound +
                   " m from the origin, the bound of a model's coordinates";
        }
    }
    double arc_bound = FLOAT_BOUND_ARC * m->length_factor;
    for (const dxf_piece &p : pieces) {
        if (!p.edge || p.angle == 0) continue;
        dxf_arc_shape a = arc_shape(p);
        if (std::fabs(a.cx) + a.radius <= arc_bound && std::fabs(a.cy) + a.radius <= arc_bound)
            continue;
        char bound[32];
        std::snprintf(bound, sizeof bound, "%g", double(FLOAT_BOUND_ARC));
        return "!Drawing " + name_shown(path) + " has an arc whose centre lies beyond " + bound +
               " m, the bound of a model's arcs";
    }
    return "";
}

// ---- messages and hooks ----

void say(const model_state *m, const dxf_import_hooks *h, const std::string &text) {
    if (h && h->status)
        h->status(h->ctx, text.c_str());
    else if (m->hooks.status)
        m->hooks.status(m->hooks.ctx, text.c_str());
}

// Percentage shown last by the default progress display.
int progress_shown = -1;

void show_progress(model_state *m, const dxf_import_hooks *h, int phase, double fraction) {
    if (h && h->progress) {
        h->progress(h->ctx, phase, fraction);
        return;
    }
    // Reading is the first fifth of the work, adding the pieces the rest.
    int percent = static_cast<int>((phase == 0 ? 20 * fraction : 20 + 80 * fraction) + 0.5);
    if (percent == progress_shown) return;
    progress_shown = percent;
    char text[16];
    std::snprintf(text, sizeof text, "+%3d%%", percent);
    say(m, h, text);
}

bool break_requested(model_state *m, const dxf_import_hooks *h) {
    if (h && h->break_requested) return h->break_requested(h->ctx) != 0;
    return m->hooks.break_requested && m->hooks.break_requested(m->hooks.ctx);
}

void set_view(model_state *m, const dxf_import_hooks *h, float x1, float y1, float x2, float y2) {
    if (h && h->set_view_window)
        h->set_view_window(h->ctx, m, x1, y1, x2, y2);
    else
        model_set_window(m, x1, y1, x2, y2);
}

// The closing note of what was left out on purpose; empty when nothing was.
std::string notes_text(const dxf_import_notes &n) {
    struct item {
        int32_t count;
        const char *what;
    };
    const item items[] = {
        {n.unequal_curves, "curves under unequal scaling"},
        {n.tilted, "entities out of the drawing plane"},
        {n.recursive_inserts, "recursive block references"},
        {n.missing_blocks, "references to missing blocks"},
        {n.degenerate, "degenerate entities"},
        {n.unread_curves, "LWPOLYLINE, ELLIPSE or SPLINE entities"},
    };
    std::string text;
    for (const item &it : items) {
        if (it.count == 0) continue;
        text += text.empty() ? "DXF import left out " : ", ";
        text += std::to_string(it.count) + " " + it.what;
    }
    return text;
}

// Reads the file whole into buf. Raises 2 on a read error.
std::string slurp(xfile &f) {
    std::string buf;
    char chunk[65536];
    size_t n;
    while ((n = xfread_some(chunk, sizeof chunk, f)) > 0) buf.append(chunk, n);
    return buf;
}

}  // namespace

void dxf_clamp_window(const model_state *m, double w[4]) {
    double bound = FLOAT_BOUND_COORDINATE * m->length_factor * (1 - 4 * FLT_EPSILON);
    for (int k = 0; k < 4; k++) w[k] = std::clamp(w[k], -bound, bound);
}

int dxf_keyword_index(const char *text) {
    static const char *const keywords[] = {
        "$EXTMAX", "$EXTMIN",  "ARC",      "BLOCK",  "BLOCKS", "CIRCLE", "CONTINUOUS",
        "ENDBLK",  "ENDSEC",   "ENTITIES", "EOF",    "HEADER", "INSERT", "LINE",
        "POINT",   "POLYLINE", "SECTION",  "SEQEND", "VERTEX",
    };
    int lo = 0, hi = static_cast<int>(sizeof keywords / sizeof keywords[0]) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(text, keywords[mid]);
        if (c == 0) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

namespace {

// The reading phase: the file whole, its groups, sections and entities into
// r's pieces and the extents. Nothing of the model changes. Returns "" or the
// status message of the failure.
std::string read_drawing(dxf_reader &r, xfile &f, const std::string &path,
                         std::vector<dxf_group> *groups, dxf_extents *ext) {
    int code = catch_error_code([&] {
        stream_clear_failure();
        std::string buf = slurp(f);
        xfclose(f);
        *groups = dxf_read_groups(buf, [&](double fr) { show_progress(r.m, r.hooks, 0, fr); });
        r.g = groups;
        read_sections(r, ext);
        for (size_t first : r.entities) {
            read_entities(r, first, DXF_IDENTITY, false, 0);
            if (r.no_header_insert) break;
        }
    });
    xfdiscard(f);
    if (code == NO_ERROR_RAISED) return "";
    if (code == ERR_OUT_OF_MEMORY) return "!Out of memory";
    if (code == ERR_IO)
        return stream_last_failure().error_number == ENOSPC ? "!Disk full" : "!I/O error";
    if (code == ERR_USER_INTERRUPT) return "$Cancelled";
    if (code == DXF_RAISE_TOO_LARGE)
        return "!Drawing " + name_shown(path) + " is too large for a model: more than " +
               std::to_string(MODEL_MAX_EDGES) + " edges or " + std::to_string(MODEL_MAX_RECORDS) +
               " vertices";
    return "!File " + name_shown(path) + " has invalid format";
}

// The view from the geometry read, for a drawing without usable extents:
// left as it is when the model holds something and the window covers the
// box of what the file adds; else that box, widened to take in the model's
// own, made square about its centre (a side of 1 when it is a point).
void view_geometry(model_state *m, const dxf_import_hooks *hooks, dxf_box box) {
    if (box.empty()) return;
    const float *w = m->window;
    bool inside = w[0] <= box.x1 && w[1] <= box.y1 && w[2] >= box.x2 && w[3] >= box.y2;
    if (m->vertex_count > 0 && inside) return;
    if (m->vertex_count > 0) box.take(model_box(m));
    double cx = (box.x1 + box.x2) / 2, cy = (box.y1 + box.y2) / 2;
    double half = std::max(box.x2 - box.x1, box.y2 - box.y1) / 2;
    if (!(half > 0)) half = 0.5;
    double v[4] = {cx - half, cy - half, cx + half, cy + half};
    dxf_clamp_window(m, v);
    set_view(m, hooks, static_cast<float>(v[0]), static_cast<float>(v[1]),
             static_cast<float>(v[2]), static_cast<float>(v[3]));
}

// The view from usable extents: left as it is when the model holds something
// and the window covers them, else the extents, widened to take in the window
// when the model holds something.
void view_extents(model_state *m, const dxf_import_hooks *hooks, dxf_extents ext) {
    const float *w = m->window;
    bool inside = w[0] <= ext.xmin && w[1] <= ext.ymin && w[2] >= ext.xmax && w[3] >= ext.ymax;
    if (m->vertex_count > 0 && inside) return;
    if (m->vertex_count > 0) {
        ext.xmin = std::min<double>(ext.xmin, w[0]);
        ext.ymin = std::min<double>(ext.ymin, w[1]);
        ext.xmax = std::max<double>(ext.xmax, w[2]);
        ext.ymax = std::max<double>(ext.ymax, w[3]);
    }
    set_view(m, hooks, static_cast<float>(ext.xmin), static_cast<float>(ext.ymin),
             static_cast<float>(ext.xmax), static_cast<float>(ext.ymax));
}

// True when the ends, as floats, lie within twice the attraction radius: the
// kernel would make them one vertex.
bool ends_merge(double ax, double ay, double bx, double by, double radius) {
    float fax = static_cast<float>(ax), fay = static_cast<float>(ay);
    float fbx = static_cast<float>(bx), fby = static_cast<float>(by);
    return std::hypot(static_cast<double>(fbx) - fax, static_cast<double>(fby) - fay) <
           2 * radius;
}

// An edge from a to b with the kernel's angle; the end vertex b first.
void add_edge_piece(model_state *m, double ax, double ay, double bx, double by, double angle) {
    int32_t vb = insert_vertex_at(m, static_cast<float>(bx), static_cast<float>(by));
    int32_t va = insert_vertex_at(m, static_cast<float>(ax), static_cast<float>(ay));
    add_edge_between(m, va, vb, angle);
}

// The adding phase: every piece through the kernel, with the attraction
// radius at `radius`. An edge whose ends lie within twice the radius adds
// nothing, not even a vertex. Raises 4 on Esc, 1 when memory runs out; what
// was added stays.
void add_pieces(dxf_reader &r, double radius) {
    model_state *m = r.m;
    m->attraction_radius = radius;
    // The kernel's searches go through a grid over the drawing and the model
    // while the pieces are added, so that each looks near its place only; a
    // model with meshes is searched whole, as the grid cannot follow them.
    struct index_guard {
        model_state *m;
        ~index_guard() { spatial_index_remove(m); }
    } guard{m};
    if (!spatial_index_refused(m)) {
        dxf_box box = pieces_box(r.pieces);
        box.take(model_box(m));
        if (!box.empty()) {
            int32_t records = static_cast<int32_t>(2 * r.pieces.size()) + m->vertex_count +
                              m->edge_count;
            spatial_index_install(m, {box.x1, box.y1, box.x2, box.y2}, records);
        }
    }
    for (size_t done = 0; done < r.pieces.size(); done++) {
        if ((done & 63) == 0) {
            if (break_requested(m, r.hooks)) raise_error_code(ERR_USER_INTERRUPT);
            show_progress(m, r.hooks, 1, static_cast<double>(done) / r.pieces.size());
        }
        const dxf_piece &p = r.pieces[done];
        if (!p.edge) {
            insert_vertex_at(m, static_cast<float>(p.ax), static_cast<float>(p.ay));
        } else if (!ends_merge(p.ax, p.ay, p.bx, p.by, radius)) {
            add_edge_piece(m, p.ax, p.ay, p.bx, p.by, p.angle);
        } else if (p.whole_turn && !ends_merge(p.lx, p.ly, p.rx, p.ry, radius)) {
            // An arc whose ends meet is its whole circle: two half arcs, as
            // a CIRCLE gives.
            add_edge_piece(m, p.rx, p.ry, p.lx, p.ly, M_PI);
            add_edge_piece(m, p.rx, p.ry, p.lx, p.ly, -M_PI);
        } else {
            r.notes.degenerate++;
            continue;
        }
        r.notes.pieces++;
    }
    show_progress(m, r.hooks, 1, 1.0);
}

}  // namespace

int dxf_import_file(model_state *m, const std::string &path, const dxf_import_hooks *hooks,
                    dxf_import_notes *notes_out) {
    dxf_reader r;
    r.hooks = hooks;
    r.m = m;
    if (notes_out) *notes_out = dxf_import_notes{};
    xfile f = xftry_open(path.c_str(), "rb");
    if (!f) {
        say(m, hooks, "!Unable to open file " + name_shown(path));
        return DXF_REFUSED;
    }
    say(m, hooks, "Reading file " + name_shown(path) + "...");
    progress_shown = -1;
    std::vector<dxf_group> groups;
    dxf_extents ext;
    std::string failure = read_drawing(r, f, path, &groups, &ext);
    if (notes_out) *notes_out = r.notes;
    if (!failure.empty()) {
        say(m, hooks, failure);
        return DXF_REFUSED;
    }

    failure = bound_refusal(m, path, r.pieces);
    if (!failure.empty()) {
        say(m, hooks, failure);
        return DXF_REFUSED;
    }

    double tolerance_before = m->tolerance, saved_radius = m->attraction_radius;
    // The view, and with it the merge distance, comes from the drawing's
    // extents, or, when they are missing or unusable, from what it adds.
    if (r.has_header && usable_extents(m, ext))
        view_extents(m, hooks, ext);
    else
        view_geometry(m, hooks, pieces_box(r.pieces));
    // End points merge within twice the import's radius: 10 times the part
    // of the tolerance that follows the window's width, but never less than
    // a float step or two of the coordinates, so that ends that differ only
    // by rounding to floats meet also far from the origin. (The tolerance's
    // own floor of float steps, taken ten times, would swallow a small
    // drawing there.)
    double magnitude = 0;
    for (const dxf_piece &p : r.pieces)
        magnitude = std::max(
            {magnitude, std::fabs(p.ax), std::fabs(p.ay), std::fabs(p.bx), std::fabs(p.by)});
    double width = std::fabs(static_cast<double>(m->window[2]) - m->window[0]);
    double radius = std::max(10 * std::min(m->tolerance, DXF_TOLERANCE_PER_WIDTH * width),
                             FLT_EPSILON * magnitude);
    int code = catch_error_code([&] { add_pieces(r, radius); });
    int result = DXF_STOPPED;
    if (code == ERR_USER_INTERRUPT) {
        say(m, hooks, "$Cancelled");
    } else if (code != NO_ERROR_RAISED) {
        say(m, hooks, code == ERR_OUT_OF_MEMORY ? "!Out of memory" : "!Internal error");
    } else if (r.no_header_insert) {
        say(m, hooks, "!Blocks are not supported for DXF file without header");
    } else {
        // What was left out stays on the status line until the user goes on,
        // above all when the drawing added nothing at all.
        result = DXF_IMPORTED;
        std::string note = notes_text(r.notes);
        if (r.notes.pieces == 0)
            say(m, hooks, "$No points, lines, arcs, circles or polylines in the drawing plane" +
                              (note.empty() ? "" : "; " + note));
        else if (!note.empty())
            say(m, hooks, "$" + note);
    }
    // The saved radius comes back, scaled like the tolerance by a view change.
    m->attraction_radius =
        tolerance_before > 0 ? saved_radius * (m->tolerance / tolerance_before) : saved_radius;
    if (notes_out) *notes_out = r.notes;
    return result;
}

int dxf_import_command(model_state *m, const dxf_import_hooks *hooks) {
    say(m, hooks, "Select file from the list");
    std::string path;
    if (!file_dialog(path, "*.dxf", "DXF File", "OK")) return 1;
    // Esc and Ctrl-C reach the import through the keyboard poll unless the
    // caller polls otherwise.
    dxf_import_hooks h = hooks ? *hooks : dxf_import_hooks{};
    if (h.break_requested == nullptr && m->hooks.break_requested == nullptr)
        h.break_requested = [](void *) { return user_break_requested(); };
    return dxf_import_file(m, path, &h);
}
