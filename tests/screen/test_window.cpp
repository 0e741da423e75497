// The window tree, frames, save-under, dialogs, hit tests and views.
#include <cmath>
#include <map>

#include "tests/screen/screen_fixture.h"

using window_test = screen_test;

// A save-under store of the test: rectangles kept as images.
static std::map<uint32_t, std::pair<gfx_point, std::vector<uint8_t>>> saved;
static uint32_t next_handle = 1;
static int saves = 0, restores = 0;

static uint32_t test_save(int x1, int y1, int x2, int y2) {
    saves++;
    std::vector<uint8_t> image(gfx_image_size(x1, y1, x2, y2));
    gfx_get_image(x1, y1, x2, y2, image.data());
    saved[next_handle] = {gfx_point{x1, y1}, image};
    return next_handle++;
}

static void test_restore(uint32_t handle) {
    restores++;
    auto it = saved.find(handle);
    if (it == saved.end()) return;
    gfx_clip_to_screen();
    gfx_put_image(it->second.first.x, it->second.first.y, it->second.second.data(),
                  it->second.second.size());
    saved.erase(it);
}

static uint32_t save_nothing(int, int, int, int) { return 0; }

class window_hooks : public window_test {
protected:
    void SetUp() override {
        window_test::SetUp();
        saved.clear();
        saves = restores = 0;
        select_window(&root_window);
        clear_current_window();
    }
};

TEST_F(window_test, children_are_clipped_to_their_parent) {
    window_record parent, child, wide;
    init_window(&parent, WINDOW_PLAIN, 0, &root_window, 100, 50, 200, 100);
    init_window(&child, WINDOW_PLAIN, 0, &parent, -5, 10, 50, 20);
    EXPECT_EQ(child.x1, 100);
    EXPECT_EQ(child.x2, 144);
    EXPECT_EQ(child.y1, 60);
    init_window(&wide, WINDOW_PUSH_BUTTON, 0, &parent, 10, 10, 1000, 20);
    EXPECT_EQ(wide.x2, parent.x2);
    // A plain window goes first in the list, a control last.
    EXPECT_EQ(parent.first_child, &child);
    EXPECT_EQ(child.next_sibling, &wide);
    window_record late;
    init_window(&late, WINDOW_PLAIN, 0, &parent, 0, 0, 5, 5);
    EXPECT_EQ(parent.first_child, &late);
    EXPECT_EQ(late.colour, colour_slots[SLOT_WINDOW]);
    // Outside the parent: an empty rectangle.
    window_record outside;
    init_window(&outside, WINDOW_PLAIN, 0, &parent, 300, 10, 20, 20);
    EXPECT_GT(outside.x1, outside.x2);
    destroy_window(&parent);
    EXPECT_EQ(parent.first_child, nullptr);
}

TEST_F(window_test, fill_with_two_colours_paints_the_pattern_over_the_colour) {
    gfx_set_colour(9);
    fill_rect_two_colour(16, 16, 47, 31, 1, 0x23);
    const uint8_t *pattern = window_fill_patterns[2];
    for (int y = 16; y <= 31; y++)
        for (int x = 16; x <= 47; x++) {
            bool on = pattern[y & 7] >> (7 - (x & 7)) & 1;
            ASSERT_EQ(pixel(x, y), on ? 3 : 1) << x << "," << y;
        }
    EXPECT_EQ(gfx_colour(), 9);
    EXPECT_TRUE(gfx_fill_is_solid());
    fill_rect_two_colour(0, 0, 7, 7, 4, 4);  // equal colours: no pattern
    EXPECT_EQ(pixel(0, 0), 4);
    fill_rect_two_colour(0, 0, 7, 7, 4, 0x74);  // pattern 7 mod 6 = 1
    EXPECT_EQ(pixel(0, 0), 4);
    EXPECT_EQ(pixel(4, 1), 4);
    EXPECT_EQ(pixel(2, 1), 4);
    EXPECT_EQ(pixel(6, 1), 4);
}

