#include "shell/curve_editor.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/cursor_input.h"
#include "lib/dialog.h"
#include "lib/edit_field.h"
#include "lib/error.h"
#include "lib/float_bits.h"
#include "lib/input.h"
#include "lib/list_box.h"
#include "lib/menu.h"
#include "lib/message_box.h"
#include "lib/numfmt.h"
#include "lib/plot_frame.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/world_draw.h"
#include "problem/curve_rules.h"
#include "problem/label_order.h"
#include "shell/property_kit.h"

namespace {

enum field_state { FIELD_VALID = 0, FIELD_EMPTY = 1, FIELD_INVALID = 2, FIELD_BEYOND = 3 };
enum editor_button { C_CLOSE, C_SET, C_DELETE, C_ZOOM_IN, C_ZOOM_OUT, C_COUNT };
constexpr int16_t VIEW_ZOOMED_IN = 1, VIEW_ZOOMED_OUT = 2;
constexpr double BH_DEFAULT_END = 1.8181818181818181;  // 2 / 1.1

struct editor {
    point_list *list;
    bool bh;    // the B-H editor
    double hc;  // B-H: coercive force magnitude, stored H = shown H + hc
    curve_axis x, y;
    list_box_record table;
    std::vector<std::string> rows;
    control_record fields[2];
    char texts[2][PROP_TEXT_CHARS + 1];
    window_record plot;
    control_record buttons[C_COUNT];
    int selected;  // point index, -1 none
};

// The row of point i: x and y in 8 characters with 4 digits, two blanks between.
std::string table_row(const editor &e, const curve_segment &p) {
    return format_double_in_width(p.x, 8, 4) + "  " +
           format_double_in_width(e.bh ? p.y - e.hc : p.y, 8, 4);
}

void fill_table(editor &e) {
    e.rows.clear();
    for (const curve_segment &p : curve_list_segments(*e.list)) e.rows.push_back(table_row(e, p));
    list_clear_items(&e.table);
    for (const std::string &r : e.rows) list_append_item(&e.table, r.c_str());
    list_set_selection(&e.table, e.selected);
    e.table.control.window.style |= CONTROL_REDRAW;
}

// Parses field i: FIELD_VALID with the value (B-H: H with hc added),
// FIELD_EMPTY, FIELD_INVALID by the axis's sign rule, or FIELD_BEYOND for a
// value (as stored) beyond the bound of curve points.
int parse_field(const editor &e, int i, double *value) {
    const char *t = e.texts[i];
    if (t[strspn(t, " ")] == '\0') return FIELD_EMPTY;
    double v;
    if (!prop_parse_number(t, &v)) return FIELD_INVALID;
    if (!prop_bound_fault(e.bh && i == 1 ? v + e.hc : v, 1, FLOAT_BOUND_CURVE).empty())
        return FIELD_BEYOND;
    if (e.bh) {
        if (i == 1) v += e.hc;
        if (!(v > 0)) return FIELD_INVALID;
    } else {
        int rule = i == 0 ? e.x.sign_rule : e.y.sign_rule;
        if ((rule == SIGN_NOT_NEGATIVE && v < 0) || (rule == SIGN_POSITIVE && v <= 0))
            return FIELD_INVALID;
    }
    *value = v;
    return FIELD_VALID;
}

// The message of a field that is neither valid nor empty.
void say_field_fault(const editor &e, int i) {
    double v = 0;
    int state = parse_field(e, i, &v);
    if (state == FIELD_BEYOND) {
        prop_parse_number(e.texts[i], &v);
        double stored = e.bh && i == 1 ? v + e.hc : v;
        status_printf("%s", prop_bound_fault(stored, 1, FLOAT_BOUND_CURVE).c_str());
    } else {
        status_printf("!Invalid value of parameter");
    }
}

void set_text(editor &e, int i, const std::string &t) {
    std::snprintf(e.texts[i], sizeof e.texts[i], "%s", t.c_str());
    e.fields[i].window.style |= CONTROL_REDRAW;
}

// The plot's view window: automatic unless zoomed.
void automatic_view(editor &e) {
    point_list &l = *e.list;
    std::vector<curve_segment> s = curve_list_segments(l);
    float *w = l.view;
    if (e.bh) {
        double b_end = s.size() >= 2 ? s.back().x : BH_DEFAULT_END;
        double low, high;
        curve_value_range(l, 0, b_end, &low, &high);
        double m = 1.1 * high;
        if (!(m > 0)) m = 1;
        double b_top = b_end;
        if (!s.empty() && s.back().c1 > 0) b_top = s.back().x + (m - s.back().y) / s.back().c1;
        if (!(b_top > 0)) b_top = BH_DEFAULT_END;
        w[0] = float(-e.hc), w[1] = 0, w[2] = float(m - e.hc), w[3] = float(b_top);
        return;
    }
    double x1 = 0, x2 = 0;
    if (!s.empty()) {
        x1 = std::fmin(0, 1.1 * s.front().x);
        x2 = std::fmax(0, 1.1 * s.back().x);
    }
    if (x1 == 0 && x2 == 0) {
        x2 = e.x.span;
        x1 = e.x.sign_rule == SIGN_ANY ? -x2 : 0;
    }
    double low = l.constant, high = l.constant;
    if (!s.empty()) curve_value_range(l, x1, x2, &low, &high);
    double y1 = std::fmin(0, 1.1 * low), y2 = std::fmax(0, 1.1 * high);
    if (y1 == 0 && y2 == 0) {
        y2 = e.y.span;
        y1 = e.y.sign_rule == SIGN_ANY ? -y2 : 0;
    }
    w[0] = float(x1), w[1] = float(y1), w[2] = float(x2), w[3] = float(y2);
}

// A world point of the plot for a curve point (B-H: H less hc across, B up).
void plot_point(const editor &e, double cx, double cy, double *px, double *py) {
    if (e.bh) {
        *px = cy - e.hc;
        *py = cx;
    } else {
        *px = cx;
        *py = cy;
    }
}

void draw_plot(editor &e) {
    point_list &l = *e.list;
    if (!(l.view_flags & (VIEW_ZOOMED_IN | VIEW_ZOOMED_OUT))) automatic_view(e);
    window_selection sel(&e.plot);
    int colour = set_draw_colour(colour_slots[SLOT_TEXT]);
    std::string xt = e.bh ? "H (" : std::string(e.x.name) + " (";
    std::string xu = e.bh ? "A/m)" : std::string(e.x.unit) + ")";
    std::string yt = e.bh ? "B (" : std::string(e.y.name) + " (";
    std::string yu = e.bh ? "T)" : std::string(e.y.unit) + ")";
    draw_plot_axes(0, l.view[0], l.view[1], l.view[2], l.view[3], xt.c_str(), xu.c_str(),
                   yt.c_str(), yu.c_str());
    const view_transform &v = *current_view();
    // The curve, one pixel step at a time across the window (B-H: up it).
    if (e.bh) {
        double step = 1 / std::fabs(v.y_scale);
        double b = std::fmax(0.0, v.wy1);
        world_moveto(curve_value(l, b) - e.hc, b);
        for (; b <= v.wy2; b += step) world_lineto(curve_value(l, b) - e.hc, b);
    } else {
        double step = 1 / std::fabs(v.x_scale);
        double x = v.wx1;
        world_moveto(x, curve_value(l, x));
        for (; x <= v.wx2; x += step) world_lineto(x, curve_value(l, x));
    }
    int marker = set_marker_style(2);
    int i = 0;
    for (const curve_segment &p : curve_list_segments(l)) {
        double px, py;
        plot_point(e, p.x, p.y, &px, &py);
        if (px >= v.wx1 && px <= v.wx2 && py >= v.wy1 && py <= v.wy2) {
            set_draw_colour(colour_slots[i == e.selected ? SLOT_SELECTION_BACKGROUND : SLOT_TEXT]);
            world_point_marker(px, py);
        }
        i++;
    }
    set_marker_style(marker);
    set_draw_colour(colour);
}

// The point whose marker lies nearest the pixel (x, y), within 8 pixels and
// inside the view; -1 when none (B-H: never the origin).
int pick_curve_point(editor &e, int x, int y) {
    window_selection sel(&e.plot);
    const view_transform &v = *current_view();
    int best = -1;
    double best_d = 8.5;
    int i = 0;
    for (const curve_segment &p : curve_list_segments(*e.list)) {
        double px, py;
        plot_point(e, p.x, p.y, &px, &py);
        bool inside = px >= v.wx1 && px <= v.wx2 && py >= v.wy1 && py <= v.wy2;
        if (inside && !(e.bh && i == 0)) {
            gfx_point q = world_to_pixel(px, py);
            double d = std::hypot(double(q.x - x), double(q.y - y));
            if (d < best_d) {
                best_d = d;
                best = i;
            }
        }
        i++;
    }
    return best;
}

// Puts the selected point into the fields (not into the one being typed in).
void show_selected(editor &e, const control_record *typing) {
    if (e.selected < 0) return;
    curve_segment p = curve_point_get(*e.list, curve_point_at(*e.list, e.selected));
    if (typing != &e.fields[0]) set_text(e, 0, format_double_in_width(p.x, -8, 4));
    if (typing != &e.fields[1])
        set_text(e, 1, format_double_in_width(e.bh ? p.y - e.hc : p.y, -8, 4));
}

void select_point(editor &e, int index) {
    e.selected = index;
    list_set_selection(&e.table, index);
}

// True when every stored float of the curve lies within the bound of curve
// chunks (the readers refuse a chunk that holds one beyond it).
bool curve_within_bound(const point_list &l) {
    for (const curve_segment &g : curve_list_segments(l))
        for (float v : {g.x, g.y, g.c1, g.c2, g.c3})
            if (!(std::fabs(v) <= FLOAT_BOUND_CURVE)) return false;
    return true;
}

// Sets the point of the fields; returns its index, or -1 when nothing changed.
int set_point(editor &e) {
    double x, y;
    if (parse_field(e, 0, &x) != FIELD_VALID || parse_field(e, 1, &y) != FIELD_VALID) return -1;
    point_list &l = *e.list;
    int near = curve_find_point(l, x);
    if (e.bh && near == 0) near = -1;
    if (near >= 0) {
        curve_segment p = curve_point_get(l, curve_point_at(l, near));
        if (nearly_equal(p.y, y)) return -1;
        x = p.x;
    }
    if (near < 0 && l.count >= CURVE_MAX_POINTS) {
        // The list is full: told as the pool's exhaustion is, and the curve
        // stays as it was.
        status_printf("!%s", error_message(ERR_OUT_OF_MEMORY));
        return -1;
    }
    int count = l.count;
    float old_y = near >= 0 ? curve_point_get(l, curve_point_at(l, near)).y : 0;
    int index = curve_set_point(l, float(x), float(y));
    if (index < 0) return -1;
    if (e.bh) adjust_bh_curve_end(l);
    if (!curve_within_bound(l)) {
        // Points too close for their values: the fit's coefficients would
        // pass what the curve's readers take. The curve stays as it was.
        if (l.count > count)
            curve_delete_point(l, index);
        else
            curve_set_point(l, float(x), old_y);
        if (e.bh) adjust_bh_curve_end(l);
        status_printf("!Curve too steep between these points: its coefficients exceed %s",
                      prop_bound_text(FLOAT_BOUND_CURVE, false).c_str());
        return -1;
    }
    return index;
}

void delete_point(editor &e) {
    point_list &l = *e.list;
    if (e.selected < 0 || (e.bh && e.selected == 0)) return;
    float origin_slope = e.bh ? curve_point_get(l, l.first).c1 : 0;
    if (!e.bh && l.count == 1) l.constant = curve_point_get(l, l.first).y;
    curve_delete_point(l, e.selected);
    if (e.bh && l.count == 1) {
        curve_segment o = curve_point_get(l, l.first);
        o.c1 = origin_slope;
        curve_point_put(l, l.first, o);
    }
    if (e.bh) adjust_bh_curve_end(l);
    if (e.selected >= l.count) e.selected = l.count - 1;
    if (e.bh && e.selected == 0) e.selected = -1;
}

// The closing check: -1 closes, a point index goes on editing there.
int closing_check(editor &e) {
    int fault;
    std::string text;
    if (e.bh) {
        fault = bh_single_valued_fault(*e.list);
        text =
            "Multiple-valued B(H) function has no physical sense.\rDo you want to continue "
            "editing?";
    } else {
        fault = curve_sign_fault(*e.list, e.x.sign_rule, e.y.sign_rule);
        text = std::string("The ") + e.y.name + "(" + e.x.name + ") function takes negative" +
               (e.y.sign_rule == SIGN_POSITIVE ? " or zero" : "") +
               " values.\rDo you want to continue editing?";
    }
    if (fault < 0) return -1;
    const menu_item buttons[] = {
        {0, 1, "&Yes",
         e.bh ? "\"Yes\" button returns to the B-H curve editing session"
              : "\"Yes\" button returns to the curve editing session"},
        {0, 2, "&No",
         e.bh ? "\"No\" button preserves bad B-H curve" : "\"No\" button preserves bad curve"},
        {MENU_END, 0, nullptr, nullptr},
    };
    if (message_box(buttons, 1, "%s", text.c_str()) != 1) return -1;
    // A fault in the B-H curve's first segment selects the point that ends
    // it: the origin is never selected.
    return e.bh && fault == 0 ? 1 : fault;
}

void run_editor(editor &e, const std::string &title, const std::string &status) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    int bh = screen_params.button_height;
    int width = 72 * cw, height = 25 * ch;
    prop_dialog_frame frame(width, height, title);
    e.selected = -1;
    int rows = 12;
    create_list_box(&e.table, STYLE_SHOWN, 2 * cw, 3 * ch, list_box_width_for_chars(18),
                    list_box_height_for_rows(rows));
    fill_table(e);
    redraw_control(&e.table.control);
    std::string labels[2];
    if (e.bh) {
        labels[0] = "&B (T)";
        labels[1] = "&H (A/m)";
    } else {
        labels[0] = std::string("&") + e.x.name + " (" + e.x.unit + ")";
        labels[1] = std::string(e.y.name) + " (" + e.y.unit + ")";
    }
    int fy = 3 * ch + list_box_height_for_rows(rows) + ch;
    for (int i = 0; i < 2; i++) {
        e.texts[i][0] = '\0';
        e.fields[i].text = e.texts[i];
        e.fields[i].max_chars = PROP_TEXT_CHARS;
        create_labelled_control(&e.fields[i], WINDOW_EDIT_FIELD,
                                STYLE_SHOWN | EDIT_RETURN_EACH_CHANGE | EDIT_UP_DOWN_END, 14 * cw,
                                fy + i * 2 * ch, edit_field_width_for_chars(10), -1,
                                labels[i].c_str(), 2 * cw, -1);
    }
    int px = 2 * cw + list_box_width_for_chars(18) + 2 * cw;
    // The plot is hit by clicks (they pick points) but never takes the focus.
    init_window(&e.plot, WINDOW_PLAIN, STYLE_SHOWN | STYLE_WORLD_VIEW, &frame.window, px, 3 * ch,
                width - px - 2 * cw, fy + 3 * ch - 3 * ch);
    static const char *const button_labels[C_COUNT] = {"Close", "&Add", "&Delete", "Zoom &In...",
                                                       "Zoom &Out"};
    int by = height - bh - ch;
    for (int b = 0; b < C_COUNT; b++)
        create_push_button(&e.buttons[b],
                           STYLE_SHOWN | (b == C_SET || b == C_DELETE ? STYLE_DISABLED : 0),
                           2 * cw + b * 14 * cw, by, 12 * cw, -1, button_labels[b]);
    draw_plot(e);
    control_record *focused = &e.fields[0];
    set_focus(focused, nullptr);
    redraw_control(focused);
    status_printf("%s", status.c_str());

