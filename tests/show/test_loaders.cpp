// The loaders: descriptor, model, data, activity, results and paging, on
// problems written by the fixture, and what they do with damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "lib/bigstore.h"
#include "show/fatal.h"
#include "show/loaders.h"
#include "show/material.h"
#include "show/quantities.h"
#include "show/show_state.h"
#include "show/values.h"
#include "show_fixture.h"
#include "show_harness.h"

namespace {

// Region 0 left of x = 0.5, region 1 right of it, on a 4 x 4 grid of the unit
// square; U continuous: U = x on the left, U = 0.5 + 2 (x - 0.5) on the right.
fx_problem two_layer_problem(const std::string &left_label, const std::string &right_label) {
    fx_problem p;
    p.cells.assign(16, 0);
    for (int j = 0; j < 4; j++)
        for (int i = 2; i < 4; i++) p.cells[size_t(j * 4 + i)] = 1;
    p.regions.push_back(fx_linear_region(left_label, 0, 1, 0, 1.0f));
    p.regions.push_back(fx_linear_region(right_label, -0.5, 2, 0, 2.0f));
    return p;
}

int find_vertex(const fx_files &f, double x, double y) {
    for (size_t v = 0; v < f.vertex_position.size(); v++)
        if (std::abs(f.vertex_position[v][0] - x) < 1e-9 &&
            std::abs(f.vertex_position[v][1] - y) < 1e-9)
            return int(v);
    return -1;
}

// The edge between two vertices, -1 when none.
int find_edge(int a, int b) {
    for (int32_t e = 0; e < show_state.edges.count; e++) {
        int s = use_origin(int16_t(2 * e)), t = use_origin(int16_t(2 * e + 1));
        if ((s == a && t == b) || (s == b && t == a)) return e;
    }
    return -1;
}

}  // namespace

TEST(Loaders, LinearFieldLoadsWithValuesRangesAndPaging) {
    fx_dir dir;
    fx_problem p;
    p.regions.push_back(fx_linear_region("air", 1, 2, 3, 8.8541878128e-12f));
    fx_files f = fx_write_problem(p, dir.path, "lin");
    harness_load(f.pbm);
    EXPECT_EQ(show_model_check(), 0);
    EXPECT_EQ(show_state.vertices.count, f.vertices);
    EXPECT_EQ(show_state.blocks.count, f.blocks);
    EXPECT_EQ(show_state.class_index, CLASS_ELECTRIC);
    EXPECT_STREQ(show_state.coordinate_letters, "xy");
    EXPECT_NEAR(show_state.global_minimum[DISPLAY_VALUE], 1, 1e-6);
    EXPECT_NEAR(show_state.global_maximum[DISPLAY_VALUE], 6, 1e-6);
    EXPECT_NEAR(show_state.global_maximum[DISPLAY_FIELD], std::sqrt(13.0), 1e-5);
    EXPECT_NEAR(show_state.global_minimum[DISPLAY_FIELD_X], -2, 1e-6);
    EXPECT_NEAR(show_state.global_maximum[DISPLAY_DERIVED], std::sqrt(13.0) * 8.8541878128e-12,
                1e-16);
    EXPECT_NEAR(show_state.global_maximum[DISPLAY_PROPERTY], 1.0, 1e-5);  // eps / eps0
    EXPECT_NEAR(show_state.pick_tolerance, 0.005, 1e-9);
    EXPECT_NEAR(show_state.snap_tolerance, 1.1920928955078125e-6, 1e-15);

    int16_t b = int16_t(f.region_block[0]);
    ASSERT_TRUE(show_state.blocks[b].flags & VB_ACTIVE);
    page_in_block(b);
    const view_block &vb = show_state.blocks[b];
    EXPECT_EQ(vb.boundary_nodes, 16);
    EXPECT_EQ(vb.interior_nodes, 9);
    for (int i = 0; i < vb.boundary_nodes + vb.interior_nodes; i++) {
        const view_node &n = show_state.nodes[i];
        EXPECT_NEAR(n.value, 1 + 2 * n.x + 3 * n.y, 1e-5);
        EXPECT_FLOAT_EQ(n.derivative[0], -2);
        EXPECT_FLOAT_EQ(n.derivative[1], -3);
    }
    EXPECT_FLOAT_EQ(vb.box[0], 0);
    EXPECT_FLOAT_EQ(vb.box[3], 1);
    // Every half-edge of the mesh arrives at a node; the boundary's outside ring
    // is the boundary walked backwards.
    for (int h = 0; h < 2 * vb.mesh_edges; h++) EXPECT_GE(show_state.half_edges[h].node, 0);
    EXPECT_EQ(show_state.half_edges[0].node, 1);
    EXPECT_EQ(show_state.half_edges[1].node, 0);

    // An edge's chain: its end vertices and its three breaking points.
    int16_t e = 0;
    int n = page_in_edge(e);
    EXPECT_EQ(n, 5);
    for (int k = 0; k < n; k++)
        EXPECT_NEAR(show_state.nodes[k].value,
                    1 + 2 * show_state.nodes[k].x + 3 * show_state.nodes[k].y, 1e-5);
}