TEST_F(window_test, three_d_frame_rings) {
    clear_current_window();
    window_record w;
    init_window(&w, WINDOW_PLAIN, STYLE_3D_FRAME | STYLE_SHOWN, &root_window, 100, 100, 50, 30);
    int light = colour_slots[SLOT_FRAME_LIGHT], dark = colour_slots[SLOT_FRAME_DARK];
    int face = colour_slots[SLOT_FRAME_FACE];
    // Thickness 3: ring 3 light on the left and top, dark on the right and
    // bottom; ring 2 the face; ring 1 dark on the left and top, light on the
    // right and bottom.
    EXPECT_EQ(pixel(97, 120), light);
    EXPECT_EQ(pixel(120, 97), light);
    EXPECT_EQ(pixel(152, 120), dark);
    EXPECT_EQ(pixel(120, 132), dark);
    EXPECT_EQ(pixel(98, 120), face);
    EXPECT_EQ(pixel(99, 120), dark);
    EXPECT_EQ(pixel(120, 99), dark);
    EXPECT_EQ(pixel(150, 120), light);
    EXPECT_EQ(pixel(120, 130), light);
    EXPECT_EQ(pixel(120, 115), w.colour);
    // The inactive look: the face in the window's colour, edges in slot 6.
    w.style |= STYLE_THIN_FRAME;
    draw_3d_frame(&w);
    EXPECT_EQ(pixel(97, 120), colour_slots[SLOT_TEXT]);
    EXPECT_EQ(pixel(150, 120), colour_slots[SLOT_TEXT]);
    EXPECT_EQ(pixel(98, 120), w.colour);
    destroy_window(&w);
    // A thin frame is a one-pixel outline just outside.
    window_record thin;
    init_window(&thin, WINDOW_PLAIN, STYLE_THIN_FRAME | STYLE_SHOWN, &root_window, 200, 200, 20,
                20);
    EXPECT_EQ(pixel(199, 205), colour_slots[SLOT_TEXT]);
    EXPECT_EQ(pixel(220, 205), colour_slots[SLOT_TEXT]);
    EXPECT_EQ(pixel(198, 205), colour_slots[SLOT_ROOT]);
    destroy_window(&thin);
}

TEST_F(window_hooks, a_window_hidden_and_shown_restores_what_was_under_it) {
    set_save_under_hooks(test_save, test_restore);
    // Something to cover: text and lines on the root.
    gfx_set_colour(12);
    gfx_line(0, 0, 639, 479);
    gfx_moveto(150, 150);
    draw_text("Under the window");
    std::vector<uint8_t> before = screen_copy();
    window_record w;
    init_window(&w, WINDOW_PLAIN, STYLE_3D_FRAME | STYLE_SAVE_UNDER | STYLE_SHOWN, &root_window,
                120, 120, 200, 100);
    EXPECT_EQ(saves, 1);
    EXPECT_NE(screen_copy(), before);
    hide_window(&w);
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(screen_copy(), before);
    show_window(&w);
    move_window(&w, 140, 130, 339, 229);  // moving hides first, then shows anew
    EXPECT_EQ(restores, 2);
    EXPECT_EQ(saves, 3);
    destroy_window(&w);
    EXPECT_EQ(screen_copy(), before);
    EXPECT_TRUE(saved.empty());  // every saved rectangle freed
}

TEST_F(window_hooks, hiding_without_a_save_repaints_the_parent_and_siblings) {
    set_save_under_hooks(save_nothing, test_restore);
    window_record sibling, w;
    init_window(&sibling, WINDOW_PLAIN, STYLE_SHOWN, &root_window, 50, 50, 100, 100);
    sibling.colour = sibling.second_colour = 13;
    show_window(&sibling);
    init_window(&w, WINDOW_PLAIN, STYLE_3D_FRAME | STYLE_SAVE_UNDER | STYLE_SHOWN, &root_window,
                100, 100, 100, 100);
    gfx_set_colour(14);
    gfx_line(0, 120, 639, 120);  // not a window: lost under the hidden one
    EXPECT_EQ(pixel(120, 120), 14);
    hide_window(&w);
    EXPECT_EQ(pixel(120, 120), 13);   // the sibling
    EXPECT_EQ(pixel(180, 120), colour_slots[SLOT_ROOT]);
    EXPECT_EQ(pixel(300, 120), 14);   // outside the window: untouched
    EXPECT_EQ(w.save_handle, 0u);
    destroy_window(&w);
    destroy_window(&sibling);
}

