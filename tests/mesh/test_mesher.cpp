// Meshing blocks of the model: the worked cases, the errors and their
// messages, the model left as it was after a failure, and the checker on
// every fixture and on random blocks with holes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "lib/error.h"
#include "model/geometry.h"
#include "model/mesh_check.h"
#include "model/mesher.h"
#include "model/model_file.h"
#include "model/removal.h"
#include "model/topology.h"
#include "platform/conv_memory.h"
#include "lib/paged_memory.h"
#include "tests/mesh/mesh_fixture.h"
#include "tests/support/paged_model.h"

namespace {

// Tests that call mesh_block themselves append "nomesh\n" to this text, so that the build leaves
// the blocks unmeshed and the test's own call is the first.
std::string fixture_text(const std::string &name) {
    return fixture_read_text(std::string(KARVO_SOURCE_DIR "/tests/mesh/fixtures/") + name + ".txt");
}

std::string temp_path(const std::string &name) {
    return std::string(KARVO_TEST_BIN_DIR) + "/mesh_" + name;
}

// A file that cannot be opened gives an empty vector, not an error, so callers must allow for
// fewer bytes than they expect.
std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The model file of m as it is now, the time stamp (bytes 6-9) cleared.
std::vector<uint8_t> model_image(model_state *m, const std::string &name) {
    // The call changes m: it keeps this file name and the forced flags afterwards. A before and an
    // after image go through the same settings, so they differ only if the model does.
    m->file_name = temp_path(name);
    m->model_dirty = DIRTY_ALL;
    m->full_write_needed = 1;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a vector.
    EXPECT_EQ(write_model_file(m), 0);
    std::vector<uint8_t> b = file_bytes(m->file_name);
    // Two writes of an unchanged model may carry different times, which would break the byte
    // comparisons. The size test keeps the loop inside a short or empty file.
    for (int i = 6; i < 10 && i < static_cast<int>(b.size()); i++) b[i] = 0;
    return b;
}

// The first block proper of the model other than the outer region.
int32_t first_block(const model_state *m) {
    // Records with an owner are contours inside another block, and an isolated vertex has such a
    // record too; neither can be meshed by itself. The result is -1 if nothing is left, and
    // callers use it unchecked, so a fixture needs at least one real block.
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (b != m->outer_block && k->owner < 0 && !(k->flags & BLOCK_ISOLATED)) return b;
    }
    return -1;
}

// Low byte first: the bytes 08 00 give 8. There is no range check, so at + 1 must lie within b.
uint16_t read_u16(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(Mesher, UnitSquareWorkedCase) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_text("square_coarse"), &fm, &p), "");
    ASSERT_EQ(p.mesh_error, 0);
    model_state *m = &fm.m;
    int32_t b = first_block(m);
    const editor_block *k = model_block(m, b);
    // One node in the centre joined to the four corners: 4 sides + 4 spokes = 8 edges, 4 + 1 = 5
    // nodes, and 4 triangles.
    EXPECT_EQ(k->interior_nodes, 1);
    EXPECT_EQ(k->mesh_edges, 8);
    EXPECT_EQ(m->node_total, 5);
    piece_mesh pm;
    ASSERT_EQ(load_piece_mesh(m, b, &pm), 0);
    EXPECT_EQ(pm.boundary_count, 4);
    // Boundary nodes come first in a piece, at 0 to 3 here, so index 4 is the interior node.
    EXPECT_EQ(pm.node[4].x, 0.5f);
    EXPECT_EQ(pm.node[4].y, 0.5f);
    EXPECT_EQ(mesh_triangles(pm).size(), 4u);
    // The file's block record: interior nodes, mesh edges, boundary nodes.
    std::vector<uint8_t> f = model_image(m, "square.mod");
    // The block records follow the header, the edge records and the vertex records, so their
    // offset depends on both counts.
    size_t blocks = MODEL_HEADER_SIZE + MODEL_EDGE_SIZE * size_t{m->edge_count} +
                    MODEL_VERTEX_SIZE * size_t{m->vertex_count};
    // The loop skips records without the flag bit; found makes the test fail if it skipped them
    // all and compared nothing.
    bool found = false;
    for (int i = 0; i < m->block_count; i++) {
        size_t at = blocks + MODEL_BLOCK_SIZE * static_cast<size_t>(i);
        if (!(read_u16(f, at + MB_FLAGS) & 0x04)) continue;
        EXPECT_EQ(read_u16(f, at + MB_INTERIOR), 1);
        EXPECT_EQ(read_u16(f, at + MB_MESH_EDGES), 8);
        EXPECT_EQ(read_u16(f, at + MB_BOUNDARY), 4);
        found = true;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(mesh_check_model(m), 0);
}