TEST(Loaders, LengthUnitScalesTheModelIntoTheDescriptorsUnit) {
    fx_dir dir;
    fx_problem p;
    p.unit = 1;  // millimetres
    p.regions.push_back(fx_linear_region("air", 0, 1, 0));
    fx_files f = fx_write_problem(p, dir.path, "mm");
    harness_load(f.pbm);
    EXPECT_DOUBLE_EQ(show_state.length_factor, 1000.0);
    EXPECT_FLOAT_EQ(show_state.model_window[2], 1000.0f);
    EXPECT_NEAR(show_state.pick_tolerance, 5.0, 1e-9);
    float x_max = -1;
    for (int32_t v = 0; v < show_state.vertices.count; v++)
        x_max = std::max(x_max, show_state.vertices[v].x);
    EXPECT_FLOAT_EQ(x_max, 1000.0f);
}

// An edge between blocks of different labels carries two derivatives; its end
// vertices on the outer boundary have two sectors; the block on the reversed
// side takes the second derivative.
TEST(Loaders, InterfaceEdgesAndSectorVertices) {
    fx_dir dir;
    fx_files f = fx_write_problem(two_layer_problem("left", "right"), dir.path, "two");
    harness_load(f.pbm);
    EXPECT_EQ(show_model_check(), 0);
    int bottom = find_vertex(f, 0.5, 0), top = find_vertex(f, 0.5, 1);
    ASSERT_GE(bottom, 0);
    ASSERT_GE(top, 0);
    int e = find_edge(bottom, top);
    ASSERT_GE(e, 0);
    EXPECT_TRUE(show_state.edges[e].flags & VE_TWO_SIDED);
    EXPECT_EQ(show_state.edges[e].node_count, 3);
    EXPECT_TRUE(show_state.vertices[bottom].flags & VV_MULTI_SECTOR);
    EXPECT_TRUE(show_state.vertices[top].flags & VV_MULTI_SECTOR);
    EXPECT_EQ(vertex_record_count(int16_t(bottom)), 2);
    // The corners are ordinary vertices.
    int corner = find_vertex(f, 0, 0);
    EXPECT_FALSE(show_state.vertices[corner].flags & VV_MULTI_SECTOR);
    // Each edge-use at the sector vertex holds the derivative of its own side.
    int16_t u = show_state.vertices[bottom].first_use;
    do {
        const view_edge_use &eu = edge_use(u);
        const view_block &b = show_state.blocks[eu.block];
        if (b.flags & VB_ACTIVE) {
            float expect = b.material == show_state.blocks[f.region_block[0]].material ? -1 : -2;
            EXPECT_FLOAT_EQ(eu.derivative[0], expect) << "edge-use " << u;
        }
        u = eu.next;
    } while (u != show_state.vertices[bottom].first_use);
    // Both blocks see the interface nodes with their own field.
    for (int r = 0; r < 2; r++) {
        int16_t b = int16_t(f.region_block[size_t(r)]);
        page_in_block(b);
        const view_block &vb = show_state.blocks[b];
        for (int i = 0; i < vb.boundary_nodes + vb.interior_nodes; i++) {
            const view_node &n = show_state.nodes[i];
            EXPECT_FLOAT_EQ(n.derivative[0], r == 0 ? -1.0f : -2.0f)
                << "region " << r << " node " << i;
        }
        EXPECT_NEAR(vb.maximum[DISPLAY_DERIVED_X], r == 0 ? -1.0 : -4.0, 1e-6);
    }
}