TEST_F(window_hooks, dialogs_cascade_and_only_the_newest_is_active) {
    set_save_under_hooks(test_save, test_restore);
    std::vector<uint8_t> before = screen_copy();
    window_record d[3];
    window_record *previous = open_dialog_window(&d[0], 200, 100, 0);
    EXPECT_EQ(previous, &root_window);
    EXPECT_EQ(current_window(), &d[0]);
    // t = 3; mx = (640 - 6 - 200) / 2 = 217, my = (480 - 6 - 100) / 2 = 187.
    EXPECT_EQ(d[0].x1, 3 + 217);
    EXPECT_EQ(d[0].y1, 3 + 187);
    open_dialog_window(&d[1], 200, 100, 0);
    EXPECT_EQ(d[1].x1, 3 + 217 + 2 * 217 / 3);  // right and down
    EXPECT_EQ(d[1].y1, 3 + 187 + 2 * 187 / 3);
    open_dialog_window(&d[2], 200, 100, 0);
    EXPECT_EQ(d[2].x1, 3 + 217 - 2 * 217 / 3);  // left and down
    EXPECT_EQ(d[2].y1, 3 + 187 + 2 * 187 / 3);
    EXPECT_EQ(open_dialog_count(), 3);
    EXPECT_TRUE(d[0].style & STYLE_THIN_FRAME);
    EXPECT_TRUE(d[1].style & STYLE_THIN_FRAME);
    EXPECT_FALSE(d[2].style & STYLE_THIN_FRAME);
    EXPECT_EQ(d[2].second_colour, colour_slots[SLOT_DIALOG_SECOND]);
    // Destroying the top one makes only the middle one active again.
    destroy_window(&d[2]);
    EXPECT_EQ(open_dialog_count(), 2);
    EXPECT_TRUE(d[0].style & STYLE_THIN_FRAME);
    EXPECT_FALSE(d[1].style & STYLE_THIN_FRAME);
    // A window of the desktop that is no dialog does not count.
    window_record plain;
    init_window(&plain, WINDOW_PLAIN, STYLE_SHOWN, &root_window, 0, 0, 10, 10);
    destroy_window(&plain);
    EXPECT_EQ(open_dialog_count(), 2);
    EXPECT_TRUE(d[0].style & STYLE_THIN_FRAME);
    destroy_window(&d[1]);
    destroy_window(&d[0]);
    EXPECT_EQ(open_dialog_count(), 0);
    EXPECT_EQ(screen_copy(), before);
    // An alert is centred whatever is open.
    open_dialog_window(&d[0], 100, 50, 0);
    open_dialog_window(&d[1], 100, 50, 1);
    EXPECT_EQ(d[1].x1, 3 + (640 - 6 - 100) / 2);
    EXPECT_EQ(d[1].second_colour, colour_slots[SLOT_ALERT_SECOND]);
    destroy_window(&d[1]);
    EXPECT_FALSE(d[0].style & STYLE_THIN_FRAME);  // none left open but this one: all active
    destroy_window(&d[0]);
}

TEST_F(window_test, window_at_point_skips_disabled_and_hidden_windows) {
    window_record dialog, button, disabled;
    init_window(&dialog, WINDOW_PLAIN, STYLE_SHOWN, &root_window, 100, 100, 200, 100);
    init_window(&button, WINDOW_PUSH_BUTTON, STYLE_SHOWN, &dialog, 10, 10, 50, 20);
    init_window(&disabled, WINDOW_PUSH_BUTTON, STYLE_SHOWN | STYLE_DISABLED, &dialog, 100, 10, 50,
                20);
    window_record desk;  // a shown window holding the dialog
    init_window(&desk, WINDOW_PLAIN, STYLE_SHOWN, &root_window, 0, 0, 640, 465);
    dialog.parent = &desk;
    desk.first_child = &dialog;
    root_window.first_child = dialog.next_sibling;
    dialog.next_sibling = nullptr;
    EXPECT_EQ(window_at_point(120, 120, &desk), &button);
    EXPECT_EQ(window_at_point(210, 120, &desk), &dialog);  // the disabled one is skipped
    EXPECT_EQ(window_at_point(250, 180, &desk), &dialog);
    EXPECT_EQ(window_at_point(50, 50, &desk), &desk);
    EXPECT_EQ(window_at_point(50, 50, &dialog), nullptr);
    hide_window(&button);
    EXPECT_EQ(window_at_point(120, 120, &desk), &dialog);
    button.style |= STYLE_SHOWN | STYLE_NO_HIT;
    EXPECT_EQ(window_at_point(120, 120, &desk), &dialog);
    EXPECT_EQ(window_at_point(120, 120, &root_window), nullptr);  // the root is never shown
    // A scroll bar widens the hit area to the right.
    window_record list;
    init_window(&list, WINDOW_LIST_BOX, STYLE_SHOWN | STYLE_SCROLL_BAR, &root_window, 400, 100, 50,
                50);
    EXPECT_TRUE(point_in_window(449 + screen_params.scroll_bar_width + 1, 120, &list));
    EXPECT_FALSE(point_in_window(449 + screen_params.scroll_bar_width + 2, 120, &list));
    destroy_window(&list);
    destroy_window(&desk);
}

