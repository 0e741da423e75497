// The DXF import on small files written by the tests: extents and the view,
// each entity kind, block references and their transforms, linetypes, the
// merge distance, Esc, and the files it must refuse without touching the model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "modeler/dxf_import.h"
#include "model/geometry.h"
#include "model/model_file.h"
#include "model/spatial_index.h"
#include "platform/conv_memory.h"
#include "tests/support/io_fixtures.h"

namespace {

// A model with a 0..10 window whose status messages are kept.
struct dxf_model {
    model_state m;
    std::vector<std::string> messages;
    int stop_at_edges = -1;  // break_requested answers yes from this edge count on

    dxf_model() {
        model_init(&m);
        m.hooks.ctx = this;
        m.hooks.status = [](void *c, const char *t) {
            static_cast<dxf_model *>(c)->messages.push_back(t);
        };
        m.hooks.break_requested = [](void *c) {
            auto *d = static_cast<dxf_model *>(c);
            return d->stop_at_edges >= 0 && d->m.edge_count >= d->stop_at_edges ? 1 : 0;
        };
        model_set_window(&m, 0, 0, 10, 10);
    }
    ~dxf_model() { model_free(&m); }
    bool said(const std::string &text) const {
        for (const std::string &s : messages)
            if (s == text) return true;
        return false;
    }
};

// Group text: code and value lines.
std::string g(int code, const std::string &value) {
    return std::to_string(code) + "\n" + value + "\n";
}
std::string g(int code, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return g(code, std::string(text));
}

std::string section(const std::string &name, const std::string &body) {
    return g(0, "SECTION") + g(2, name) + body + g(0, "ENDSEC");
}
std::string extents(double x1, double y1, double x2, double y2) {
    return g(9, "$EXTMIN") + g(10, x1) + g(20, y1) + g(30, 0.0) + g(9, "$EXTMAX") + g(10, x2) +
           g(20, y2) + g(30, 0.0);
}
// A file with a header (extents when given), blocks and entities.
std::string dxf(const std::string &entities, const std::string &blocks = "",
                const std::string &header = g(9, "$ACADVER") + g(1, "AC1009")) {
    return section("HEADER", header) + (blocks.empty() ? "" : section("BLOCKS", blocks)) +
           section("ENTITIES", entities) + g(0, "EOF");
}

std::string line(double x1, double y1, double x2, double y2, const std::string &extra = "") {
    return g(0, "LINE") + g(8, "0") + extra + g(10, x1) + g(20, y1) + g(11, x2) + g(21, y2);
}
std::string arc(double cx, double cy, double r, double a0, double a1,
                const std::string &extra = "") {
    return g(0, "ARC") + g(10, cx) + g(20, cy) + g(40, r) + g(50, a0) + g(51, a1) + extra;
}
std::string circle(double cx, double cy, double r) {
    return g(0, "CIRCLE") + g(10, cx) + g(20, cy) + g(40, r);
}
std::string point(double x, double y) {
    return g(0, "POINT") + g(10, x) + g(20, y);
}
struct pv {
    double x, y, bulge;
    std::string linetype;
};
std::string polyline(const std::vector<pv> &vs, bool closed) {
    std::string s = g(0, "POLYLINE") + g(66, "1") + g(70, closed ? "1" : "0");
    for (const pv &v : vs) {
        s += g(0, "VERTEX") + g(10, v.x) + g(20, v.y);
        if (v.bulge != 0) s += g(42, v.bulge);
        if (!v.linetype.empty()) s += g(6, v.linetype);
    }
    return s + g(0, "SEQEND");
}
std::string block(const std::string &name, double bx, double by, const std::string &body) {
    return g(0, "BLOCK") + g(2, name) + g(70, "0") + g(10, bx) + g(20, by) + body + g(0, "ENDBLK");
}
std::string insert(const std::string &name, double x, double y, double sx = 1, double sy = 1,
                   double rot = 0, const std::string &extra = "") {
    return g(0, "INSERT") + g(2, name) + g(10, x) + g(20, y) + g(41, sx) + g(42, sy) + g(50, rot) +
           extra;
}

struct import_run {
    int result;
    dxf_import_notes notes;
};

import_run run_import(dxf_model &d, const std::string &text) {
    io_fixtures::scratch_dir dir;
    io_fixtures::write_file(dir / "drawing.dxf", text);
    import_run r{};
    r.result = dxf_import_file(&d.m, dir / "drawing.dxf", nullptr, &r.notes);
    EXPECT_EQ(model_check(&d.m), 0);
    return r;
}

bool on_model(const model_state *m, double x, double y) {
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        if (point_on_edge(m, x, y, e, 1e-4)) return true;
    return false;
}

int arc_edges(const model_state *m) {
    int n = 0;
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        n += model_edge(m, e)->radius != 0;
    return n;
}

TEST(DxfKeywords, EveryKeywordIsFoundAtItsPlaceAndNothingElse) {
    const char *sorted[] = {"$EXTMAX",  "$EXTMIN",    "ARC",    "BLOCK",  "BLOCKS",
                            "CIRCLE",   "CONTINUOUS", "ENDBLK", "ENDSEC", "ENTITIES",
                            "EOF",      "HEADER",     "INSERT", "LINE",   "POINT",
                            "POLYLINE", "SECTION",    "SEQEND", "VERTEX"};
    for (int i = 0; i < 19; i++) EXPECT_EQ(dxf_keyword_index(sorted[i]), i) << sorted[i];
    for (const char *other : {"", "line", "LWPOLYLINE", "ZZZ", "$EXT", "A"})
        EXPECT_EQ(dxf_keyword_index(other), -1) << other;
}

TEST(DxfImport, HeaderExtentsSetOrWidenTheView) {
    struct row {
        bool has_vertex;
        float window[4];
        std::string header;
        float expected[4];
    } rows[] = {
        // An empty model takes the extents exactly.
        {false, {0, 0, 10, 10}, extents(0, 0, 100, 50), {0, 0, 100, 50}},
        // A window that covers them stays.
        {true, {-10, -10, 200, 200}, extents(0, 0, 100, 50), {-10, -10, 200, 200}},
        // One that covers a part becomes the union.
        {true, {50, -20, 150, 20}, extents(0, 0, 100, 50), {0, -20, 150, 50}},
        // ezdxf's defaults, inverted ones, half ones and ones beyond what a
        // model file holds give way to the box of the line, squared.
        {false, {0, 0, 10, 10}, extents(1e20, 1e20, -1e20, -1e20), {500, 600, 700, 800}},
        {false, {0, 0, 10, 10}, extents(5, 5, 1, 1), {500, 600, 700, 800}},
        {false, {0, 0, 10, 10}, g(9, "$EXTMIN") + g(10, 0.0) + g(20, 0.0), {500, 600, 700, 800}},
        {false, {0, 0, 10, 10}, extents(0, 0, 2e6, 2e6), {500, 600, 700, 800}},
        // Into a model that holds something: its window stays when it covers
        // the line, else the box takes in the model's own (the vertex at 1, 1)
        // and is squared about its centre.
        {true, {0, 0, 1000, 1000}, extents(5, 5, 1, 1), {0, 0, 1000, 1000}},
        {true, {0, 0, 10, 10}, extents(5, 5, 1, 1), {-49, 1, 750, 800}},
        // $EXTMAX last in the header: its reading stops at ENDSEC and does not
        // take the coordinates of the first entity.
        {false,
         {0, 0, 10, 10},
         g(9, "$EXTMIN") + g(10, 1.0) + g(20, 2.0) + g(9, "$EXTMAX") + g(10, 30.0) + g(20, 40.0),
         {1, 2, 30, 40}},
    };
    for (const row &r : rows) {
        dxf_model d;
        model_set_window(&d.m, r.window[0], r.window[1], r.window[2], r.window[3]);
        if (r.has_vertex) insert_vertex_at(&d.m, 1, 1);
        EXPECT_EQ(run_import(d, dxf(line(500, 600, 700, 800), "", r.header)).result, DXF_IMPORTED);
        for (int k = 0; k < 4; k++) EXPECT_EQ(d.m.window[k], r.expected[k]) << r.header;
    }
    // Without a header the view is the box of what the file adds; a lone
    // point gets a window of side 1 about it.
    struct plain_row {
        std::string entities;
        float expected[4];
    } plain[] = {
        {line(0, 0, 50, 20), {0, -15, 50, 35}},
        {point(3, 4), {2.5, 3.5, 3.5, 4.5}},
    };
    for (const plain_row &r : plain) {
        dxf_model d;
        io_fixtures::scratch_dir dir;
        io_fixtures::write_file(dir / "plain.dxf", section("ENTITIES", r.entities) + g(0, "EOF"));
        EXPECT_EQ(dxf_import_file(&d.m, dir / "plain.dxf", nullptr), DXF_IMPORTED);
        for (int k = 0; k < 4; k++) EXPECT_EQ(d.m.window[k], r.expected[k]) << r.entities;
    }
}

// The merge distance follows the window the geometry gives: ends 4.1e-4
// apart in a drawing 245 wide without extents are one vertex (20 tolerances
// of a 245-wide window are 5.8e-3), where the 0..10 window kept them apart.
TEST(DxfImport, TheMergeDistanceOfADrawingWithoutExtentsFollowsItsSize) {
    dxf_model d;
    import_run r = run_import(d, dxf(line(0, 0, 245, 0) + line(245.00041, 0, 245, 100) +
                                     line(245, 100, 0, 0)));
    EXPECT_EQ(r.result, DXF_IMPORTED);
    EXPECT_EQ(d.m.vertex_count, 3);
    EXPECT_EQ(d.m.edge_count, 3);
    EXPECT_EQ(d.m.block_count, 3);  // the outer region, its hole, the triangle
}

// Coordinates a model file cannot hold (beyond 1e6 m, in the model's length
// unit) refuse the drawing before anything is added; the same drawing in
// millimetres of a model in millimetres is within the bound.
TEST(DxfImport, CoordinatesBeyondTheModelFilesBoundAreRefused) {
    std::string survey = line(500000, 5400000, 500010, 5400000) +
                         line(500010, 5400000, 500010, 5400010) +
                         line(500010, 5400010, 500000, 5400010) +
                         line(500000, 5400010, 500000, 5400000);
    std::string bulge = arc(999990, 0, 20, 270, 90);  // ends within, its bulge beyond
    for (const std::string &text : {dxf(survey), dxf(bulge, "", extents(0, 0, 10, 10))}) {
        dxf_model d;
        insert_vertex_at(&d.m, 5, 5);
        import_run r = run_import(d, text);
        EXPECT_EQ(r.result, DXF_REFUSED);
        EXPECT_EQ(d.m.vertex_count, 1);
        EXPECT_EQ(d.m.window[2], 10.0f);
        ASSERT_FALSE(d.messages.empty());
        EXPECT_EQ(d.messages.back().rfind("!Drawing ", 0), 0u) << d.messages.back();
        EXPECT_NE(d.messages.back().find(" reaches beyond 1000000 m from the origin, the bound "
                                         "of a model's coordinates"),
                  std::string::npos)
            << d.messages.back();
    }
    dxf_model mm;
    mm.m.length_factor = 1000;
    EXPECT_EQ(run_import(mm, dxf(survey)).result, DXF_IMPORTED);
    EXPECT_EQ(mm.m.edge_count, 4);
    // A bulge so slight that the arc's centre lies beyond the bound of arcs.
    dxf_model flat;
    import_run r = run_import(flat, dxf(polyline({{0, 0, 1e-17, ""}, {10, 0, 0, ""}}, false)));
    EXPECT_EQ(r.result, DXF_REFUSED);
    EXPECT_EQ(flat.m.vertex_count, 0);
    ASSERT_FALSE(flat.messages.empty());
    EXPECT_NE(flat.messages.back().find(" has an arc whose centre lies beyond 1e+15 m, the bound "
                                        "of a model's arcs"),
              std::string::npos)
        << flat.messages.back();
}

TEST(DxfImport, TheAttractionRadiusComesBackScaledWithTheView) {
    dxf_model d;
    d.m.attraction_radius = 0.07;  // edited by the user
    run_import(d, dxf(line(0, 0, 1, 1), "", extents(0, 0, 100, 100)));
    EXPECT_NEAR(d.m.attraction_radius, 0.7, 1e-9);
    // A view left as it was leaves the radius as it was.
    dxf_model e;
    insert_vertex_at(&e.m, 5, 5);
    e.m.attraction_radius = 0.07;
    run_import(e, dxf(line(0, 0, 1, 1)));
    EXPECT_EQ(e.m.window[2], 10.0f);
    EXPECT_EQ(e.m.attraction_radius, 0.07);
}

TEST(DxfImport, CirclesAndArcs) {
    dxf_model d;
    ASSERT_EQ(run_import(d, dxf(circle(3, 4, 2))).result, DXF_IMPORTED);
    EXPECT_EQ(d.m.vertex_count, 2);
    EXPECT_EQ(arc_edges(&d.m), 2);
    EXPECT_EQ(nearest_vertex(&d.m, 1, 4), nearest_vertex(&d.m, 1.01, 4.01));
    for (int32_t v = model_first_vertex(&d.m); v >= 0; v = model_next_vertex(&d.m, v)) {
        const editor_vertex *r = model_vertex(&d.m, v);
        EXPECT_TRUE((r->x == 1 || r->x == 5) && r->y == 4);
    }
    EXPECT_TRUE(on_model(&d.m, 3, 6) && on_model(&d.m, 3, 2));

    // 350 to 10 degrees is the short arc through 0 degrees; 0 to 360 and
    // 90 to 810 are whole circles, and so are 0 to 359.9999 and 10 to
    // 9.99995, whose ends merge.
    dxf_model a;
    run_import(a, dxf(arc(0, 0, 4, 350, 10) + arc(20, 0, 1, 0, 360) + arc(30, 0, 1, 90, 810) +
                      arc(40, 0, 1, 0, 359.9999) + arc(50, 0, 1, 10, 9.99995)));
    EXPECT_TRUE(on_model(&a.m, 4, 0));
    EXPECT_FALSE(on_model(&a.m, -4, 0));
    for (double cx : {20, 30, 40, 50}) {
        EXPECT_TRUE(on_model(&a.m, cx, 1) && on_model(&a.m, cx, -1)) << cx;
        EXPECT_TRUE(on_model(&a.m, cx + std::cos(0.5), std::sin(0.5))) << cx;
        EXPECT_NE(nearest_vertex(&a.m, cx - 1, 0), nearest_vertex(&a.m, cx + 1, 0));
    }
    EXPECT_EQ(arc_edges(&a.m), 9);
    EXPECT_EQ(a.m.vertex_count, 10);
}

TEST(DxfImport, EndPointsMergeWithinTwentyTolerances) {
    // The window from the lines' box is 8 wide: the tolerance is 9.5e-6, so
    // ends 1e-4 apart merge and ends 1e-3 apart do not.
    dxf_model d;
    run_import(
        d, dxf(line(1, 1, 5, 1) + line(5.0001, 1, 5, 4) + line(1, 6, 5, 6) + line(5.001, 6, 5, 9)));
    EXPECT_EQ(d.m.vertex_count, 7);
    EXPECT_EQ(d.m.edge_count, 4);
}

TEST(DxfImport, DegenerateEntitiesAndPaperSpaceAddNothing) {
    dxf_model d;
    import_run r = run_import(d, dxf(line(2, 2, 2, 2) + circle(5, 5, 0) + arc(1, 1, 1, 30, 30) +
                                     line(1, 1, 9, 9, g(67, "1"))));
    EXPECT_EQ(r.result, DXF_IMPORTED);
    EXPECT_EQ(d.m.vertex_count, 0);
    EXPECT_EQ(r.notes.degenerate, 3);
}

// What was left out stays on the status line ('$'); a drawing that adds
// nothing says so, with what it left out.
TEST(DxfImport, TheNoteOfWhatWasLeftOutStays) {
    std::string lw = g(0, "LWPOLYLINE") + g(90, "2") + g(10, 0.0) + g(20, 0.0) + g(10, 1.0) +
                     g(20, 1.0);
    struct row {
        std::string entities;
        std::string message;
    } rows[] = {
        {lw + lw, "$No points, lines, arcs, circles or polylines in the drawing plane; DXF import "
                  "left out 2 LWPOLYLINE, ELLIPSE or SPLINE entities"},
        {g(0, "TEXT") + g(1, "note"), "$No points, lines, arcs, circles or polylines in the "
                                      "drawing plane"},
        {lw + line(0, 0, 1, 0), "$DXF import left out 1 LWPOLYLINE, ELLIPSE or SPLINE entities"},
    };
    for (const row &r : rows) {
        dxf_model d;
        EXPECT_EQ(run_import(d, dxf(r.entities)).result, DXF_IMPORTED);
        ASSERT_FALSE(d.messages.empty());
        EXPECT_EQ(d.messages.back(), r.message);
    }
}

// Every ENTITIES section is read, also after one that holds only text.
TEST(DxfImport, EveryEntitiesSectionIsRead) {
    dxf_model d;
    std::string text = section("HEADER", "") + section("ENTITIES", g(0, "TEXT") + g(1, "title"));
    for (int k = 0; k < 16; k++) text += section("ENTITIES", line(k, 0, k, 1));
    import_run r = run_import(d, text + g(0, "EOF"));
    EXPECT_EQ(r.result, DXF_IMPORTED);
    EXPECT_EQ(d.m.edge_count, 16);
    EXPECT_TRUE(on_model(&d.m, 15, 0.5));
}

TEST(DxfImport, PolylinesWithBulgesClosingAndLinetypes) {
    // A bulge of 1 on the last vertex closes with a half circle turning
    // counter-clockwise from the last vertex to the first.
    dxf_model d;
    run_import(d, dxf(polyline({{0, 0, 0, ""}, {2, 0, 1, ""}}, true)));
    EXPECT_EQ(d.m.edge_count, 2);
    EXPECT_TRUE(on_model(&d.m, 1, 1));
    EXPECT_FALSE(on_model(&d.m, 1, -1));

    // A dashed vertex drops the segment ending at it and the later ones, up to
    // a vertex of a solid linetype in any spelling; the closing segment follows
    // the last vertex.
    struct row {
        std::vector<std::string> types;
        int edges;
    } rows[] = {
        {{"", "", "", "", ""}, 5},
        {{"", "DASHED", "", "Continuous", ""}, 3},
        {{"", "", "", "", "HIDDEN"}, 3},
        {{"", "DASHED", "bylayer", "ByBlock", "continuous"}, 4},
    };
    for (const row &r : rows) {
        std::vector<pv> vs;
        for (int i = 0; i < 5; i++)
            vs.push_back({std::cos(i * 1.2566), std::sin(i * 1.2566), 0, r.types[i]});
        dxf_model p;
        run_import(p, dxf(polyline(vs, true)));
        EXPECT_EQ(p.m.edge_count, r.edges) << r.types[1] << r.types[4];
    }
}

TEST(DxfImport, BlockTransforms) {
    std::string cell =
        block("CELL", 5, 5,
              line(5, 5, 7, 5) + arc(5, 5, 1, 0, 90) + circle(9, 9, 0.5) +
                  polyline({{5, 8, 0, ""}, {6, 8, 0.5, ""}, {7, 8, 0, ""}}, false) + point(5, 5));
    // The base point lands on the insertion point; scale 2 and any rotation
    // keep the curves.
    {
        dxf_model d;
        run_import(d, dxf(insert("CELL", 0, 0) + insert("CELL", 20, 0, 2, 2, 30), cell));
        EXPECT_EQ(nearest_vertex(&d.m, 0, 0), nearest_vertex(&d.m, 0.001, 0));
        EXPECT_TRUE(on_model(&d.m, 2, 0));
        EXPECT_TRUE(on_model(&d.m, 20 + 4 * std::cos(M_PI / 6), 4 * std::sin(M_PI / 6)));
        EXPECT_EQ(arc_edges(&d.m), 2 * (1 + 2 + 1));
    }
    // Scale (2, 1) leaves the arc, the circle and the bulge out, but keeps the
    // lines; so does a shear made of scale (2, 1) around a rotation by 90.
    for (const std::string &top : {insert("CELL", 0, 0, 2, 1), insert("OUTER", 0, 0, 2, 1)}) {
        dxf_model d;
        import_run r =
            run_import(d, dxf(top, cell + block("OUTER", 0, 0, insert("CELL", 0, 0, 1, 1, 90))));
        EXPECT_EQ(arc_edges(&d.m), 0);
        EXPECT_EQ(r.notes.unequal_curves, 3);
        EXPECT_EQ(d.m.edge_count, 2);  // the line and the straight segment
        EXPECT_EQ(r.result, DXF_IMPORTED);
        EXPECT_TRUE(d.said("$DXF import left out 3 curves under unequal scaling"));
    }
    // A mirror keeps arcs on their side of the chord: the quarter arc of the
    // first quadrant lands in the second, bulging away from the centre; so
    // does an arc whose extrusion is -Z, and a block inserted with it.
    {
        dxf_model d;
        std::string quarter = block("Q", 0, 0, arc(0, 0, 1, 0, 90));
        run_import(d, dxf(insert("Q", 0, 0, -1, 1) +
                              arc(3, 0, 1, 0, 90, g(210, 0.0) + g(220, 0.0) + g(230, -1.0)) +
                              insert("Q", 10, 0, 1, 1, 0, g(230, -1.0)),
                          quarter));
        double c = std::sqrt(0.5);
        EXPECT_TRUE(on_model(&d.m, -c, c));
        EXPECT_TRUE(on_model(&d.m, -3 - c, c));
        EXPECT_TRUE(on_model(&d.m, -10 - c, c));
        EXPECT_EQ(d.m.edge_count, 3);
    }
}

// An array insert (MINSERT) gives a copy per row and column, its grid turned
// with the insert and not scaled; block names ignore the case of letters.
TEST(DxfImport, ArrayInsertsAndBlockNamesInAnyCase) {
    std::string cell = block("Cell", 0, 0, line(0, 0, 1, 0));
    // Rotation 90: a column step of 3 goes up, a row step of 5 goes left;
    // scale 2 doubles the line, not the steps.
    std::string array = insert("CELL", 10, 10, 2, 2, 90, g(70, "3") + g(71, "2") + g(44, 3.0) +
                                                             g(45, 5.0));
    dxf_model d;
    import_run r = run_import(d, dxf(array + insert("cell", 0, 0), cell));
    EXPECT_EQ(r.result, DXF_IMPORTED);
    EXPECT_EQ(r.notes.missing_blocks, 0);
    EXPECT_EQ(d.m.edge_count, 7);
    for (int row = 0; row < 2; row++)
        for (int col = 0; col < 3; col++)
            EXPECT_TRUE(on_model(&d.m, 10 - 5 * row, 10 + 3 * col + 1.5)) << row << " " << col;
    EXPECT_TRUE(on_model(&d.m, 0.5, 0));
    // Zero steps put every copy in one place: one copy.
    dxf_model z;
    run_import(z, dxf(insert("CELL", 0, 0, 1, 1, 0, g(70, "4") + g(71, "4")), cell));
    EXPECT_EQ(z.m.edge_count, 1);
}

TEST(DxfImport, BlockReferencesThatCannotBeFollowed) {
    // Names are whole texts: "MY BLOCK" is not "MY OTHER".
    std::string blocks = block("MY BLOCK", 0, 0, line(0, 0, 1, 0)) +
                         block("MY OTHER", 0, 0, line(0, 0, 0, 1)) +
                         block("SELF", 0, 0, line(0, 2, 1, 2) + insert("SELF", 0, 1)) +
                         block("PING", 0, 0, line(3, 0, 3, 1) + insert("PONG", 1, 0)) +
                         block("PONG", 0, 0, line(3, 0, 4, 1) + insert("PING", 0, 1));
    dxf_model d;
    import_run r =
        run_import(d, dxf(insert("MY BLOCK", 0, 0) + insert("NOWHERE", 0, 0) +
                              insert("SELF", 0, 0) + insert("PING", 0, 0) + line(8, 8, 9, 9),
                          blocks));
    EXPECT_EQ(r.result, DXF_IMPORTED);
    EXPECT_TRUE(on_model(&d.m, 0.5, 0));
    EXPECT_FALSE(on_model(&d.m, 0, 0.5));
    EXPECT_TRUE(on_model(&d.m, 8.5, 8.5));
    EXPECT_EQ(r.notes.missing_blocks, 1);
    EXPECT_EQ(r.notes.recursive_inserts, 2);
    EXPECT_EQ(d.m.edge_count, 1 + 1 + 2 + 1);  // PING takes in PONG once

    // Blocks in a file without a header end the import after what came first.
    dxf_model h;
    io_fixtures::scratch_dir dir;
    io_fixtures::write_file(
        dir / "h.dxf",
        section("BLOCKS", blocks) +
            section("ENTITIES", line(0, 0, 1, 1) + insert("MY BLOCK", 5, 5) + line(2, 2, 3, 2)) +
            g(0, "EOF"));
    EXPECT_EQ(dxf_import_file(&h.m, dir / "h.dxf", nullptr), DXF_STOPPED);
    EXPECT_TRUE(h.said("!Blocks are not supported for DXF file without header"));
    EXPECT_EQ(h.m.edge_count, 1);
}

TEST(DxfImport, EscStopsAndKeepsWhatWasAdded) {
    std::string lines;
    for (int i = 0; i < 300; i++) lines += line(i * 0.03, 0, i * 0.03, 1);
    dxf_model d;
    d.stop_at_edges = 100;
    EXPECT_EQ(run_import(d, dxf(lines)).result, DXF_STOPPED);
    EXPECT_TRUE(d.said("$Cancelled"));
    EXPECT_GE(d.m.edge_count, 100);
    EXPECT_LT(d.m.edge_count, 300);
}

TEST(DxfImport, OutOfMemoryAtEveryAllocationStopsWithASoundModel) {
    std::string text = dxf(line(0, 0, 4, 0) + line(4, 0, 4, 4) + circle(2, 2, 1) +
                               polyline({{0, 4, 0.3, ""}, {4, 4, 0, ""}}, false),
                           "", extents(0, 0, 10, 10));
    int failures = 0;
    for (uint32_t n = 1;; n++) {
        dxf_model d;
        d.m.attraction_radius = 0.03;
        conv_memory_fail_nth_allocation(n);
        import_run r = run_import(d, text);
        bool fired = conv_memory_failure_fired();
        conv_memory_fail_nth_allocation(0);
        EXPECT_EQ(d.m.attraction_radius, 0.03) << n;
        if (!fired) {
            EXPECT_EQ(r.result, DXF_IMPORTED);
            EXPECT_EQ(d.m.edge_count, 5);
            break;
        }
        failures++;
        EXPECT_EQ(r.result, DXF_STOPPED) << n;
        EXPECT_EQ(d.messages.back(), "!Out of memory") << n;
    }
    EXPECT_GT(failures, 0);
}

// A drawing cut after every line, and with bytes changed at random places:
// each is refused with nothing added, or imported whole into a sound model.
TEST(DxfImport, CutAndDamagedFilesNeverLeaveAPartialModel) {
    std::string blocks = block(
        "C", 1, 1,
        arc(1, 1, 1, 0, 90) + line(1, 1, 3, 1) + polyline({{0, 0, 0.5, ""}, {1, 0, 0, ""}}, true));
    std::string text = dxf(
        insert("C", 0, 0, 2, 2, 30) + circle(5, 5, 1) + line(0, 9, 9, 9) + insert("C", 9, 0, -1, 1),
        blocks, extents(-5, -5, 15, 15));
    std::vector<size_t> ends;
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n') ends.push_back(i + 1);
    size_t entities_end = text.rfind("ENDSEC");
    for (size_t cut : ends) {
        dxf_model d;
        int result = run_import(d, text.substr(0, cut)).result;
        // Whole once ENTITIES is closed, but for the code line of "0 EOF" alone.
        if (cut > entities_end && cut != text.size() - 4) {
            EXPECT_EQ(result, DXF_IMPORTED) << cut;
            EXPECT_EQ(d.m.edge_count, 13) << cut;
        } else {
            EXPECT_EQ(result, DXF_REFUSED) << cut;
            EXPECT_EQ(d.m.vertex_count, 0) << cut;
        }
    }
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffff; };
    const char replacements[] = "0123456789-.eE \r\nXA";
    for (int trial = 0; trial < 300; trial++) {
        std::string damaged = text;
        for (int k = 0; k < 3; k++)
            damaged[next() % damaged.size()] = replacements[next() % (sizeof replacements - 1)];
        dxf_model d;
        int result = run_import(d, damaged).result;
        if (result == DXF_REFUSED) {
            EXPECT_EQ(d.m.vertex_count, 0) << trial;
        }
    }
}