TEST(Loaders, SameLabelIsOneSidedUnlessTheEdgeIsLabelled) {
    fx_dir dir;
    fx_files plain = fx_write_problem(two_layer_problem("one", "one"), dir.path, "same");
    harness_load(plain.pbm);
    for (int32_t e = 0; e < show_state.edges.count; e++)
        EXPECT_FALSE(show_state.edges[e].flags & VE_TWO_SIDED);
    // Equal labels make one region in the fixture only when they are one region;
    // label the middle edge of a single region instead.
    fx_problem p;
    p.regions.push_back(fx_linear_region("one", 0, 1, 0));
    p.cells.assign(16, 0);
    for (int j = 0; j < 4; j++)
        for (int i = 2; i < 4; i++) p.cells[size_t(j * 4 + i)] = 1;
    p.regions.push_back(fx_linear_region("one", 0, 1, 0));
    p.edge_label = [](fx_point a, fx_point b) {
        return a[0] == 0.5 && b[0] == 0.5 ? std::string("cut") : std::string();
    };
    fx_files labelled = fx_write_problem(p, dir.path, "cut");
    harness_load(labelled.pbm);
    int e = find_edge(find_vertex(labelled, 0.5, 0), find_vertex(labelled, 0.5, 1));
    ASSERT_GE(e, 0);
    EXPECT_TRUE(show_state.edges[e].flags & VE_TWO_SIDED);
    EXPECT_GE(show_state.edges[e].label, 0);
}

// Four blocks of four labels meeting at the centre: four sectors there.
TEST(Loaders, FourInterfacesMeetInFourSectors) {
    fx_dir dir;
    fx_problem p;
    p.cells.assign(16, 0);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) p.cells[size_t(j * 4 + i)] = (i >= 2) + 2 * (j >= 2);
    // U = 0 on the vertical and horizontal centre lines is continuous with
    // U = k x y in each quadrant when... use U = 0 and distinct constant fields.
    for (int r = 0; r < 4; r++) {
        fx_region reg;
        reg.label = "q" + std::to_string(r);
        reg.field = [r](double, double) { return fx_field{float(r + 1), float(-r)}; };
        p.regions.push_back(reg);
    }
    fx_files f = fx_write_problem(p, dir.path, "quad");
    harness_load(f.pbm);
    int c = find_vertex(f, 0.5, 0.5);
    ASSERT_GE(c, 0);
    EXPECT_TRUE(show_state.vertices[c].flags & VV_MULTI_SECTOR);
    EXPECT_EQ(vertex_record_count(int16_t(c)), 4);
    int16_t u = show_state.vertices[c].first_use;
    int seen = 0;
    do {
        const view_edge_use &eu = edge_use(u);
        int r = -1;
        for (int k = 0; k < 4; k++)
            if (f.region_block[size_t(k)] == eu.block) r = k;
        ASSERT_GE(r, 0);
        EXPECT_FLOAT_EQ(eu.derivative[0], float(r + 1));
        EXPECT_FLOAT_EQ(eu.derivative[1], float(-r));
        seen++;
        u = eu.next;
    } while (u != show_state.vertices[c].first_use);
    EXPECT_EQ(seen, 4);
}

