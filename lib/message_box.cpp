/*
 * Shows a modal message with a row of buttons and turns the user's answer into a code. The simpler
 * calls all end in the coloured one, passing -1 for colours that keep the defaults. There the
 * order matters: the buttons are measured first because their row sets the text width, the text is
 * then broken into lines, and only then is the window size known. The window and its controls are
 * local variables, so the window is destroyed before the function returns.
 */
#include "lib/message_box.h"

#include <cstdio>
#include <string>
#include <vector>

#include "lib/dialog.h"
#include "lib/input.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "platform/trace.h"

// Also the size of the buttons array, so collection must stop here; further labelled entries are
// dropped.
constexpr int MESSAGE_BOX_MAX_BUTTONS = 5;

// Formats twice, first only to learn the length, so messages of any length fit. A formatting error
// or an empty result gives an empty string.
static std::string message_format(const char *format, va_list args) {
    // The measuring call uses up its argument list, so it gets a copy and args stays fresh for the
    // second call.
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (n <= 0) return std::string();
    // One extra byte for the terminating zero that vsnprintf writes; the resize below drops it
    // again.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

// Breaks the text into lines for a text area of width pixels (see the top of
// message_box.h).
static std::vector<std::string> message_lines(const std::string &text, int width) {
    int cw = screen_params.cell_width;
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c == '\r') {
            // Looks ahead to the next break of either kind to see how long the line would get if
            // joined. With width 272 and 8-pixel cells the limit is 340 pixels: 42 characters
            // (336) are joined, 43 (344) break. The text itself is then added by the following
            // rounds.
            size_t next = text.find_first_of("\r\n", i + 1);
            std::string joined = line + ' ' + text.substr(i + 1, next == std::string::npos
                                                                     ? std::string::npos
                                                                     : next - i - 1);
            if (markup_text_length(joined.c_str()) * cw > 5 * width / 4) {
                lines.push_back(line);
                line.clear();
            } else {
                line += ' ';
            }
        } else {
            line += c;
        }
    }
    // Pushed even when empty, so there is at least one line, and a message ending in a line feed
    // gets a blank last line.
    lines.push_back(line);
    return lines;
}

// The label of a button without its '&', for the trace.
static std::string message_plain_label(const char *label) {
    std::string s;
    for (const char *p = label; p && *p; p++)
        if (*p != '&') s += *p;
    return s;
}