// The kernel's searches through the spatial index find what the walks over
// the pools find: the same drawing of crossing lines, arcs and circles, with
// shared and nearly shared ends, added piece by piece with and without an
// index, gives the same records, field by field.
TEST(DxfImport, TheSearchGridFindsWhatTheWalksFind) {
    struct piece {
        double ax, ay, bx, by, angle;
    };
    std::vector<piece> pieces;
    uint32_t seed = 2024;
    auto uniform = [&seed](double lo, double hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * ((seed >> 8) & 0xffff) / 65535.0;
    };
    for (int i = 0; i < 100; i++) {
        double ax = uniform(0, 50), ay = uniform(0, 50);
        double angle = i % 3 == 0 ? 0 : uniform(-5, 5);
        if (i % 7 == 3 && !pieces.empty()) ax = pieces.back().bx + 1e-5, ay = pieces.back().by;
        piece p{ax, ay, uniform(0, 50), uniform(0, 50), angle};
        if (i % 10 == 5) {  // a circle as two half arcs between the ends
            p.angle = M_PI;
            pieces.push_back(p);
            p.angle = -M_PI;
        }
        pieces.push_back(p);
    }
    auto build = [&](dxf_model &d, bool indexed) {
        d.m.attraction_radius = 2e-4;
        if (indexed) spatial_index_install(&d.m, {0, 0, 50, 50}, 300);
        for (const piece &p : pieces) {
            int32_t b = insert_vertex_at(&d.m, float(p.bx), float(p.by));
            int32_t a = insert_vertex_at(&d.m, float(p.ax), float(p.ay));
            add_edge_between(&d.m, a, b, p.angle);
        }
        EXPECT_EQ(d.m.index != nullptr, indexed);
        spatial_index_remove(&d.m);
        EXPECT_EQ(model_check(&d.m), 0);
    };
    dxf_model walked, indexed;
    build(walked, false);
    build(indexed, true);
    ASSERT_GT(walked.m.edge_count, 700);  // the pieces cross a lot
    ASSERT_EQ(walked.m.vertex_count, indexed.m.vertex_count);
    ASSERT_EQ(walked.m.edge_count, indexed.m.edge_count);
    ASSERT_EQ(walked.m.block_count, indexed.m.block_count);
    for (int32_t v = model_first_vertex(&walked.m); v >= 0; v = model_next_vertex(&walked.m, v)) {
        const editor_vertex *x = model_vertex(&walked.m, v), *y = model_vertex(&indexed.m, v);
        ASSERT_TRUE(y != nullptr) << v;
        EXPECT_TRUE(x->flags == y->flags && x->x == y->x && x->y == y->y && x->entry == y->entry)
            << v;
    }
    for (int32_t e = model_first_edge(&walked.m); e >= 0; e = model_next_edge(&walked.m, e)) {
        const editor_edge *x = model_edge(&walked.m, e), *y = model_edge(&indexed.m, e);
        ASSERT_TRUE(y != nullptr) << e;
        EXPECT_TRUE(x->flags == y->flags && x->radius == y->radius && x->cx == y->cx &&
                    x->cy == y->cy)
            << e;
        for (int s = 0; s < 2; s++)
            EXPECT_TRUE(x->half[s].next == y->half[s].next &&
                        x->half[s].vertex == y->half[s].vertex &&
                        x->half[s].block == y->half[s].block)
                << e << " " << s;
    }
    for (int32_t b = model_first_block(&walked.m); b >= 0; b = model_next_block(&walked.m, b)) {
        const editor_block *x = model_block(&walked.m, b), *y = model_block(&indexed.m, b);
        ASSERT_TRUE(y != nullptr) << b;
        EXPECT_TRUE(x->flags == y->flags && x->owner == y->owner && x->next == y->next &&
                    x->start == y->start)
            << b;
    }
}