TEST(Mesher, OnlyBlocksProperAreMeshed) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_text("isolated") + "nomesh\n", &fm, &p), "");
    model_state *m = &fm.m;
    // For an isolated vertex, entry is the index of its contour record among the blocks, which is
    // what mesh_block is given below.
    int32_t iso = model_vertex(m, nearest_vertex(m, 0.37, 0.61))->entry;
    for (int32_t b : {m->outer_block, iso}) {
        // Cleared on each pass, so that the message compared is the one from this call and not
        // from the block before.
        fm.messages.clear();
        EXPECT_EQ(mesh_block(m, b, nullptr), MESH_INTERNAL);
        EXPECT_EQ(fm.messages.back(), "!Internal error");
    }
    EXPECT_EQ(m->node_total, 0);
    EXPECT_EQ(model_check(m), 0);
}

// The sides are about 2, 2.05 and 1.62 long, all well under the spacing of 5, so no side is
// divided and the block is its own single triangle: 3 nodes, 3 edges, nothing inside.
TEST(Mesher, TriangleWithoutBreakingPoints) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(
        build_fixture("vertex a 0 0 spacing 5\nvertex b 2 0 spacing 5\nvertex c 0.6 1.5 spacing 5\n"
                      "edge a b\nedge b c\nedge c a\n",
                      &fm, &p),
        "");
    ASSERT_EQ(p.mesh_error, 0);
    const editor_block *k = model_block(&fm.m, first_block(&fm.m));
    EXPECT_EQ(k->interior_nodes, 0);
    EXPECT_EQ(k->mesh_edges, 3);
    EXPECT_EQ(fm.m.node_total, 3);
    EXPECT_EQ(mesh_check_model(&fm.m), 0);
}

// A failed mesh shows its message and leaves the model file as it was.
struct failure_case {
    const char *name;
    std::string text;
    int error;
    const char *message;
};

TEST(Mesher, FailuresLeaveTheModelAsItWas) {
    // In the boundary limit case a side of length 1 at spacing 0.001 asks for about 1000 nodes,
    // twice the limit. In the too coarse case each half circle is about 3.14 long against a
    // spacing of 5, so the two vertices are all the boundary has, too few for a triangle.
    const failure_case cases[] = {
        {"limit", fixture_text("limit"), MESH_LIMIT, "!Mesh limit (500 nodes) exceeded"},
        // The boundary alone has more than 500 nodes: the limit, not memory.
        {"boundary limit",
         "vertex a 0 0 spacing 0.001\nvertex b 1 0 spacing 0.001\nvertex c 0 1 spacing 0.001\n"
         "edge a b\nedge b c\nedge c a\n",
         MESH_LIMIT, "!Mesh limit (500 nodes) exceeded"},
        {"no spacing", "vertex a 0 0\nvertex b 1 0\nvertex c 0 1\nedge a b\nedge b c\nedge c a\n",
         MESH_NO_SPACING, "!Discretization of the block boundary is not defined"},
        {"too coarse",
         "vertex a 1 0 spacing 5\nvertex b -1 0 spacing 5\nedge a b arc 180\nedge b a arc 180\n",
         MESH_TOO_COARSE, "!Discretization of the block boundary is too coarse"},
    };
    for (const failure_case &c : cases) {
        fixture_model fm;
        fixture_problem p;
        ASSERT_EQ(build_fixture(c.text + "nomesh\n", &fm, &p), "") << c.name;
        model_state *m = &fm.m;
        // Taken before the mesh call and compared with a second image at the end, so any byte the
        // failed run left changed shows up, apart from the time stamp.
        std::vector<uint8_t> before = model_image(m, "failure.mod");
        int32_t b = first_block(m);
        fm.messages.clear();
        EXPECT_EQ(mesh_block(m, b, nullptr), c.error) << c.name;
        ASSERT_FALSE(fm.messages.empty());
        EXPECT_EQ(fm.messages.back(), c.message) << c.name;
        EXPECT_EQ(model_check(m), 0) << c.name;
        EXPECT_EQ(m->node_total, 0) << c.name;
        EXPECT_EQ(model_image(m, "failure.mod"), before) << c.name;
    }
}