int vmessage_box_coloured(const menu_item *items, int default_code, int background, int text,
                          const char *format, va_list args) {
    std::string message = message_format(format, args);
    trace_message_box(message.c_str());
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    int bh = screen_params.button_height;

    // Buttons are created in this same order, so an index means the same entry in both arrays.
    std::vector<const menu_item *> entries;
    for (const menu_item *it = items; it && !(it->flags & MENU_END); it++)
        if (it->label && entries.size() < MESSAGE_BOX_MAX_BUTTONS) entries.push_back(it);
    int n = static_cast<int>(entries.size());
    int longest = 6;
    for (const menu_item *e : entries)
        if (markup_text_length(e->label) > longest) longest = markup_text_length(e->label);
    // All buttons share the width of the longest label, at least 6 characters: that minimum gives
    // 8 cells, and two such buttons with the 4-cell gap take 20.
    int b = (longest + 2) * cw, gap = 4 * cw;
    int row = n > 0 ? n * b + (n - 1) * gap : 0;
    int t = row > 34 * cw ? row : 34 * cw;

    std::vector<std::string> lines = message_lines(message, t);
    int widest = 0;
    for (const std::string &l : lines)
        if (markup_text_length(l.c_str()) > widest) widest = markup_text_length(l.c_str());
    int width = (t > widest * cw ? t : widest * cw) + 4 * cw;
    // With ch = 16, bh = 24 and two lines this is 24 + 16 + 48 + 32 = 120; the text baselines fall
    // at 39 and 55 and the buttons start at 120 - 24 - 16 = 80.
    int height = bh + ch + 3 * ch + static_cast<int>(lines.size()) * ch;
    // Never wider or higher than the desktop: a longer line is cut at the edges.
    const window_record *desk = dialog_desktop();
    int t3 = 2 * screen_params.frame_thickness;
    if (width > desk->x2 - desk->x1 + 1 - t3) width = desk->x2 - desk->x1 + 1 - t3;
    if (height > desk->y2 - desk->y1 + 1 - t3) height = desk->y2 - desk->y1 + 1 - t3;

    window_record box;
    window_record *previous = open_dialog_window(&box, width, height, 1);
    // The window is already open in its default colour, so it must be cleared again for the new
    // background to show.
    if (background >= 0) {
        box.colour = box.second_colour = static_cast<uint8_t>(background);
        clear_current_window();
    }
    {
        // The enclosing braces end this object's life before the buttons are created.
        control_text_scope scope(text >= 0 ? text : colour_slots[SLOT_TEXT]);
        set_text_align(1, 0);
        for (size_t i = 0; i < lines.size(); i++) {
            win_moveto(width / 2, 5 * ch / 2 - 1 + static_cast<int>(i) * ch);
            draw_markup_text(lines[i].c_str());
        }
    }

    control_record buttons[MESSAGE_BOX_MAX_BUTTONS];
    control_record *focused = nullptr;
    int x = (width - row) / 2, y = height - bh - ch;
    for (int i = 0; i < n; i++) {
        unsigned style = (entries[i]->flags & MENU_DISABLED) ? STYLE_DISABLED : 0;
        create_push_button(&buttons[i], style, x + i * (b + gap), y, b, bh, entries[i]->label);
        // A disabled button never takes the focus, even when it carries default_code; the loop
        // below then picks the first enabled one.
        if (!style && entries[i]->code == default_code) focused = &buttons[i];
    }
    for (int i = 0; i < n && !focused; i++)
        if (!(buttons[i].window.style & STYLE_DISABLED)) focused = &buttons[i];
    // The pointer difference is the button's index; it works only for controls inside the buttons
    // array.
    auto entry_of = [&](const control_record *c) { return entries[c - buttons]; };

    int result = -1;
    // With no enabled button there is nothing to wait for: the box is closed at once and -1
    // returned.
    if (focused) {
        set_focus(focused, nullptr);
        for (int i = 0; i < n; i++) draw_push_button(&buttons[i]);
        if (entry_of(focused)->help) status_printf("%s", entry_of(focused)->help);
        int mouse = set_mouse_mode(MOUSE_MODE_POINTER);
        control_record *chosen = nullptr;
        for (;;) {
            // Taken anew before each event and put back after any event that does not end the box.
            std::vector<uint16_t> saved = save_control_states();
            dialog_event event = dialog_get_event(focused);
            if (event.code == EV_ESC) break;
            if (event.code == DIALOG_ACTIVATED) {
                chosen = event.control;
                break;
            }
            if (event.code == DIALOG_FOCUS_MOVED && event.control != focused) {
                set_focus(event.control, focused);
                focused = event.control;
                if (entry_of(focused)->help) status_printf("%s", entry_of(focused)->help);
            }
            restore_control_states(saved);
        }
        if (chosen) {
            flash_push_button(chosen);
            result = entry_of(chosen)->code;
            trace_printf("button", "%s", message_plain_label(entry_of(chosen)->label).c_str());
        } else {
            trace_printf("button", "Esc");
        }
        set_mouse_mode(mouse);
    } else {
        trace_printf("button", "none enabled");
    }
    // Must follow the flash, which still needs the button's window, and precede the return, which
    // ends the life of box.
    destroy_window(&box);
    if (previous) select_window(previous);
    return result;
}

int vmessage_box(const menu_item *items, int default_code, const char *format, va_list args) {
    return vmessage_box_coloured(items, default_code, -1, -1, format, args);
}

int message_box(const menu_item *items, int default_code, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int result = vmessage_box(items, default_code, format, args);
    va_end(args);
    return result;
}