// A block whose label has no material is inactive: no results, no chain; the
// vertex between the interface and the gap has two sectors.
TEST(Loaders, ExcludedBlockIsInactive) {
    fx_dir dir;
    fx_problem p;
    p.cells.assign(16, 0);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) p.cells[size_t(j * 4 + i)] = i >= 2 ? (j >= 2 ? 2 : 1) : 0;
    p.regions.push_back(fx_linear_region("a", 0, 1, 0, 1));
    p.regions.push_back(fx_linear_region("b", 0, 1, 0, 3));
    fx_region hole = fx_linear_region("void", 0, 0, 0);
    hole.material.present = false;
    p.regions.push_back(hole);
    fx_files f = fx_write_problem(p, dir.path, "gap");
    harness_load(f.pbm);
    EXPECT_EQ(show_model_check(), 0);
    const view_block &gap = show_state.blocks[f.region_block[2]];
    EXPECT_FALSE(gap.flags & VB_ACTIVE);
    EXPECT_EQ(gap.store_position, -1);
    // The vertex (1, 0.5) where b, the gap and the outside meet has no
    // interface: one derivative.
    int v = find_vertex(f, 1, 0.5);
    ASSERT_GE(v, 0);
    EXPECT_FALSE(show_state.vertices[v].flags & VV_MULTI_SECTOR);
    // (0.5, 0.5) lies where the interface meets the gap: n = 1, g = 1.
    int w = find_vertex(f, 0.5, 0.5);
    ASSERT_GE(w, 0);
    EXPECT_TRUE(show_state.vertices[w].flags & VV_MULTI_SECTOR);
    // Edges between two inactive regions (the gap and the outside) are inactive
    // and lose their labels.
    int top_right = find_vertex(f, 1, 1);
    for (int32_t e = 0; e < show_state.edges.count; e++) {
        if (use_origin(int16_t(2 * e)) == top_right ||
            use_origin(int16_t(2 * e + 1)) == top_right) {
            EXPECT_FALSE(show_state.edges[e].flags & VE_ACTIVE);
            EXPECT_EQ(show_state.edges[e].store_position, -1);
        }
    }
    EXPECT_FALSE(show_state.vertices[top_right].flags & VV_ACTIVE);
}

TEST(Loaders, DataFileWinsOverLibraryAndMissingLibraryIsFine) {
    fx_dir dir;
    fx_problem p;
    p.regions.push_back(fx_linear_region("air", 0, 1, 0, 4.0f));
    fx_material other;
    other.x = other.y = 9.0f;
    p.library_extra.push_back({"air", other});
    fx_files f = fx_write_problem(p, dir.path, "lib");
    harness_load(f.pbm);
    select_block_material(int16_t(f.region_block[0]));
    EXPECT_DOUBLE_EQ(show_state.material.coefficient[0], 4.0);
    std::remove(f.library.c_str());
    harness_load(f.pbm);
    EXPECT_EQ(show_model_check(), 0);

    // A label found only in the library.
    fx_problem q;
    q.regions.push_back(fx_linear_region("iron", 0, 1, 0, 5.0f));
    q.regions[0].in_library = true;
    fx_files g = fx_write_problem(q, dir.path, "onlylib");
    harness_load(g.pbm);
    select_block_material(int16_t(g.region_block[0]));
    EXPECT_DOUBLE_EQ(show_state.material.coefficient[0], 5.0);
    std::remove(g.library.c_str());
    EXPECT_EQ(harness_load_message(g.pbm), "Unresolved block label: iron");
}