// Esc at any point of splitting, meshing or smoothing: "$Cancelled", and the
// model as it was.
TEST(Mesher, CancelAtEveryStage) {
    struct poll_count {
        // stop_at is the number of the poll that asks for the break; the counting run leaves it at
        // 0 and its hook ignores it.
        int polls = 0, stop_at = 0;
    } pc;
    for (const char *name : {"annulus", "strip"}) {
        // Count the polls of a whole run first.
        int total = 0;
        {
            fixture_model fm;
            fixture_problem p;
            ASSERT_EQ(build_fixture(fixture_text(name) + "nomesh\n", &fm, &p), "");
            fm.m.hooks.ctx = &pc;
            // Both hooks receive the same ctx. With ctx pointing at pc, a status hook expecting
            // another type must not stay installed.
            fm.m.hooks.status = nullptr;
            pc = {};
            fm.m.hooks.break_requested = [](void *ctx) {
                static_cast<poll_count *>(ctx)->polls++;
                return 0;
            };
            ASSERT_EQ(mesh_block(&fm.m, first_block(&fm.m), nullptr), MESH_OK);
            total = pc.polls;
        }
        // With more than 10 polls the five stops below are distinct and in range: 11 polls give 1,
        // 2, 5, 9 and 11.
        ASSERT_GT(total, 10) << name;
        // This relies on a run of the same fixture polling equally often every time. The last stop
        // cancels at the final poll; one poll later the mesh would simply succeed.
        for (int stop : {1, total / 5, total / 2, total - 2, total}) {
            fixture_model fm;
            fixture_problem p;
            ASSERT_EQ(build_fixture(fixture_text(name) + "nomesh\n", &fm, &p), "");
            model_state *m = &fm.m;
            std::vector<uint8_t> before = model_image(m, "cancel.mod");
            std::vector<std::string> messages;
            // One context serves both hooks below: the status hook adds to messages and the break
            // hook counts in pc.
            struct ctx_t {
                poll_count pc;
                std::vector<std::string> *messages;
            } ctx{{0, stop}, &messages};
            m->hooks.ctx = &ctx;
            m->hooks.status = [](void *c, const char *t) {
                static_cast<ctx_t *>(c)->messages->push_back(t);
            };
            m->hooks.break_requested = [](void *c) {
                auto *x = static_cast<ctx_t *>(c);
                // With >= the request stays on once made: for a stop of 2 the polls return 0, 1, 1
                // and so on, as a key press that is not taken back.
                return ++x->pc.polls >= x->pc.stop_at ? 1 : 0;
            };
            EXPECT_EQ(mesh_block(m, first_block(m), nullptr), MESH_CANCELLED)
                << name << " " << stop;
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.back(), "$Cancelled");
            // Taken out before the checks and the file write, so that nothing in them can meet a
            // break request.
            m->hooks.break_requested = nullptr;
            EXPECT_EQ(model_check(m), 0);
            EXPECT_EQ(model_image(m, "cancel.mod"), before) << name << " " << stop;
        }
    }
}

// Out of memory at every allocation of a mesh run: "!Out of memory" and the
// model as it was, until the run succeeds.
TEST(Mesher, OutOfMemoryAtEveryAllocation) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_text("two_holes") + "nomesh\n", &fm, &p), "");
    model_state *m = &fm.m;
    std::vector<uint8_t> before = model_image(m, "memory.mod");
    int failures = 0;
    // The loop has no upper bound: it ends at the first n beyond the number of allocations in a
    // run. The same model serves every pass, which works only because each failure leaves it
    // unchanged.
    for (uint32_t n = 1;; n++) {
        fm.messages.clear();
        conv_memory_fail_nth_allocation(n);
        int error = mesh_block(m, first_block(m), nullptr);
        // Read before the reset in the next line, which also disarms the failure so that the
        // checks below can allocate freely.
        bool fired = conv_memory_failure_fired();
        conv_memory_fail_nth_allocation(0);
        // The armed allocation was never reached, so the run had all the memory it asked for and
        // must have succeeded.
        if (!fired) {
            EXPECT_EQ(error, MESH_OK);
            break;
        }
        failures++;
        // ASSERT leaves the test at the first wrong result; with EXPECT the endless loop would go
        // on with a damaged model.
        ASSERT_EQ(error, MESH_OUT_OF_MEMORY) << n;
        ASSERT_EQ(fm.messages.back(), "!Out of memory") << n;
        ASSERT_EQ(model_check(m), 0) << n;
        ASSERT_EQ(model_image(m, "memory.mod"), before) << n;
    }
    // Guards against a loop that ends at once because the failures never reach the mesher.
    EXPECT_GT(failures, 5);
    EXPECT_EQ(mesh_check_model(m), 0);
}

