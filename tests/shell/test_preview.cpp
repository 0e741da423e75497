// The model preview and the arc routine, drawn on a headless screen: what the
// preview returns for meshed, unmeshed, missing and damaged models, where it
// draws, and that a hostile file can neither hang nor crash it.
#include <cmath>

#include "fixture.h"
#include "shell/model_preview.h"
#include "lib/world_arc.h"
#include "shell_fixture.h"
#include "tests/screen/screen_fixture.h"

namespace {

class preview_test : public screen_test {
protected:
    fixture_dir dir;
    problem_state p;
    window_record box{};
    void SetUp() override {
        screen_test::SetUp();
        problem_init(p, nullptr);
        p.path = dir.file("p.pbm");
        p.model_name = dir.file("p.mod");
        select_window(&root_window);
        clear_current_window();
        init_window(&box, WINDOW_PLAIN, STYLE_WORLD_VIEW | STYLE_SHOWN, &root_window, 100, 100, 200,
                    200);
        box.colour = box.second_colour = 15;
        show_window(&box);
    }
    void TearDown() override {
        problem_close_streams(p);
        destroy_window(&box);
        screen_test::TearDown();
    }
    int32_t preview() {
        problem_close_streams(p);
        return draw_model_preview(p, &box);
    }
    // Pixels of a colour inside the box.
    int count(int colour) {
        int n = 0;
        for (int y = box.y1; y <= box.y2; y++)
            for (int x = box.x1; x <= box.x2; x++) n += pixel(x, y) == colour;
        return n;
    }
};

}  // namespace

TEST_F(preview_test, ReturnsTheMeshNodesOrMinusOne) {
    write_preview_model(p.model_name, true);
    EXPECT_EQ(preview(), 9);  // the meshed square: 4 corners, 4 breaking points, 1 inside
    EXPECT_TRUE(box.style & STYLE_SHOWN);
    EXPECT_GT(count(colour_slots[PREVIEW_SLOT_EDGE]), 200);

    write_preview_model(p.model_name, false);
    show_window(&box);
    EXPECT_EQ(preview(), 0);

    // A missing model, or none named: the box stays, empty.
    std::remove(p.model_name.c_str());
    for (const std::string &name : {p.model_name, std::string()}) {
        p.model_name = name;
        hide_window(&box);
        show_window(&box);
        EXPECT_EQ(preview(), -1);
        EXPECT_TRUE(box.style & STYLE_SHOWN);
        EXPECT_EQ(count(15), (box.x2 - box.x1 + 1) * (box.y2 - box.y1 + 1));
    }
    // A model that cannot be read hides the box.
    p.model_name = dir.file("p.mod");
    fixture_write(p.model_name, std::vector<uint8_t>(10, 0));
    EXPECT_EQ(preview(), -1);
    EXPECT_FALSE(box.style & STYLE_SHOWN);
}

TEST_F(preview_test, DrawsEdgesBetweenTheirVerticesAndIsolatedVerticesAsPoints) {
    write_preview_model(p.model_name, false);
    ASSERT_EQ(preview(), 0);
    const view_transform *v = &view_transforms[0];
    // The view is widened to a square: -1..8 across, centred on 2.5 upwards.
    EXPECT_NEAR(v->x_scale, -v->y_scale, 1e-9);
    int edge = colour_slots[PREVIEW_SLOT_EDGE], vertex = colour_slots[PREVIEW_SLOT_VERTEX];
    gfx_point mid_bottom = view_world_to_pixel(v, 2, 0), mid_left = view_world_to_pixel(v, 0, 2);
    EXPECT_EQ(pixel(mid_bottom.x, mid_bottom.y), edge);
    EXPECT_EQ(pixel(mid_left.x, mid_left.y), edge);
    // The top side is an arc bulging upwards: nothing on its chord, ink above it.
    gfx_point chord = view_world_to_pixel(v, 2, 4);
    EXPECT_NE(pixel(chord.x, chord.y), edge);
    double r = 2 / std::sin(0.6), cy = 4 - 2 / std::tan(0.6);
    gfx_point top = view_world_to_pixel(v, 2, cy + r);
    bool near_top = false;
    for (int dy = -1; dy <= 1; dy++) near_top |= pixel(top.x, top.y + dy) == edge;
    EXPECT_TRUE(near_top);
    gfx_point centre = view_world_to_pixel(v, 2, 2);
    EXPECT_EQ(pixel(centre.x, centre.y), vertex);
}