TEST(Loaders, ResultsThatDoNotFitTheModelAreRefused) {
    fx_dir dir;
    fx_problem p = two_layer_problem("left", "right");
    fx_files f = fx_write_problem(p, dir.path, "fit");
    std::string invalid = f.res + ": invalid file format";
    std::vector<uint8_t> good = fx_read_file(f.res);
    EXPECT_EQ(harness_load_message(f.pbm), "");
    EXPECT_EQ(int64_t(good.size()), expected_results_size());

    // The solver's plain body, before the derivative calculator ran.
    p.results = FX_RESULTS_PLAIN;
    fx_write_problem(p, dir.path, "fit");
    EXPECT_EQ(harness_load_message(f.pbm), invalid);

    // Cut short, one float too many, a bad signature, a newer version.
    auto with = [&](std::vector<uint8_t> b) {
        fx_write_file(f.res, b);
        return harness_load_message(f.pbm);
    };
    EXPECT_EQ(with(std::vector<uint8_t>(good.begin(), good.end() - 4)), invalid);
    std::vector<uint8_t> longer = good;
    longer.insert(longer.end(), 4, 0);
    EXPECT_EQ(with(longer), invalid);
    std::vector<uint8_t> bad = good;
    bad[0] = 'X';
    EXPECT_EQ(with(bad), invalid);
    bad = good;
    std::memcpy(bad.data() + 2, " 301", 4);
    EXPECT_EQ(with(bad), invalid);
    bad = good;
    std::memcpy(bad.data() + 2, " 250", 4);
    EXPECT_EQ(with(bad), "");
    // A value that is not a number.
    bad = good;
    std::memset(bad.data() + 44, 0xFF, 4);
    EXPECT_EQ(with(bad), invalid);
    EXPECT_EQ(with(std::vector<uint8_t>(good.begin(), good.begin() + 20)), invalid);

    // The model changed since the solve: one more region.
    fx_write_file(f.res, good);
    fx_problem three = p;
    three.results = FX_RESULTS_REWRITTEN;
    for (int j = 0; j < 4; j++) three.cells[size_t(j * 4 + 3)] = 2;
    three.regions.push_back(fx_linear_region("third", 0, 1, 0));
    fx_files other = fx_write_problem(three, dir.path, "other");
    fx_write_file(other.res, good);
    EXPECT_EQ(harness_load_message(other.pbm), other.res + ": invalid file format");
}

TEST(Loaders, DamagedDescriptorsAndDataFiles) {
    fx_dir dir;
    fx_problem p;
    p.regions.push_back(fx_linear_region("air", 0, 1, 0));
    fx_files f = fx_write_problem(p, dir.path, "dmg");
    std::vector<uint8_t> pbm = fx_read_file(f.pbm), data = fx_read_file(f.data);

    EXPECT_EQ(harness_load_message(dir.path + "/none.pbm"),
              "Unable to open file " + dir.path + "/none.pbm");
    // The default extension.
    EXPECT_EQ(harness_load_message(dir.path + "/dmg"), "");
    std::vector<uint8_t> b = pbm;
    b[1] = 'X';
    fx_write_file(f.pbm, b);
    EXPECT_EQ(harness_load_message(f.pbm),
              "Problem descriptor file " + f.pbm + " has invalid format");
    fx_write_file(f.pbm, std::vector<uint8_t>(pbm.begin(), pbm.begin() + 60));
    EXPECT_EQ(harness_load_message(f.pbm),
              "Problem descriptor file " + f.pbm + " has invalid format");
    fx_write_file(f.pbm, pbm);

    std::string bad_data = f.data + ": invalid file format";
    b = data;
    b[0] = 'Q';
    fx_write_file(f.data, b);
    EXPECT_EQ(harness_load_message(f.pbm), bad_data);
    // Cut inside the record.
    fx_write_file(f.data, std::vector<uint8_t>(data.begin(), data.end() - 3));
    EXPECT_EQ(harness_load_message(f.pbm), bad_data);
    // A material chunk with the nonlinear bit but no curve.
    b = data;
    b[34 + 2 + 16 + 3] = 0x80;
    fx_write_file(f.data, b);
    EXPECT_EQ(harness_load_message(f.pbm), bad_data);
    // A chunk size beyond its record, and one below the tag.
    b = data;
    b[34 + 2 + 16] = 40;
    fx_write_file(f.data, b);
    EXPECT_EQ(harness_load_message(f.pbm), bad_data);
    b = data;
    b[34 + 2 + 16] = 1;
    fx_write_file(f.data, b);
    EXPECT_EQ(harness_load_message(f.pbm), bad_data);
    fx_write_file(f.data, data);
    EXPECT_EQ(harness_load_message(f.pbm), "");
}