// Out of frames at every frame a mesh run takes (pool chunks, the copy of
// the model, the pages of the stored meshes): "!Out of memory", the model as
// it was and no page left behind, until the run succeeds.
TEST(Mesher, OutOfFramesAtEveryFrame) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_text("two_holes") + "nomesh\n", &fm, &p), "");
    model_state *m = &fm.m;
    std::vector<uint8_t> before = model_image(m, "frames.mod");
    // The page count of the unmeshed model; every failed run must come back to exactly this
    // number.
    const int pages = paged_pages_in_use();
    int failures = 0;
    for (uint32_t spare = 0;; spare++) {
        fm.messages.clear();
        int error;
        {
            // The inner braces limit the shortage to the mesh call; held is gone before the checks
            // below, which may need frames themselves.
            paged_frames_held held(spare);
            error = mesh_block(m, first_block(m), nullptr);
        }
        ASSERT_EQ(paged_memory_check(), 0) << spare;
        // There is no fired flag here as in the allocation test: success itself shows that spare
        // was enough. The page check above therefore covers the successful run too.
        if (error == MESH_OK) break;
        failures++;
        ASSERT_EQ(error, MESH_OUT_OF_MEMORY) << spare;
        ASSERT_EQ(fm.messages.back(), "!Out of memory") << spare;
        ASSERT_EQ(paged_pages_in_use(), pages) << spare;
        ASSERT_EQ(model_check(m), 0) << spare;
        ASSERT_EQ(model_image(m, "frames.mod"), before) << spare;
    }
    EXPECT_GT(failures, 5);
    EXPECT_GT(paged_pages_in_use(), pages);  // the stored meshes
    EXPECT_EQ(mesh_check_model(m), 0);
}

TEST(Mesher, SameModelSameFile) {
    std::vector<uint8_t> first;
    // Each run builds and meshes a new model, so equal images mean that the meshing is repeatable,
    // not just the writing. Both use one file name, so the path cannot cause a difference.
    for (int run = 0; run < 2; run++) {
        fixture_model fm;
        fixture_problem p;
        ASSERT_EQ(build_fixture(fixture_text("two_holes"), &fm, &p), "");
        std::vector<uint8_t> image = model_image(&fm.m, "same.mod");
        if (run == 0)
            first = image;
        else
            EXPECT_EQ(image, first);
    }
}

TEST(Mesher, MeshesSurviveTheModelFile) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_text("annulus"), &fm, &p), "");
    size_t triangles = model_mesh_triangles(&fm.m).size();
    fm.m.file_name = temp_path("trip.mod");
    fm.m.model_dirty = DIRTY_ALL;
    ASSERT_EQ(write_model_file(&fm.m), 0);
    // Read into a fresh model, so nothing can be left over from the writer's memory.
    fixture_model back;
    back.m.file_name = temp_path("trip.mod");
    ASSERT_EQ(read_model_file(&back.m), 0);
    EXPECT_EQ(back.m.node_total, fm.m.node_total);
    EXPECT_EQ(model_mesh_triangles(&back.m).size(), triangles);
    EXPECT_EQ(mesh_check_model(&back.m), 0);
}