TEST_F(window_test, selecting_clips_and_relative_drawing_offsets) {
    clear_current_window();
    window_record w;
    init_window(&w, WINDOW_PLAIN, 0, &root_window, 200, 100, 50, 40);
    window_record *previous = select_window(&w);
    EXPECT_EQ(previous, &root_window);
    gfx_rect c = gfx_clip();
    EXPECT_EQ(c.x1, 200);
    EXPECT_EQ(c.y2, 139);
    gfx_set_colour(4);
    win_fill_rect(-10, -10, 10, 10);
    EXPECT_EQ(pixel(200, 100), 4);
    EXPECT_EQ(pixel(199, 100), colour_slots[SLOT_ROOT]);  // clipped
    EXPECT_EQ(select_window(nullptr), &w);
    EXPECT_EQ(current_window(), &w);
    EXPECT_EQ(gfx_clip().x1, 0);
    moveto_text_cell(2, 1);
    EXPECT_EQ(gfx_pen().x, 200 + 8 * 3);
    EXPECT_EQ(gfx_pen().y, 100 + 7 + 14 * 2 - 1);
    select_window(&w);
    clear_current_window();
    gfx_set_colour(1);
    draw_focus_box(0, 0, 15, 9);
    for (int x = 1; x < 15; x++) EXPECT_EQ(pixel(200 + x, 100), x % 2 ? 1 : w.colour) << x;
    EXPECT_EQ(gfx_line_style(), GFX_SOLID_LINE);
    destroy_window(&w);
    EXPECT_EQ(current_window(), &root_window);
}

TEST_F(window_test, world_views_never_divide_by_zero_or_overflow) {
    window_record view;
    init_window(&view, WINDOW_PLAIN, STYLE_WORLD_VIEW, &root_window, 100, 100, 101, 51);
    select_window(&view);
    set_view_world_rect(0, 0, 10, 5);
    const view_transform *v = current_view();
    EXPECT_EQ(v, &view_transforms[0]);
    gfx_point a = view_world_to_pixel(v, 0, 0);
    gfx_point b = view_world_to_pixel(v, 10, 5);
    EXPECT_EQ(a.x, 100);
    EXPECT_EQ(a.y, 150);
    EXPECT_EQ(b.x, 200);
    EXPECT_EQ(b.y, 100);
    EXPECT_EQ(gfx_clip().x2, 200);
    // Margins inset the pixel rectangle.
    set_view_world_rect_margins(0, 0, 10, 5, 10, 5, 10, 5);
    EXPECT_EQ(view_world_to_pixel(v, 0, 0).x, 110);
    EXPECT_EQ(view_world_to_pixel(v, 0, 0).y, 145);
    // A zero-width rectangle is widened; a non-finite one leaves the view.
    set_view_world_rect(3, 1, 3, 1);
    EXPECT_TRUE(std::isfinite(v->x_scale) && std::isfinite(v->y_scale));
    EXPECT_LT(v->wx1, v->wx2);
    gfx_point c = view_world_to_pixel(v, 3, 1);
    EXPECT_NEAR(c.x, 150, 1);
    set_view_world_rect(0, 0, NAN, 1);
    EXPECT_LT(v->wx1, 3.0f);
    EXPECT_GT(v->wx2, 3.0f);
    // Far and non-finite points saturate.
    gfx_point far = view_world_to_pixel(v, 1e300, -1e300);
    EXPECT_EQ(far.x, 1 << 30);
    EXPECT_EQ(far.y, 1 << 30);
    EXPECT_EQ(view_world_to_pixel(v, NAN, 0).x, -(1 << 30));
    // The second view belongs to windows with style bit 0.
    window_record second;
    init_window(&second, WINDOW_PLAIN, STYLE_WORLD_VIEW | STYLE_SECOND_VIEW, &root_window, 0, 0,
                10, 10);
    select_window(&second);
    EXPECT_EQ(current_view(), &view_transforms[1]);
    destroy_window(&second);
    destroy_window(&view);
}