TEST(Loaders, CurveMaterialsAreCheckedAndRead) {
    fx_dir dir;
    fx_problem p;
    p.type = 1;
    fx_region r = fx_linear_region("iron", 0, 1, 0);
    r.material.curve = {{0, 0, 100, 0, 0}, {1, 100, 200, 0, 0}};
    p.regions.push_back(r);
    fx_files f = fx_write_problem(p, dir.path, "curve");
    harness_load(f.pbm);
    const view_block &b = show_state.blocks[f.region_block[0]];
    EXPECT_TRUE(b.flags & VB_NONLINEAR);
    EXPECT_EQ(show_state.materials[b.material].curve_count, 2);

    std::vector<uint8_t> data = fx_read_file(f.data);
    std::string bad = f.data + ": invalid file format";
    // Zero points (with the size matching), and points out of order.
    std::vector<uint8_t> z = data;
    z[34 + 2 + 16 + 4] = 0;
    fx_write_file(f.data, z);
    EXPECT_EQ(harness_load_message(f.pbm), bad);
    z = data;
    // Second point's x (offset: header, length, name, size, tag, n, window, 20).
    size_t second_x = 34 + 2 + 16 + 4 + 18 + 20;
    float zero = 0;
    std::memcpy(z.data() + second_x, &zero, 4);
    fx_write_file(f.data, z);
    EXPECT_EQ(harness_load_message(f.pbm), bad);
}

// A magnet's coercive force is read with its material: inside, the field
// strength is nu B - Hc, in the values and the ranges alike; a damaged force
// is refused like any damaged chunk.
TEST(Loaders, MagnetsCarryTheirCoerciveForce) {
    fx_dir dir;
    fx_problem p;
    p.type = 1;
    const float nu = 7.5e5f;
    fx_region r = fx_linear_region("magnet", 0, 0, 0, nu);
    r.material.coercive[0] = 3e5f;
    r.material.coercive[1] = 9e5f;
    r.field = [](double, double) { return fx_field{0.2f, 0.5f}; };
    p.regions.push_back(r);
    fx_files f = fx_write_problem(p, dir.path, "magnet");
    harness_load(f.pbm);
    point_record q;
    ASSERT_EQ(values_at_point(0.4, 0.6, &q), 1);
    EXPECT_NEAR(q.q[DISPLAY_DERIVED_X], nu * 0.2 - 3e5, 1);
    EXPECT_NEAR(q.q[DISPLAY_DERIVED_Y], nu * 0.5 - 9e5, 1);
    EXPECT_NEAR(show_state.global_maximum[DISPLAY_DERIVED_Y], nu * 0.5 - 9e5, 1);

    std::vector<uint8_t> data = fx_read_file(f.data);
    // The force's x: header, length, name, the material chunk, size, tag.
    size_t force_x = 34 + 2 + 16 + 12 + 4;
    ASSERT_EQ(data.size(), force_x + 8);
    const float nan = std::nanf("");
    std::memcpy(data.data() + force_x, &nan, 4);
    fx_write_file(f.data, data);
    EXPECT_EQ(harness_load_message(f.pbm), f.data + ": invalid file format");
}

TEST(Loaders, ArrayLimitsRaiseOutOfMemory) {
    fx_dir dir;
    fx_problem p;
    p.regions.push_back(fx_linear_region("air", 0, 1, 0));
    fx_files f = fx_write_problem(p, dir.path, "lim");
    std::vector<uint8_t> mod = fx_read_file(f.mod);
    struct {
        int offset, value;
        const char *expect;
    } cases[] = {
        {14, 3641, "raise 1"}, {12, 1261, "raise 1"}, {16, 619, "raise 1"},
        {14, 3640, nullptr},   {12, 1260, nullptr},   {16, 618, nullptr},
    };
    for (auto &c : cases) {
        std::vector<uint8_t> b = mod;
        b[size_t(c.offset)] = uint8_t(c.value & 0xFF);
        b[size_t(c.offset) + 1] = uint8_t(c.value >> 8);
        fx_write_file(f.mod, b);
        std::string m = harness_load_message(f.pbm);
        if (c.expect) {
            EXPECT_EQ(m, c.expect) << c.offset;
        } else {
            EXPECT_EQ(m, f.mod + ": invalid file format") << c.offset;
        }
    }
}

