/*
 * Builds the summary of the current problem and fits two windows around it, one for the text and
 * one for the model preview. Text goes from summary_text through summary_printf to summary_write,
 * which splits it into words, and on to summary_put, which paints it. They share one layout
 * record, so it has to be reset before each pass. draw_problem_summary runs the text once to learn
 * its line count, sizes and creates the windows from that, then runs it again to paint.
 */
#include "shell/summary.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "lib/name_text.h"
#include "lib/numfmt.h"
#include "lib/path.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "shell/model_preview.h"
#include "shell/nonlinear_scan.h"
#include "shell/problem_files.h"
#include "shell/shell_menu.h"
#include "shell/shell_state.h"

namespace {

constexpr int PREVIEW_CELLS = 24;        // preview box width, in character cells
constexpr int PREVIEW_FROM_RIGHT = 26;   // its left edge, cells from the window's right edge
// Two cells left of the text, 26 from the preview's edge on, and two between them. In an 80-cell
// window the text has 50 columns, cells 2 to 51, and the preview starts at cell 54.
constexpr int TEXT_RESERVED_CELLS = 30;  // the window width less the text width

// The text position of the pass that runs.
struct summary_layout {
    int line = 0, column = 0;  // where the next character goes
    int width = 50;            // text width, characters (at least 1)
    bool drawing = false;      // false: the measuring pass
};
summary_layout layout;

// The first line of the summary's text area, in window pixels.
int summary_text_y(int line) {
    return (line + 2) * screen_params.cell_height - 1;
}

void summary_put(const char *run, int length) {
    if (layout.drawing && length > 0) {
        win_moveto((layout.column + 2) * screen_params.cell_width, summary_text_y(layout.line));
        draw_text_run(run, length);
    }
    // Advances in the measuring pass too; otherwise the two passes would wrap differently and the
    // window height would not match the text.
    layout.column += length;
}

void summary_newline() {
    layout.line++;
    layout.column = 0;
}

// The words of text, wrapped at the text width.
void summary_write(const std::string &text) {
    // The position carries over between calls, but a word is only kept whole within one call.
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            summary_newline();
            i++;
            continue;
        }
        if (c == ' ') {
            // Blanks inside a line are all kept, which preserves the padding of aligned labels.
            // They are dropped at the start of a line, so a wrapped line is not indented, and at a
            // full line.
            if (layout.column > 0 && layout.column < layout.width) summary_put(" ", 1);
            i++;
            continue;
        }
        size_t end = text.find_first_of(" \n", i);
        if (end == std::string::npos) end = text.size();
        int length = int(end - i);
        if (layout.column > 0 && layout.column + length > layout.width) summary_newline();
        // The column is 0 here, since the test above has already ended a started line. At width 50
        // a word of 120 characters gives 50, 50 and a rest of 20. A width of 0 would never finish,
        // hence the minimum of 1 set by both passes.
        while (length > layout.width) {  // a word longer than a whole line is cut
            int piece = layout.width - layout.column;
            summary_put(text.data() + i, piece);
            i += size_t(piece);
            length -= piece;
            summary_newline();
        }
        summary_put(text.data() + i, length);
        i = end;
    }
}

// This table and the two below are indexed directly by header fields, so their order must follow
// the values of those fields.
const char *const type_names[PROBLEM_TYPE_COUNT] = {"electrostatics", "magnetostatics",
                                                    "heat transfer statics",
                                                    "heat transfer dynamics", "stress analysis"};
const char *const precision_names[PRECISION_COUNT] = {"draft", "normal", "high"};
const char *const unit_names[UNIT_COUNT] = {"meters", "millimeters", "centimeters", "kilometers"};

// A file name as the summary shows it.
std::string summary_file_name(const problem_state &p, const std::string &name) {
    return name.empty() ? "None" : name_shown(path_relative_to_dir(name, p.path.c_str()));
}

// The text of the summary, in either pass.
void summary_text(const problem_state &p) {
    const problem_descriptor_header &h = p.header;
    summary_printf("Problem Description: %s\n\n", display_name(p.path).c_str());
    // Axisymmetric is tested first, so it hides the plane strain flag, which counts only for plane
    // stress analysis problems.
    const char *form = h.problem_class == PROBLEM_AXISYMMETRIC ? "Axisymmetric"
                       : h.type != PROBLEM_STRESS              ? "Plane"
                       : (h.flags & PROBLEM_PLANE_STRAIN)      ? "Plane strain"
                                                               : "Plane stress";
    summary_printf("%s%s problem of %s.\n", form, (h.flags & PROBLEM_NONLINEAR) ? " nonlinear" : "",
                   type_names[h.type]);
    summary_printf("%-*s %s\n", 20,
                   "Model geometry file:", summary_file_name(p, p.model_name).c_str());
    summary_printf("%-*s %s\n", 20, "Data file:", summary_file_name(p, p.data_name).c_str());
    summary_printf("%-*s %s\n", 20,
                   "Library data file:", summary_file_name(p, p.library_name).c_str());
    if (h.type == PROBLEM_HEAT_DYNAMICS) {
        const char *labels[4] = {"Time step for calculations:", "Time step for output:",
                                 "Start output at:", "Finish at:"};
        float values[4] = {p.times.calc_step, p.times.output_step, p.times.start_output,
                           p.times.finish};
        // All four values are formatted before any is printed, because the longest sets the field
        // width: texts of 2 and 5 characters both take 5, which lines up the units.
        std::string text[4];
        int widest = 0;
        for (int i = 0; i < 4; i++) {
            text[i] = format_double_in_width(values[i], -14, 0);
            widest = std::max(widest, int(text[i].size()));
        }
        for (int i = 0; i < 4; i++)
            summary_printf("%-*s %*s %s\n", 27, labels[i], widest, text[i].c_str(), "sec");
    }
    summary_printf("Precision:    %s\n", precision_names[h.precision]);
    summary_printf("Length units: %s\n", unit_names[h.length_unit]);
}