TEST_F(preview_test, DamagedFilesGiveMinusOneAndNeverHang) {
    write_preview_model(p.model_name, true);
    std::vector<uint8_t> good = fixture_read(p.model_name);
    for (size_t cut = 0; cut < 64 + 4 * 22; cut += 5) {
        fixture_write(p.model_name, std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
        show_window(&box);
        EXPECT_EQ(preview(), -1) << cut;
    }
    // Rings that never close and links out of range are walked a bounded
    // number of steps; counts that lie are refused.
    struct damage {
        size_t offset;
        int value;
        bool refused;
    } damages[] = {
        {64 + 18, 0, false},        // edge 0's side-0 link to itself
        {64 + 20, 32000, false},    // a link far out of range
        {64 + 22 + 18, -7, false},  // a negative link
        {12, 30000, true},          // an edge count past the file
        {14, -3, true},             // a negative vertex count
        {62, 60000, true},          // extra header bytes past the file
    };
    for (const damage &d : damages) {
        fixture_bytes b;
        b.b = good;
        b.put_i16_at(d.offset, d.value);
        fixture_write(p.model_name, b.b);
        show_window(&box);
        EXPECT_EQ(preview(), d.refused ? -1 : 9) << d.offset;
    }
}

TEST_F(preview_test, ArcsCounterClockwiseLargeAndSmall) {
    select_window(&box);
    set_view_world_rect(-10, -10, 10, 10);
    const view_transform *v = current_view();
    set_draw_colour(1);
    // A quarter from (5, 0) to (0, 5): the first quadrant only.
    draw_arc_world(5, 0, 0, 5, 0, 0);
    double s = std::sqrt(0.5) * 5;
    gfx_point q1 = view_world_to_pixel(v, s, s), q3 = view_world_to_pixel(v, -s, -s);
    bool on = false;
    for (int d = -1; d <= 1 && !on; d++)
        for (int e = -1; e <= 1; e++) on |= pixel(q1.x + d, q1.y + e) == 1;
    EXPECT_TRUE(on);
    EXPECT_EQ(count(1) > 0, true);
    for (int d = -2; d <= 2; d++) EXPECT_NE(pixel(q3.x + d, q3.y), 1);

    // The same ends the other way round: three quarters, through the third.
    clear_current_window();
    draw_arc_world(0, 5, 5, 0, 0, 0);
    on = false;
    for (int d = -1; d <= 1 && !on; d++)
        for (int e = -1; e <= 1; e++) on |= pixel(q3.x + d, q3.y + e) == 1;
    EXPECT_TRUE(on);

    // A radius of millions of pixels: a polyline, finite and on the chord's
    // side of the visible piece.
    clear_current_window();
    draw_arc_world(10, 0, -10, 0, 0, -1e7);
    gfx_point mid = view_world_to_pixel(v, 0, 0);
    bool drawn = false;
    for (int e = -1; e <= 1; e++) drawn |= pixel(mid.x, mid.y + e) == 1;
    EXPECT_TRUE(drawn);
    // Non-finite input draws nothing.
    clear_current_window();
    draw_arc_world(NAN, 0, 1, 0, 0, 0);
    draw_arc_world(1, 0, 1, 0, INFINITY, 0);
    EXPECT_EQ(count(1), 0);
    // A small full circle: boxed around its rounded centre, symmetric.
    draw_arc_world(1, 0, 1, 0, 0, 0);
    gfx_point c = view_world_to_pixel(v, 0, 0);
    int rp = int(std::floor(1 * v->x_scale + 0.5));
    EXPECT_EQ(pixel(c.x + rp, c.y), 1);
    EXPECT_EQ(pixel(c.x - rp, c.y), 1);
    EXPECT_EQ(pixel(c.x, c.y - rp), 1);
    EXPECT_EQ(pixel(c.x, c.y + rp), 1);
    select_window(nullptr);
}