// Files cut at every length and damaged at random bytes end with a message or
// load: never a crash or a read out of bounds.
TEST(Loaders, CutAndDamagedModelsAndResults) {
    fx_dir dir;
    fx_files f = fx_write_problem(two_layer_problem("left", "right"), dir.path, "cut");
    std::vector<uint8_t> mod = fx_read_file(f.mod), res = fx_read_file(f.res);
    for (size_t n = 0; n < mod.size(); n += 7) {
        fx_write_file(f.mod, std::vector<uint8_t>(mod.begin(), mod.begin() + long(n)));
        EXPECT_NE(harness_load_message(f.pbm), "") << n;
    }
    fx_write_file(f.mod, mod);
    std::mt19937 rng(17);
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> m = mod, r = res;
        int hits = 1 + int(rng() % 4);
        for (int k = 0; k < hits; k++) {
            if (rng() % 3)
                m[rng() % m.size()] = uint8_t(rng());
            else
                r[rng() % r.size()] = uint8_t(rng());
        }
        fx_write_file(f.mod, m);
        fx_write_file(f.res, r);
        std::string message = harness_load_message(f.pbm);
        if (message.empty()) {
            EXPECT_EQ(show_model_check(), 0) << round;
        }
    }
}

// A float no sound file holds is the loader's refusal naming the file, never a
// trap (the harness runs under the floating-point traps): a signalling NaN,
// which traps wherever it is compared, a quiet one, an infinity, a value
// beyond its quantity's bound; in the model, the results and the data.
TEST(Loaders, HostileFloatsAreRefusedNamingTheirFile) {
    const uint32_t signalling = 0x7fa00000u, quiet = 0x7fc00000u, infinite = 0x7f800000u;
    const uint32_t huge = 0x7f61d1a3u;  // 3e38
    struct row {
        const char *what;
        char file;  // 'm' model, 'r' results, 'd' data
        int at;     // -1: the first vertex's x in the model
        uint32_t bits;
    } rows[] = {
        {"signalling NaN vertex", 'm', -1, signalling},
        {"NaN vertex", 'm', -1, quiet},
        {"far vertex", 'm', -1, 0x4b189680u},  // 1e7 metres
        {"signalling NaN value", 'r', 44, signalling},
        {"infinite value", 'r', 44, infinite},
        {"value of 3e38", 'r', 44, huge},
        {"signalling NaN derivative", 'r', 48, signalling},
        {"signalling NaN material", 'd', 0, signalling},
        {"material of 3e38", 'd', 0, huge},
    };
    for (const row &r : rows) {
        fx_dir dir;
        fx_problem p;
        p.regions.push_back(fx_linear_region("air", 0, 1, 0, r.file == 'd' ? 1234.5f : 1.0f));
        fx_files f = fx_write_problem(p, dir.path, "damaged");
        const std::string &path = r.file == 'm' ? f.mod : r.file == 'r' ? f.res : f.data;
        std::vector<uint8_t> bytes = fx_read_file(path);
        size_t at = r.at >= 0 ? size_t(r.at) : 64 + size_t(f.edges) * 22 + 2;
        if (r.file == 'd') {
            // The material's first float: the bytes of 1234.5f.
            const float marker = 1234.5f;
            uint8_t m[4];
            std::memcpy(m, &marker, 4);
            at = size_t(std::search(bytes.begin(), bytes.end(), m, m + 4) - bytes.begin());
            ASSERT_LT(at, bytes.size()) << r.what;
        }
        for (int i = 0; i < 4; i++) bytes[at + size_t(i)] = uint8_t(r.bits >> (8 * i));
        fx_write_file(path, bytes);
        EXPECT_EQ(harness_load_message(f.pbm), path + ": invalid file format") << r.what;
    }
}

// A length that the unit's factor would carry beyond the float range is
// damage, not a floating-point overflow.
TEST(Loaders, HugeLengthsAreInvalid) {
    fx_dir dir;
    fx_problem p;
    p.unit = 1;
    p.regions.push_back(fx_linear_region("air", 0, 1, 0));
    fx_files f = fx_write_problem(p, dir.path, "huge");
    std::vector<uint8_t> mod = fx_read_file(f.mod);
    float huge = 3e37f;
    size_t vertex0 = 64 + size_t(f.edges) * 22;
    std::memcpy(mod.data() + vertex0 + 2, &huge, 4);
    fx_write_file(f.mod, mod);
    EXPECT_EQ(harness_load_message(f.pbm), f.mod + ": invalid file format");
}