// Leaves its result in layout, where the callers read the line and column reached.
void summary_measure(const problem_state &p, int width) {
    layout = summary_layout{};
    layout.width = std::max(1, width);
    layout.drawing = false;
    summary_text(p);
}

// The main window's rectangle inside its 3-D frame, which begins two pixels
// below the menu bar and leaves a gap above the status line.
int frame_width() {
    return screen_params.frame_thickness;
}
int main_window_top() {
    return menu_bar_height() + 2 + frame_width();
}
// The last pixel row inside the frame, inclusive, so heights add 1. With the status line at 470
// and a frame of 3 it is 465.
int main_window_bottom_limit() {
    return status_window.y1 - 2 - frame_width();
}
int main_window_width() {
    return root_window.x2 + 1 - 2 * frame_width();
}

}  // namespace

void summary_printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so the second, which fills the string, needs its own copy.
    // A formatting error gives a negative length and writes nothing.
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(size_t(std::max(n, 0)), '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    summary_write(text);
}

int summary_line_count(int width) {
    summary_measure(shell().problem, width);
    // A last line without a newline still counts: 12 ended lines and column 5 make 13.
    return layout.line + (layout.column > 0);
}

bool main_window_shown() {
    return shell().main_window.style & STYLE_SHOWN;
}

void hide_main_window() {
    shell_state &s = shell();
    if (s.main_window.parent) destroy_window(&s.main_window);
}

void draw_banner() {
    shell_state &s = shell();
    int top = main_window_top();
    int bottom = main_window_bottom_limit();
    if (!main_window_shown()) {
        if (s.main_window.parent) destroy_window(&s.main_window);
        init_window(&s.main_window, WINDOW_PLAIN, STYLE_3D_FRAME | STYLE_SHOWN, &root_window,
                    frame_width(), top, main_window_width(), bottom - top + 1);
    }
    window_selection selected(&s.main_window);
    clear_current_window();
    int h = screen_params.cell_height;
    int middle = (bottom - top + 1) / 2;
    print_centered_line(middle - 2 * h, "K A R V O");
    print_centered_line(middle, "Finite element analysis of two-dimensional fields");
    print_centered_line(middle + h + h / 2,
                        "Electrostatics, magnetostatics, heat transfer, stress analysis");
}

void draw_problem_summary() {
    shell_state &s = shell();
    problem_state &p = s.problem;
    // Comes before measuring, since the flag adds a word to the text and may move a wrap.
    update_nonlinear_flag(p);
    int w = screen_params.cell_width, h = screen_params.cell_height;
    int width = main_window_width();
    summary_measure(p, width / w - TEXT_RESERVED_CELLS);
    int lines = layout.line + (layout.column > 0);

    int preview_width = PREVIEW_CELLS * w;
    int aspect_x = std::max<int>(1, screen_params.aspect_x);
    // Multiplied before dividing to lose less to rounding: 8-pixel cells and an aspect of 5 to 6
    // give 192 x 160 pixels.
    int preview_height = PREVIEW_CELLS * w * screen_params.aspect_y / aspect_x;
    int preview_top = h;
    int text_height = (lines + 2) * h + h / 2;
    // The two extra cells hold the mesh caption, drawn one and a half cells below the preview.
    int preview_bottom = preview_top + preview_height + 2 * h;
    int height = std::max(text_height, preview_bottom);
    height = std::min(height, main_window_bottom_limit() - main_window_top() + 1);

    // The preview is a child of the main window, so it goes first.
    if (s.preview_window.parent) destroy_window(&s.preview_window);
    if (s.main_window.parent) destroy_window(&s.main_window);
    init_window(&s.main_window, WINDOW_PLAIN, STYLE_3D_FRAME | STYLE_SHOWN, &root_window,
                frame_width(), main_window_top(), width, height);
    init_window(&s.preview_window, WINDOW_PLAIN, STYLE_WORLD_VIEW | STYLE_THIN_FRAME,
                &s.main_window, width - PREVIEW_FROM_RIGHT * w, preview_top, preview_width,
                preview_height);
    // Set while the preview is still hidden: it is created without STYLE_SHOWN and appears only
    // after the text is painted.
    s.preview_window.colour = s.preview_window.second_colour =
        colour_slots[SLOT_DRAWING_BACKGROUND];

    {
        window_selection selected(&s.main_window);
        clear_current_window();
        int previous = set_draw_colour(colour_slots[SLOT_TEXT]);
        layout = summary_layout{};
        // Must equal the width passed to summary_measure above, or the lines would not fit the
        // height computed from them.
        layout.width = std::max(1, width / w - TEXT_RESERVED_CELLS);
        layout.drawing = true;
        summary_text(p);
        set_draw_colour(previous);
    }
    show_window(&s.preview_window);
    int32_t nodes = draw_model_preview(p, &s.preview_window);
    // A negative count leaves the caption out, while 0 is reported as having no mesh.
    if (nodes >= 0) {
        window_selection selected(&s.main_window);
        char text[40];
        if (nodes == 0)
            std::snprintf(text, sizeof text, "No mesh");
        else
            std::snprintf(text, sizeof text, "Mesh: %ld nodes", long(nodes));
        int centre = width - PREVIEW_FROM_RIGHT * w + preview_width / 2;
        int previous = set_draw_colour(colour_slots[SLOT_TEXT]);
        set_text_align(1, 0);
        win_moveto(centre, preview_top + preview_height + h + h / 2);
        draw_text(text);
        set_text_align(0, 0);
        set_draw_colour(previous);
    }
    s.redraw_requested = false;
}