// A model in millimetres whose sides hold 2.5 and 1.5 spacings: the breaking
// point counts lie at one half. Read with its writer's factor the meshes come
// back; read in metres the lengths round otherwise, the counts come out one
// different, and the meshes that no longer fit are dropped with a message that
// names the length unit. The model stays sound either way.
TEST(Mesher, MeshesReadInAnotherLengthUnitAreDroppedWithAMessage) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture("problem electrostatics plane normal mm\n"
                            "vertex a 0 0 spacing 2\nvertex b 5 0 spacing 2\n"
                            "vertex c 5 3 spacing 2\nvertex d 0 3 spacing 2\n"
                            "edge a b\nedge b c\nedge c d\nedge d a\n"
                            "block 2.5 1.5 label plate\n",
                            &fm, &p),
              "");
    ASSERT_EQ(fm.m.length_factor, 1000.0);
    fm.m.file_name = temp_path("unit.mod");
    fm.m.model_dirty = DIRTY_ALL;
    ASSERT_EQ(write_model_file(&fm.m), 0);
    for (double factor : {1000.0, 1.0}) {
        fixture_model back;
        // Set before reading, because the stored lengths are turned into model units with the
        // factor the model has at that moment.
        back.m.length_factor = factor;
        back.m.file_name = temp_path("unit.mod");
        ASSERT_EQ(read_model_file(&back.m), 0);
        EXPECT_EQ(model_check(&back.m), 0);
        EXPECT_EQ(mesh_check_model(&back.m), 0);
        EXPECT_EQ(back.m.vertex_count, fm.m.vertex_count);
        // Divided by its own factor each coordinate is back in metres: 5 / 1000 on the writer's
        // side and 0.005 / 1 for a model read in metres.
        EXPECT_FLOAT_EQ(model_vertex(&back.m, 2)->x / factor, model_vertex(&fm.m, 2)->x / 1000.0f);
        if (factor == 1000.0) {
            EXPECT_EQ(back.m.node_total, fm.m.node_total);
            EXPECT_TRUE(back.messages.empty());
        } else {
            EXPECT_EQ(back.m.node_total, 0);
            ASSERT_FALSE(back.messages.empty());
            EXPECT_EQ(back.messages.back(),
                      "!Stored mesh does not fit the model in this length unit and was dropped");
        }
    }
}

TEST(Mesher, SecondMeshReplacesTheFirst) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_text("two_holes"), &fm, &p), "");
    model_state *m = &fm.m;
    int32_t total = m->node_total;
    ASSERT_EQ(mesh_block(m, first_block(m), nullptr), MESH_OK);
    // The total would grow if the nodes of the first mesh were still counted.
    EXPECT_EQ(m->node_total, total);
    EXPECT_EQ(mesh_check_model(m), 0);
}

// The parameter is a fixture name, so each fixture runs and fails as a test of its own.
class FixtureMeshes : public ::testing::TestWithParam<const char *> {};

TEST_P(FixtureMeshes, PassTheChecker) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_text(GetParam()), &fm, &p), "");
    ASSERT_EQ(p.mesh_error, 0) << mesh_error_message(p.mesh_error);
    EXPECT_EQ(mesh_check_model(&fm.m), 0);
    EXPECT_LE(fm.m.node_total, MESH_NODE_LIMIT);
}

// The limit fixture is left out because it has to fail with MESH_LIMIT, as the failure cases above
// expect.
INSTANTIATE_TEST_SUITE_P(All, FixtureMeshes,
                         ::testing::Values("square_coarse", "square", "strip", "lshape", "disc",
                                           "annulus", "isolated", "graded", "two_holes",
                                           "two_blocks"));