TEST(DxfImport, HostileFilesAreRefusedAndTheModelIsUntouched) {
    std::string good = dxf(line(0, 0, 1, 1) + circle(3, 3, 1));
    std::string deep;  // blocks inserting each other ten times over, 16 deep
    for (int k = 0; k < 16; k++) {
        std::string body;
        for (int j = 0; j < 10; j++) body += insert("B" + std::to_string(k + 1), j, 0);
        deep += block("B" + std::to_string(k), 0, 0, body);
    }
    deep += block("B16", 0, 0, point(0, 0));
    struct row {
        const char *what;
        std::string text;
        const char *message;  // after the file name, or the whole message
    } rows[] = {
        {"empty", "", " has invalid format"},
        {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "\x01\x02",
         " has invalid format"},
        {"code no number", "X\nSECTION\n" + good, " has invalid format"},
        {"coordinate no number", dxf(g(0, "LINE") + g(10, "1,5") + g(20, "0")),
         " has invalid format"},
        {"integer out of range", dxf(g(0, "LINE") + g(70, "99999") + line(0, 0, 1, 1)),
         " has invalid format"},
        {"code out of range", dxf(g(70000, "1") + line(0, 0, 1, 1)), " has invalid format"},
        {"infinite coordinate", dxf(line(0, 0, 1, 1) + g(0, "POINT") + g(10, "inf") + g(20, "0")),
         " has invalid format"},
        {"code without value", good.substr(0, good.size() - 4), " has invalid format"},
        {"cut short", good.substr(0, good.find("CIRCLE") + 7), " has invalid format"},
        {"no entities", section("HEADER", extents(0, 0, 1, 1)) + g(0, "EOF"),
         " has invalid format"},
        {"block without end", dxf(insert("A", 0, 0), g(0, "BLOCK") + g(2, "A") + line(0, 0, 1, 1)),
         " has invalid format"},
        {"coordinate beyond any drawing", dxf(line(0, 0, 1e300, 1)), " has invalid format"},
        {"overflowing scale",
         dxf(insert("A", 0, 0, 1e300, 1e300) + insert("A", 0, 0, 1e300, 1e300),
             block("A", 0, 0, insert("B", 0, 0, 1e300, 1e300)) +
                 block("B", 0, 0, line(0, 0, 1, 1))),
         " has invalid format"},
        {"too many lines", "", "!Drawing"},
        {"exploding blocks", dxf(insert("B0", 0, 0), deep), "!Drawing"},
        {"exploding array",
         dxf(insert("A", 0, 0, 1, 1, 0, g(70, "300") + g(71, "300") + g(44, 1.0) + g(45, 1.0)),
             block("A", 0, 0, point(0, 0))),
         "!Drawing"},
    };
    std::string many;
    for (int i = 0; i < MODEL_MAX_EDGES + 1; i++) many += line(i, 0, i, 1);
    for (row &r : rows)
        if (std::string(r.what) == "too many lines") r.text = dxf(many);
    for (const row &r : rows) {
        dxf_model d;
        int32_t v = insert_vertex_at(&d.m, 5, 5);
        (void)v;
        import_run run = run_import(d, r.text);
        EXPECT_EQ(run.result, DXF_REFUSED) << r.what;
        EXPECT_EQ(d.m.vertex_count, 1) << r.what;
        EXPECT_EQ(d.m.edge_count, 0) << r.what;
        ASSERT_FALSE(d.messages.empty());
        const std::string &last = d.messages.back();
        if (r.message[0] == '!')
            EXPECT_EQ(last.rfind(r.message, 0), 0u) << r.what << ": " << last;
        else
            EXPECT_TRUE(last.size() > 6 && last.rfind("!File ", 0) == 0 &&
                        last.substr(last.size() - std::strlen(r.message)) == r.message)
                << r.what << ": " << last;
    }
    dxf_model d;
    EXPECT_EQ(dxf_import_file(&d.m, "/nonexistent/a.dxf", nullptr), DXF_REFUSED);
    EXPECT_EQ(d.messages.back(), "!Unable to open file /nonexistent/a.dxf");
}

}  // namespace