    for (;;) {
        std::vector<uint16_t> saved = save_control_states();
        dialog_event ev = dialog_get_event(focused);
        control_record *c = ev.control;
        auto pressed = [&](int b) { return ev.code == DIALOG_ACTIVATED && c == &e.buttons[b]; };
        bool redraw_plot = false, refill = false;
        if (ev.code == DIALOG_ACTIVATED && c == focused && c == &e.fields[0]) {
            // Typing an x: the y field empties, the point of that x is selected.
            set_text(e, 1, "");
            double x;
            int near = parse_field(e, 0, &x) == FIELD_VALID ? curve_find_point(*e.list, x) : -1;
            if (e.bh && near == 0) near = -1;
            if (near != e.selected) {
                select_point(e, near);
                redraw_plot = true;
            }
        } else if (ev.code == DIALOG_ACTIVATED && c == &e.table.control) {
            int s = int(e.table.selected);
            if (e.bh && s == 0) s = -1;  // the origin is never edited
            e.selected = s;
            show_selected(e, focused == &e.table.control ? nullptr : focused);
            redraw_plot = true;
        }
        if (c == as_control(&e.plot)) {
            // A click in the plot selects the nearest point.
            pixel_pair at = pointer_position();
            int near = pick_curve_point(e, at.x, at.y);
            if (near >= 0) {
                select_point(e, near);
                show_selected(e, nullptr);
                redraw_plot = true;
            }
            c = focused;
        } else if ((ev.code == EV_UP || ev.code == EV_DOWN) && c == focused &&
                   focused->window.type == WINDOW_EDIT_FIELD) {
            // Up and Down in a field move the table's selection.
            int first = e.bh ? 1 : 0;
            int next = e.selected + (ev.code == EV_DOWN ? 1 : -1);
            if (e.selected < 0) next = ev.code == EV_DOWN ? first : e.list->count - 1;
            if (next >= first && next < e.list->count) {
                select_point(e, next);
                show_selected(e, nullptr);
                redraw_plot = true;
            }
        }
        bool set_enabled = !(e.buttons[C_SET].window.style & STYLE_DISABLED);
        int field = focused == &e.fields[0] ? 0 : focused == &e.fields[1] ? 1 : -1;
        double dummy;
        if (ev.code == EV_ESC || pressed(C_CLOSE)) {
            e.buttons[C_CLOSE].window.style &= ~CONTROL_PRESSED;
            int at = closing_check(e);
            status_printf("%s", status.c_str());
            if (at < 0) break;
            select_point(e, at);
            show_selected(e, nullptr);
            redraw_plot = true;
        } else if (((ev.code == EV_ENTER || ev.code == EV_INS) && field >= 0) || pressed(C_SET)) {
            e.buttons[C_SET].window.style &= ~CONTROL_PRESSED;
            if (set_enabled) {
                int index = set_point(e);
                if (index >= 0) {
                    e.selected = index;
                    refill = redraw_plot = true;
                }
                c = &e.fields[0];
            } else if (field >= 0 && parse_field(e, field, &dummy) >= FIELD_INVALID) {
                say_field_fault(e, field);
                c = focused;
            } else if (field >= 0) {
                c = &e.fields[1 - field];
            }
        } else if (ev.code == EV_DEL || pressed(C_DELETE)) {
            e.buttons[C_DELETE].window.style &= ~CONTROL_PRESSED;
            if (!(e.buttons[C_DELETE].window.style & STYLE_DISABLED)) {
                delete_point(e);
                show_selected(e, nullptr);
                refill = redraw_plot = true;
            }
        } else if (pressed(C_ZOOM_IN)) {
            e.buttons[C_ZOOM_IN].window.style &= ~CONTROL_PRESSED;
            point_list &l = *e.list;
            if (l.view_flags & VIEW_ZOOMED_OUT) {
                l.view_flags = 0;
            } else {
                window_selection sel(&e.plot);
                float r[4] = {l.view[0], l.view[1], l.view[2], l.view[3]};
                if (drag_rectangle(&r[0], &r[1], &r[2], &r[3]) == EV_ENTER && r[0] < r[2] &&
                    r[1] < r[3]) {
                    std::memcpy(l.view, r, sizeof r);
                    l.view_flags = VIEW_ZOOMED_IN;
                }
            }
            status_printf("%s", status.c_str());
            redraw_plot = true;
        } else if (pressed(C_ZOOM_OUT)) {
            e.buttons[C_ZOOM_OUT].window.style &= ~CONTROL_PRESSED;
            point_list &l = *e.list;
            if (l.view_flags & VIEW_ZOOMED_IN) {
                l.view_flags = 0;
            } else {
                l.view[2] += 0.5f * (l.view[2] - l.view[0]);
                l.view[3] += 0.5f * (l.view[3] - l.view[1]);
                l.view_flags = VIEW_ZOOMED_OUT;
            }
            redraw_plot = true;
        } else if (field >= 0 && c != focused && parse_field(e, field, &dummy) >= FIELD_INVALID) {
            say_field_fault(e, field);
            if (c->window.type == WINDOW_PUSH_BUTTON) c->window.style &= ~CONTROL_PRESSED;
            c = focused;
        }
        if (refill) fill_table(e);
        // The buttons follow the selection and the fields.
        double x, y;
        bool valid = parse_field(e, 0, &x) == FIELD_VALID && parse_field(e, 1, &y) == FIELD_VALID;
        const char *label = e.selected >= 0 ? "Ch&ange" : "&Add";
        if (e.buttons[C_SET].label != label) {
            e.buttons[C_SET].label = label;
            e.buttons[C_SET].window.style |= CONTROL_REDRAW;
        }
        bool can_set = valid;
        if (valid && e.selected >= 0) {
            curve_segment p = curve_point_get(*e.list, curve_point_at(*e.list, e.selected));
            can_set = !nearly_equal(p.y, y);
        }
        prop_enable(e.buttons[C_SET], can_set);
        prop_enable(e.buttons[C_DELETE], e.selected >= 0);
        if (c->window.style & STYLE_DISABLED) c = focused;
        if (c != focused) {
            set_focus(c, focused);
            focused = c;
        }
        if (can_set && focused->window.type != WINDOW_PUSH_BUTTON)
            e.buttons[C_SET].window.style |= CONTROL_DEFAULT;
        else if (focused != &e.buttons[C_SET])
            e.buttons[C_SET].window.style &= ~CONTROL_DEFAULT;
        if (redraw_plot) draw_plot(e);
        restore_control_states(saved);
    }
    list_free_items(&e.table);
}

}  // namespace

void edit_property_curve(point_list &list, const char *label, const curve_axis &x,
                         const curve_axis &y) {
    reset_stale_curve(list);
    editor e{};
    e.list = &list;
    e.x = x;
    e.y = y;
    std::string title = std::string(y.name) + "(" + x.name + ") Curve for Label: " + label;
    std::string status = std::string("Edit ") + y.name + "(" + x.name + ") curve";
    run_editor(e, title, status);
    if (list.count > 0) list.constant = curve_point_get(list, list.first).y;
}

void edit_bh_curve(point_list &list, const char *label, double hc) {
    reset_stale_bh_curve(list);
    editor e{};
    e.list = &list;
    e.bh = true;
    e.hc = hc;
    e.x = {"B", "T", SIGN_POSITIVE, float(BH_DEFAULT_END)};
    e.y = {"H", "A/m", SIGN_POSITIVE, 1};
    run_editor(e, std::string("B-H Curve for Label: ") + label, "Edit B-H curve");
}