// Random star-shaped blocks with up to three holes (polygons or circles) and
// random spacings.
TEST(Mesher, RandomBlocksWithHoles) {
    // A fixed seed gives the same trials on every run with the same library. Adding or removing a
    // draw of u changes all the trials after it.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u(0, 1);
    int meshed = 0, limited = 0;
    for (int trial = 0; trial < 200; trial++) {
        std::ostringstream t;
        t << "problem electrostatics\n";
        // u stays below 1, so this gives 3 to 10 corners.
        int corners = 3 + static_cast<int>(u(rng) * 8);
        double base = 3 + 3 * u(rng);
        double h = 0.4 + 0.5 * u(rng);
        std::vector<double> px, py;
        for (int i = 0; i < corners; i++) {
            // The random part is under 0.6 of a step, so neighbouring corners stay at least 0.4 of
            // a step apart and keep their order around the origin.
            double a = 2 * M_PI * (i + 0.6 * u(rng)) / corners;
            double r = base * (0.75 + 0.25 * u(rng));
            px.push_back(r * std::cos(a));
            py.push_back(r * std::sin(a));
            t << "vertex o" << i << " " << px.back() << " " << py.back() << " spacing "
              << h * (0.6 + 0.8 * u(rng)) << "\n";
        }
        for (int i = 0; i < corners; i++) t << "edge o" << i << " o" << (i + 1) % corners << "\n";
        // The holes keep inside the largest circle about the origin that the
        // outer boundary leaves free.
        double free_r = 1e9;
        for (int i = 0; i < corners; i++) {
            double ax = px[i], ay = py[i], bx = px[(i + 1) % corners], by = py[(i + 1) % corners];
            double dx = bx - ax, dy = by - ay;
            // The point of the side nearest to the origin, as a fraction from a to b, clamped to
            // the side's ends. For a = (3, 0) and b = (0, 4) it is 9 / 25 = 0.36, the point (1.92,
            // 1.44), at distance 2.4.
            double tt = std::clamp(-(ax * dx + ay * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            free_r = std::fmin(free_r, std::hypot(ax + tt * dx, ay + tt * dy));
        }
        // Features closer than twice the attraction radius would merge.
        bool roomy = free_r >= base / 3;
        int holes = roomy ? static_cast<int>(u(rng) * 4) : 0;
        for (int k = 0; k < holes; k++) {
            // With at most three holes the centres are at least 84 degrees apart (120 less 36), at
            // half of free_r. That puts them about 0.67 free_r from each other, while two radii
            // add up to at most 0.4 free_r, so holes never touch. The farthest point of a hole is
            // at 0.7 free_r, inside the free circle.
            double a = 2 * M_PI * (k + 0.3 * u(rng)) / 3;
            double cx = 0.5 * free_r * std::cos(a), cy = 0.5 * free_r * std::sin(a);
            double r = 0.2 * free_r * (0.5 + 0.5 * u(rng));
            double hs = h * (0.4 + 0.6 * u(rng));
            if (u(rng) < 0.5) {
                // Each half circle is then at least 3.14 r / 1.5 r, about 2.09 spacings long,
                // enough to be divided.
                hs = std::fmin(hs, 1.5 * r);  // the round hole's own block needs three nodes
                t << "vertex h" << k << "a " << cx + r << " " << cy << " spacing " << hs << "\n";
                t << "vertex h" << k << "b " << cx - r << " " << cy << " spacing " << hs << "\n";
                // Two counterclockwise half circles: from the right end over the top to the left,
                // then back underneath.
                t << "edge h" << k << "a h" << k << "b arc 180\nedge h" << k << "b h" << k
                  << "a arc 180\n";
            } else {
                int n = 3 + static_cast<int>(u(rng) * 4);
                for (int i = 0; i < n; i++) {
                    double b = 2 * M_PI * i / n;
                    t << "vertex h" << k << "_" << i << " " << cx + r * std::cos(b) << " "
                      << cy + r * std::sin(b) << " spacing " << hs << "\n";
                }
                for (int i = 0; i < n; i++)
                    t << "edge h" << k << "_" << i << " h" << k << "_" << (i + 1) % n << "\n";
            }
        }
        // About 0.11 free_r from the origin, while no hole comes nearer to it than 0.3 free_r, so
        // the isolated vertex always lies in the block itself.
        if (roomy && u(rng) < 0.3)
            t << "vertex iso " << 0.1 * free_r << " " << -0.05 * free_r << " spacing " << h << "\n";
        fixture_model fm;
        fixture_problem p;
        ASSERT_EQ(build_fixture(t.str(), &fm, &p), "") << t.str();
        // Reaching the node limit is a fair outcome for a fine random spacing, but the model must
        // still pass the checker.
        if (p.mesh_error == MESH_LIMIT) {
            limited++;
            EXPECT_EQ(mesh_check_model(&fm.m), 0) << "trial " << trial << "\n" << t.str();
            continue;
        }
        ASSERT_EQ(p.mesh_error, 0)
            << "trial " << trial << " " << mesh_error_message(p.mesh_error) << "\n"
            << t.str();
        ASSERT_EQ(mesh_check_model(&fm.m), 0) << "trial " << trial << "\n" << t.str();
        meshed++;
    }
    // Every trial is counted once, so the two figures add up to 200 and these bounds say the same
    // thing: at least 151 trials must yield a mesh.
    EXPECT_GT(meshed, 150);
    EXPECT_LT(limited, 50);
}

}  // namespace
