/*
 * Runs the modal dialogs that edit the block data of one label: edit_block_field serves
 * electrostatics and magnetostatics, edit_block_heat heat transfer. Both copy the label's chunks
 * into local values and curves, build their controls around a block_form and then loop on events.
 * Each pass applies the entry rules first, then cancel, then the refusal of an invalid entry, then
 * OK, and last the curve toggles and the focus move; the later steps rely on that order. The
 * label's chunks are freed and written anew only after OK, so a cancel returns -1 before reaching
 * them.
 */
#include "shell/block_dialogs.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "lib/edit_field.h"
#include "lib/float_bits.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/message_box.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "problem/curve.h"
#include "shell/curve_editor.h"
#include "problem/curve_rules.h"
#include "shell/property_kit.h"

namespace {

constexpr int ENTRY_WIDTH = -12;  // format_double_in_width arguments of the fields
constexpr int ENTRY_DIGITS = 6;
constexpr int ENTRY_CHARS = 13;

// Only ENTRY_INVALID holds the focus and blocks OK. ENTRY_MADE_ABSENT is an accepted entry that
// left no number behind: the text is copied to the other material field, but the value is not.
enum entry_error { ENTRY_VALID = 0, ENTRY_INVALID = 1, ENTRY_MADE_ABSENT = -1 };

// The state both block dialogs share while they run.
struct block_form {
    label_store *store;
    char *row;
    prop_entry material[2];           // permittivity or permeability, x and y, shown units
    prop_entry source[3];             // charge or current density; coercive force x, y
    int source_count;                 // 1 electrostatics, 3 magnetostatics
    control_record source_labels[3];  // unit texts (disabled with the sources)
    int unit_count;
    control_record source_groups[2];
    int group_count;
    control_record *extra[2];  // further controls disabled with the sources
    int extra_count;
    // Also the index whose entry must be above 0 and whose zero is shown as an empty field. With
    // -1 no source field matches, so these rules drop out for the electric and magnetic forms.
    int specific_heat;        // index in source of the specific heat, -1 none
    bool empty_heat_is_zero;  // an empty specific heat means 0 (statics only)
    int digits;         // significant digits of the texts
    control_record anisotropic, relative, absolute;
    control_record ok, cancel;
    bool present;        // the material is present
    // Belongs to the focused field alone, so the dialogs set it back to ENTRY_VALID whenever the
    // focus goes to another control.
    int error;           // entry_error of the focused field
    double to_relative;  // absolute value x this = relative value (1/eps0 or 1/mu0)
    bool reciprocal;     // the material is stored as the reciprocal (reluctivity)
    std::string error_text;  // the message of an invalid entry
};

// The bound fault of a valid material or source entry ("" when it is within
// the readers' bound of material values and sources).
std::string entry_bound_fault(const block_form &f, bool material, double typed) {
    // Sources are stored in the unit they are typed in, so their factor is 1.
    if (!material) return prop_bound_fault(typed, 1, FLOAT_BOUND_MATERIAL);
    // Turns the shown number into the absolute one: a relative permittivity of 2 is checked as 2 /
    // (1/eps0) = 2 * eps0, while with Absolute chosen the typed number is checked as it stands.
    double factor = prop_checked(f.relative) ? 1 / f.to_relative : 1;
    return f.reciprocal ? prop_reciprocal_bound_fault(typed, factor, FLOAT_BOUND_MATERIAL)
                        : prop_bound_fault(typed, factor, FLOAT_BOUND_MATERIAL);
}

// Writes both fields from their values, which must already be in the unit the radio buttons show.
// The word None bypasses prop_show_value, so that branch has to ask for the redraw itself.
void show_material(block_form &f) {
    for (prop_entry &e : f.material) {
        if (f.present)
            prop_show_value(e, ENTRY_WIDTH, f.digits);
        else
            std::strcpy(e.text, "None"), e.edit.window.style |= CONTROL_REDRAW;
    }
}

// Sources enabled and refilled (present) or disabled and emptied (absent),
// with "&Anisotropic".
void apply_presence(block_form &f) {
    for (int i = 0; i < f.source_count; i++) {
        prop_enable(f.source[i].edit, f.present);
        // A specific heat of 0 stands for "not given" and is left blank instead of being shown as
        // 0; the other sources do show their zero.
        if (f.present && !(i == f.specific_heat && f.source[i].value == 0))
            prop_show_value(f.source[i], ENTRY_WIDTH, f.digits);
        else
            prop_clear_text(f.source[i]);
    }
    // The heat form puts the check box and the button of the source curve here, so no source curve
    // can be started while the material is absent.
    for (int i = 0; i < f.extra_count; i++) prop_enable(*f.extra[i], f.present);
    for (int i = 0; i < f.unit_count; i++) prop_enable(f.source_labels[i], f.present);
    for (int i = 0; i < f.group_count; i++) prop_enable(f.source_groups[i], f.present);
    prop_enable(f.anisotropic, f.present);
}

// Fields are told apart by the address of their edit record, so c has to point into this very
// form; any other control gives -1.
int material_index(block_form &f, control_record *c) {
    for (int i = 0; i < 2; i++)
        if (c == &f.material[i].edit) return i;
    return -1;
}

int source_index(block_form &f, control_record *c) {
    // Stops at source_count because the entries behind it were not created in the smaller forms.
    for (int i = 0; i < f.source_count; i++)
        if (c == &f.source[i].edit) return i;
    return -1;
}

bool is_entry(block_form &f, control_record *c) {
    return material_index(f, c) >= 0 || source_index(f, c) >= 0;
}

// The entry rules, run on the activation of an entry field (every change of
// its text).
void run_entry_rules(block_form &f, control_record *field) {
    // The field must be a material or a source entry. With neither, source_index gives -1 and the
    // line below would index source with it, which is why both dialogs test is_entry before the
    // call.
    int m = material_index(f, field);
    bool was_present = f.present;
    prop_entry &e = m >= 0 ? f.material[m] : f.source[source_index(f, field)];
    double typed = 0;
    bool parsed = prop_parse_number(e.text, &typed);
    bool aniso = prop_checked(f.anisotropic);
    // The word counts in either field and in any letter case, even with Anisotropic set. Clearing
    // that box here, and aniso with it, makes the copying step below write None into the other
    // field too.
    if (m >= 0 && strcasecmp(e.text, "none") == 0) {
        std::strcpy(e.text, "None");
        e.edit.window.style |= CONTROL_REDRAW;
        prop_set_checked(f.anisotropic, false);
        aniso = false;
        f.present = false;
        f.error = ENTRY_MADE_ABSENT;
    } else if (m >= 0 && !aniso &&
               (e.text[strspn(e.text, " ")] == '\0' || (parsed && typed == 0))) {
        // One shared value of zero or nothing means no material, and the text is left as typed so
        // that typing can go on: "0" makes the material absent and "0.5" brings it back. With
        // Anisotropic set this case is skipped, and an empty or zero axis is refused below,
        // because one axis alone cannot be absent.
        f.present = false;
        f.error = ENTRY_MADE_ABSENT;
    } else if (m < 0 && source_index(f, field) == f.specific_heat && f.empty_heat_is_zero &&
               e.text[strspn(e.text, " ")] == '\0') {
        f.error = ENTRY_VALID;  // no specific heat: 0
        e.value = 0;
    } else if (!parsed || ((m >= 0 || source_index(f, field) == f.specific_heat) && typed <= 0)) {
        // A material value and a specific heat must be above 0, while charge, current, coercive
        // force and heat power may be 0 or negative and fail here only when they are not numbers.
        f.error = ENTRY_INVALID;
        f.error_text = "!Invalid value of parameter";
    } else if (std::string fault = entry_bound_fault(f, m >= 0, typed); !fault.empty()) {
        // The bound is tested last because it needs a parsed number, and for a material one above
        // 0, since the magnetic form checks its reciprocal.
        f.error = ENTRY_INVALID;
        f.error_text = fault;
    } else {
        f.error = ENTRY_VALID;
        prop_take_value(e.value, typed);
        // Only a material entry decides presence; a source entry leaves it as it was.
        if (m >= 0) f.present = true;
    }
    // Without Anisotropic the two fields hold one quantity, so an accepted entry is copied to its
    // partner, whichever of the two was typed in: 1 - m is 1 for field 0 and 0 for field 1.
    if (m >= 0 && !aniso && f.error != ENTRY_INVALID) {
        prop_entry &other = f.material[1 - m];
        if (f.error == ENTRY_VALID) other.value = e.value;
        std::strcpy(other.text, e.text);
        other.edit.window.style |= CONTROL_REDRAW;
    }
    // Done on a change only. These rules run at every change of a text, and apply_presence
    // rewrites the source texts, so an unconditional call would reformat the source field the user
    // is typing in.
    if (was_present != f.present) apply_presence(f);
}

// After every event, without "&Anisotropic": the second field follows the first.
void follow_first(block_form &f) {
    if (prop_checked(f.anisotropic)) return;
    // Equal texts need no copy and no redraw, so most events end here. The copy is for cases such
    // as Anisotropic being cleared with 2 and 5 in the fields: the second one then becomes 2.
    if (std::strcmp(f.material[0].text, f.material[1].text) == 0) return;
    f.material[1].value = f.material[0].value;
    std::strcpy(f.material[1].text, f.material[0].text);
    f.material[1].edit.window.style |= CONTROL_REDRAW;
}

// Relative or absolute chosen: both values rescaled and shown again.
void rescale(block_form &f, double factor) {
    // The values are rescaled even when the material is absent, so that they stay in the unit the
    // radio buttons show; the fields go on saying None.
    for (prop_entry &e : f.material) e.value *= factor;
    if (f.present) show_material(f);
}

void create_ok_cancel(block_form &f, int width, int y) {
    // The pair is centred with a gap of two cells: at a width of 52 cells OK covers cells 15 to 25
    // and Cancel 27 to 37, around the middle at 26.
    int cw = screen_params.cell_width;
    create_push_button(&f.ok, STYLE_SHOWN | CONTROL_DEFAULT, width / 2 - 11 * cw, y, 10 * cw, -1,
                       "OK");
    create_push_button(&f.cancel, STYLE_SHOWN, width / 2 + cw, y, 10 * cw, -1, "Cancel");
}

void unit_label(control_record &c, int x, int y_field, const char *text) {
    int ch = screen_params.cell_height;
    create_labelled_control(&c, WINDOW_LABEL, STYLE_SHOWN, -1, -1, -1, -1, text, x,
                            y_field + (edit_field_height() + ch) / 2 - 1);
}

// A property that may be a curve: its check box, the button that reruns the
// curve editor, and what the dialog does when it turns curved or constant.
// A curve of more than min_points points makes it curved.
struct curve_toggle {
    control_record *box;
    control_record *button;
    // Points to the dialog's own flag. run_curve_toggle sets it when a curve comes about, but
    // leaves clearing it to to_constant, which must also clear the check box.
    bool *curved;
    const point_list *list;
    // The B-H curve passes 2 and so needs at least three points, while the thermal curves pass 1
    // and need two.
    int min_points;
    // Has to store the field's number as the list's constant, because to_constant fills the field
    // from there when no curve results.
    std::function<void()> start;        // before the editor runs from the box
    std::function<void()> run;          // the curve editor
    std::function<void()> to_curve;     // the button in place of the fields
    std::function<void()> to_constant;  // the fields back, with the constant
    control_record *constant_focus;     // where the focus goes when it turns constant
};

// The box set runs the editor at once; cleared, it turns the property
// constant; the button reruns the editor. target is the control that gets
// the focus after the event.
void run_curve_toggle(curve_toggle &t, control_record *activated, control_record *&target) {
    bool box = prop_checked(*t.box);
    // A click on the box is recognized by comparing it with the flag, not by the event. The two
    // must therefore agree again at the end of the call, or the same branch runs at the next
    // event.
    if (box && !*t.curved) {
        t.start();
        t.run();
        if (t.list->count > t.min_points) {
            *t.curved = true;
            t.to_curve();
            // target is the caller's ev.control, so this assignment is what sends the focus to the
            // button; the fields that may have had it were just erased by to_curve.
            target = t.button;
        } else {
            // Reached when the editor left too few points. to_constant clears the box; if it
            // stayed set with the flag still false, the next event would open the editor again.
            t.to_constant();
        }
    } else if (!box && *t.curved) {
        t.to_constant();
        // to_constant takes the button off the screen, so the focus must not be left on it.
        if (target == t.button) target = t.constant_focus;
    }
    // Compares what the user activated, not target: the code above may just have set target to
    // this button, and testing that would run the editor a second time.
    if (activated == t.button) {
        t.button->window.style &= ~CONTROL_PRESSED;
        t.run();
        // Points may have been deleted in the editor. At or below the limit the property turns
        // constant, as if the box had been cleared.
        if (t.list->count <= t.min_points) {
            t.to_constant();
            target = t.constant_focus;
        }
    }
}
}  // namespace

// The question before curves edited in a dialog are dropped: 0 Yes, 1 No.
static int confirm_discard(const char *text) {
    static const menu_item buttons[] = {
        {0, 0, "&Yes", "\"Yes\" button discards all changes made for current label"},
        {0, 1, "&No", "\"No\" button retains the changes"},
        {MENU_END, 0, nullptr, nullptr},
    };
    // Any result other than 0 counts as No, which keeps the changes and the dialog open.
    return message_box(buttons, 0, "%s", text) == 0 ? 0 : 1;
}

int confirm_discard_bh_changes() {
    return confirm_discard(
        "You have made changes in B-H curve.\rDo you want to discard these "
        "changes?");
}

// One dialog for both problem types: magnetics selects the magnetostatics
// form. See the header for the chunks.
static int edit_block_field(label_store &s, char *row, bool magnetics) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    const problem_state &p = *s.problem;
    // Used as an index into the label tables: row 0 has the x and y names, row 1 the z and r names
    // of an axisymmetric problem.
    bool axi = p.header.problem_class == PROBLEM_AXISYMMETRIC;

    // The chunks read at opening (first node of each known tag).
    float material_read[2] = {magnetics ? DEFAULT_RELUCTIVITY : DEFAULT_PERMITTIVITY,
                              magnetics ? DEFAULT_RELUCTIVITY : DEFAULT_PERMITTIVITY};
    // Element 0 is the charge or current density, 1 and 2 are the coercive force. Zero means that
    // no such chunk was read, which matches the end of the dialog, where zero sources get no
    // chunk.
    float source_read[3] = {0, 0, 0};
    bool present_read = false, nonlinear_read = false;
    point_list curve;
    curve_list_init(curve);
    // Declared after curve and therefore destroyed before it, so the points are released while the
    // list still exists, on the cancel return as well as after OK.
    struct curve_guard {
        point_list &c;
        ~curve_guard() { curve_free_points(c); }
    } guard{curve};
    for (const prop_chunk &c : prop_label_chunks(s, row)) {
        // The mask removes the flag bits, so a constant chunk and a curve chunk of the same
        // property compare equal; CHUNK_CURVE is then tested on the full tag.
        unsigned id = c.tag & CHUNK_ID_MASK;
        if (id == CHUNK_MATERIAL) {
            // Only the first material chunk counts; a second one would otherwise overwrite its
            // values or load another curve.
            if (present_read) continue;
            present_read = true;
            if (magnetics && (c.tag & CHUNK_CURVE)) {
                chunk_cursor cursor{c.node, 0};
                load_curve_chunk(curve, s.nodes, cursor);
                nonlinear_read = true;
                // The first point's c1 serves as the reluctivity to fall back on when the user
                // gives the curve up.
                if (curve.count > 0) curve.constant = curve_point_get(curve, curve.first).c1;
            } else {
                prop_read_floats(s, c, material_read, 2);
            }
        } else if (id == CHUNK_SOURCE) {
            prop_read_floats(s, c, &source_read[0], 1);
        } else if (magnetics && id == CHUNK_COERCIVE_FORCE) {
            prop_read_floats(s, c, &source_read[1], 2);
        }
    }

    // Starts all zero, so counts, controls and the error state have a defined value even where a
    // form does not set them.
    block_form f{};
    f.store = &s;
    f.row = row;
    f.specific_heat = -1;
    f.digits = ENTRY_DIGITS;
    f.present = present_read;
    f.source_count = magnetics ? 3 : 1;
    f.to_relative = magnetics ? INV_MU_0 : INV_EPSILON_0;
    f.reciprocal = magnetics;
    // Shown values are relative: permittivity / eps0; permeability (1/mu0) / reluctivity.
    double shown[2];
    for (int i = 0; i < 2; i++) {
        if (magnetics) {
            // A curve has one constant for both axes. The shown number is the relative
            // permeability: a reluctivity of (1/mu0) / 1000 is shown as 1000, and one that is not
            // above 0 is shown as 1 instead of being divided by.
            double nu = nonlinear_read ? curve.constant : material_read[i];
            shown[i] = nu > 0 ? INV_MU_0 / nu : 1;
        } else {
            shown[i] = material_read[i] * INV_EPSILON_0;
        }
    }
    // The working state. nonlinear_read keeps what the label held at opening, and the two are
    // compared after OK to find a change.
    bool nonlinear = nonlinear_read;

    int width = 52 * cw;
    int height = (magnetics ? 40 : 27) * ch / 2;
    prop_dialog_frame frame(width, height, prop_title("Block Label: %s", label_name(row)));
    // The box and the button are zeroed because electrostatics does not create them, yet the event
    // loop reads the box's style and compares the focus with the button's address.
    control_record groups[3], nonlinear_box{}, bh_button{};
    control_record *focused = nullptr;
    int field_x = 10 * cw, label_x = 4 * cw;
    // Positions are in tenths of a cell, multiplied before dividing: with a cell height of 16, 36
    // * 16 / 10 gives 57, where 36 / 10 * 16 would give only 48.
    int row1 = 36 * ch / 10, row2 = 52 * ch / 10;

    // Material.
    create_group_box(&groups[0], STYLE_SHOWN, 2 * cw, 5 * ch / 2, width - 4 * cw,
                     (magnetics ? 12 : 9) * ch / 2,
                     magnetics ? "Permeability" : "Electric Permittivity");
    // Created in both states and hidden by its style while the material is linear, so that
    // switching later only has to change a flag. The permeability fields at the same place are
    // handled the other way round.
    if (magnetics)
        create_push_button(&bh_button, nonlinear ? STYLE_SHOWN : 0, field_x, row1, 14 * cw, -1,
                           "&B-H Curve...");
    const char *material_labels[2][2] = {
        {magnetics ? "\xBB{-&x} =" : "\xB4{-&x} =", magnetics ? "\xBB{-&y} =" : "\xB4{-&y} ="},
        {magnetics ? "\xBB{-&z} =" : "\xB4{-&z} =", magnetics ? "\xBB{-&r} =" : "\xB4{-&r} ="}};
    unsigned material_style = (magnetics && nonlinear) ? 0 : STYLE_SHOWN;
    for (int i = 0; i < 2; i++)
        prop_create_entry(f.material[i], EDIT_RETURN_EACH_CHANGE | material_style, field_x,
                          i == 0 ? row1 : row2, ENTRY_CHARS, material_labels[axi][i], label_x,
                          shown[i], f.present, ENTRY_WIDTH, ENTRY_DIGITS);
    if (!f.present)
        for (prop_entry &e : f.material) std::strcpy(e.text, "None");
    // Anisotropy has no mark of its own in the chunk: the box is set when the two stored values
    // differ, so a label saved with equal values opens as isotropic.
    bool aniso = f.present && !nonlinear && material_read[0] != material_read[1];
    int box_x = 26 * cw;
    if (magnetics) {
        create_check_box(&nonlinear_box, STYLE_SHOWN | (nonlinear ? CONTROL_CHECKED : 0), box_x,
                         row1, -1, -1, "&Nonlinear");
        create_check_box(
            &f.anisotropic,
            STYLE_SHOWN | (aniso ? CONTROL_CHECKED : 0) | (nonlinear ? STYLE_DISABLED : 0), box_x,
            row2, -1, -1, "&Anisotropic");
        int row3 = 68 * ch / 10;
        // The dialog opens in relative units, in agreement with the values in shown. A different
        // initial choice would need those values converted as well.
        create_radio_button(&f.relative, material_style | CONTROL_CHECKED, label_x, row3, -1, -1,
                            "&Relative", 1);
        create_radio_button(&f.absolute, material_style, label_x + 14 * cw, row3, -1, -1,
                            "A&bsolute", 1);
    } else {
        create_check_box(&f.anisotropic, STYLE_SHOWN | (aniso ? CONTROL_CHECKED : 0), box_x, row1,
                         -1, -1, "&Anisotropic");
        create_radio_button(&f.relative, STYLE_SHOWN | CONTROL_CHECKED, box_x, row2, -1, -1,
                            "&Relative", 1);
        create_radio_button(&f.absolute, STYLE_SHOWN, box_x + 12 * cw, row2, -1, -1, "A&bsolute",
                            1);
    }

    // Sources.
    int y = magnetics ? 9 * ch : 15 * ch / 2;
    create_group_box(&f.source_groups[0], STYLE_SHOWN, 2 * cw, y, width - 4 * cw, 3 * ch,
                     magnetics ? "&Current Density" : "Electric &Charge Density");
    prop_create_entry(f.source[0], EDIT_RETURN_EACH_CHANGE | STYLE_SHOWN, field_x, y + ch,
                      ENTRY_CHARS, magnetics ? "j =" : "\xC0 =", label_x, source_read[0], f.present,
                      ENTRY_WIDTH, ENTRY_DIGITS);
    unit_label(f.source_labels[0], 25 * cw, y + ch, magnetics ? "(A/m{+2})" : "(C/m{+3})");
    // The counts must match the records created, because apply_presence walks the arrays up to
    // them; magnetostatics raises both to 2 once its second group exists.
    f.unit_count = 1;
    f.group_count = 1;
    if (magnetics) {
        y = 25 * ch / 2;
        create_group_box(&f.source_groups[1], STYLE_SHOWN, 2 * cw, y, width - 4 * cw, 9 * ch / 2,
                         "Coercive Force of &Magnet");
        const char *labels[2][2] = {{"H{-cx} =", "H{-cy} ="}, {"H{-cz} =", "H{-cr} ="}};
        for (int i = 0; i < 2; i++)
            prop_create_entry(f.source[1 + i], EDIT_RETURN_EACH_CHANGE | STYLE_SHOWN, field_x,
                              y + ch + i * 16 * ch / 10, ENTRY_CHARS, labels[axi][i], label_x,
                              source_read[1 + i], f.present, ENTRY_WIDTH, ENTRY_DIGITS);
        unit_label(f.source_labels[1], 25 * cw, y + ch, "(A/m)");
        f.unit_count = 2;
        f.group_count = 2;
    }
    create_ok_cancel(f, width, height - 2 * ch - ch / 2);
    // Needed for an absent material only: the entries were created enabled, and this disables them
    // and empties their texts.
    if (!f.present) apply_presence(f);
    {
        // The disabled state drawn at once.
        std::vector<uint16_t> none(64, 0);
        restore_control_states(none);
    }
    // In a nonlinear material the permeability fields are hidden, so the focus starts on the
    // button that stands in their place.
    focused = (magnetics && nonlinear) ? &bh_button : &f.material[0].edit;
    // OK is not the default button while the focus is on another push button, in line with the
    // loop below, where Enter on the B-H button does not mean OK.
    if (focused == &bh_button) f.ok.window.style &= ~CONTROL_DEFAULT;
    set_focus(focused, nullptr);
    redraw_control(focused);
    draw_push_button(&f.ok);
    status_printf("Edit block data");

    // Turns the dialog linear: the permeability fields shown again, from the
    // curve's constant.
    auto show_linear = [&] {
        prop_set_checked(nonlinear_box, false);
        nonlinear = false;
        // turn_nonlinear disabled the box, and it comes back only if there is a material to be
        // anisotropic.
        prop_enable(f.anisotropic, f.present);
        bool rel = prop_checked(f.relative);
        for (prop_entry &e : f.material) {
            // The constant is an absolute reluctivity, the field shows a permeability in the
            // chosen unit. For a constant of (1/mu0) / 500 that is 500 with Relative set and 500 *
            // mu0 with Absolute set; both axes get the same value.
            e.value = (1.0 / curve.constant) * (rel ? INV_MU_0 : 1.0);
            e.edit.window.style |= STYLE_SHOWN;
        }
        f.relative.window.style |= STYLE_SHOWN;
        f.absolute.window.style |= STYLE_SHOWN;
        // The button is not on the screen when this runs after an editor that was opened from the
        // box and left without a curve, so there is nothing to erase then.
        if (bh_button.window.style & STYLE_SHOWN) erase_control(&bh_button);
        show_material(f);
    };
    // Turns it nonlinear: the button in place of the fields and radios.
    auto turn_nonlinear = [&] {
        nonlinear = true;
        // A curve holds for both axes, so the box is cleared and locked until the material is
        // linear again.
        prop_set_checked(f.anisotropic, false);
        prop_enable(f.anisotropic, false);
        for (prop_entry &e : f.material) erase_control(&e.edit);
        erase_control(&f.relative);
        erase_control(&f.absolute);
        bh_button.window.style |= STYLE_SHOWN;
    };
    // The B-H curve editor with the magnitude of the coercive force typed.
    auto run_curve_editor = [&] {
        // The two components are joined into a length, so 300 and 400 A/m reach the editor as 500.
        // The values come from the form, not from the label, and include what was typed in this
        // session.
        double hc = magnetics ? std::hypot(f.source[1].value, f.source[2].value) : 0;
        edit_bh_curve(curve, label_name(row), hc);
        status_printf("Edit block data");
    };

    curve_toggle bh_toggle{&nonlinear_box,
                           &bh_button,
                           &nonlinear,
                           &curve,
                           2,
                           [&] {
                               // The curve's constant: the reluctivity of the first field (the
                               // default when the material is absent).
                               double v = f.material[0].value;
                               // The field's value is in the shown unit and must be made absolute
                               // before it is inverted: a relative 1000 becomes 1000 * mu0 and the
                               // constant 1 / (1000 * mu0).
                               double mu = prop_checked(f.relative) ? v * MU_0 : v;
                               // Both tests guard the division: v may be left over from an absent
                               // material, and mu is tested again because the product is what gets
                               // inverted.
                               curve.constant = f.present && v > 0 && mu > 0 ? float(1.0 / mu)
                                                                             : DEFAULT_RELUCTIVITY;
                               // Choosing Nonlinear for an absent material makes it present, which
                               // enables the sources. It stays present even if the editor yields
                               // no curve, with the constant set just above as its reluctivity.
                               if (!f.present) {
                                   f.present = true;
                                   apply_presence(f);
                               }
                               prop_set_checked(f.anisotropic, false);
                           },
                           run_curve_editor,
                           turn_nonlinear,
                           show_linear,
                           &f.material[0].edit};
    int result = 0;
    for (;;) {
        std::vector<uint16_t> saved = save_control_states();
        // The event has already changed a clicked box or radio button by the time it is returned.
        // These copies are the only way to see what it changed and to put it back; the order is
        // anisotropic, relative, absolute, nonlinear.
        uint16_t checked_before[4] = {f.anisotropic.window.style, f.relative.window.style,
                                      f.absolute.window.style, nonlinear_box.window.style};
        dialog_event ev = dialog_get_event(focused);
        control_record *activated = ev.code == DIALOG_ACTIVATED ? ev.control : nullptr;
        // Describes the field that had the focus before the event, since focused is not updated
        // until the end of the pass.
        int m = material_index(f, focused);
        if (ev.code == DIALOG_ACTIVATED && ev.control == focused && is_entry(f, focused))
            run_entry_rules(f, focused);

        bool cancel = ev.code == EV_ESC || (ev.code == DIALOG_ACTIVATED && ev.control == &f.cancel);
        // Tested ahead of the invalid-entry check, so that the dialog can be left with an unusable
        // text in a field.
        if (cancel) {
            // Edits of a curve are worth a question only while it is in use; a curve already given
            // up is dropped without asking.
            if (nonlinear && curve.modified && confirm_discard_bh_changes() != 0) {
                status_printf("Edit block data");
                f.cancel.window.style &= ~CONTROL_PRESSED;
                restore_control_states(saved);
                continue;
            }
            result = -1;
            break;
        }
        // Enter means OK from the fields, boxes and radio buttons, but not while the focus is on
        // the B-H button or on Cancel.
        bool ok = (ev.code == EV_ENTER && !(focused == &bh_button) && focused != &f.cancel) ||
                  (ev.code == DIALOG_ACTIVATED && ev.control == &f.ok);
        // An event that stays in the field is let through even when the entry is invalid, since a
        // half-typed number such as "-" has to be possible.
        bool leaving = ev.control != focused || ok;

        if (f.error == ENTRY_INVALID && is_entry(f, focused) && leaving) {
            // Undo what the rules undo while the entry is invalid.
            auto undo = [&](control_record &c, uint16_t before) {
                c.window.style =
                    uint16_t((c.window.style & ~CONTROL_CHECKED) | (before & CONTROL_CHECKED));
            };
            if (m >= 0) {
                undo(f.relative, checked_before[1]);
                undo(f.absolute, checked_before[2]);
            }
            bool just_set = !(checked_before[0] & CONTROL_CHECKED) && prop_checked(f.anisotropic);
            // With the first field invalid the box may not change either way, because clearing it
            // would copy the bad text to the second field. With the second field invalid only
            // setting is taken back; clearing replaces the bad text and is handled below.
            if (m == 0 || (m == 1 && just_set)) undo(f.anisotropic, checked_before[0]);
            // Left set, the box would open the curve editor with a constant taken from a field
            // whose text is not valid.
            undo(nonlinear_box, checked_before[3]);
            if (m == 1 && !prop_checked(f.anisotropic) && (checked_before[0] & CONTROL_CHECKED)) {
                // "&Anisotropic" cleared: the second field takes the first's
                // text, which the dialog wrote, so it is valid.
                follow_first(f);
                f.error = ENTRY_VALID;
            }
            if (f.error == ENTRY_INVALID) {
                status_printf("%s", f.error_text.c_str());
                if (ev.control != focused && ev.control->window.type == WINDOW_PUSH_BUTTON)
                    ev.control->window.style &= ~CONTROL_PRESSED;
                ev.control = focused;
                ok = false;
                restore_control_states(saved);
                // Skips the focus move, so the user remains in the faulty field with the reason on
                // the status line.
                continue;
            }
        }

        if (ok && f.present && !(magnetics && nonlinear)) {
            // A value the user did not type may still pass the bound (the
            // constant of a curve given up): it is refused at OK likewise.
            prop_entry *beyond = nullptr;
            // The search stops calling entry_bound_fault once beyond is set, so the message kept
            // is that of the first faulty field.
            std::string fault;
            for (prop_entry &e : f.material)
                if (!beyond && !(fault = entry_bound_fault(f, true, e.value)).empty()) beyond = &e;
            if (beyond) {
                status_printf("%s", fault.c_str());
                f.ok.window.style &= ~CONTROL_PRESSED;
                ok = false;
                // With ok now false the pass runs on to the focus move, which takes the user to
                // the refused field.
                ev.control = &beyond->edit;
            }
        }
        if (ok) {
            if (ev.control == &f.ok) flash_push_button(&f.ok);
            result = 0;
            break;
        }

        // Radio buttons: relative or absolute.
        bool rel_now = prop_checked(f.relative);
        // Comparing one radio button is enough to see a switch of the pair. From relative to
        // absolute the factor is 1 / to_relative, so a permittivity of 2 becomes 2 * eps0. This
        // must come before the toggle, whose start step reads the value and the radio button
        // together.
        if (rel_now != bool(checked_before[1] & CONTROL_CHECKED))
            rescale(f, rel_now ? f.to_relative : 1.0 / f.to_relative);

        if (magnetics) run_curve_toggle(bh_toggle, activated, ev.control);

        // Placed after the toggle because starting a curve clears Anisotropic, and the second
        // field has to follow in the same pass.
        follow_first(f);
        if (ev.control != focused) f.error = ENTRY_VALID;
        prop_move_focus(focused, ev.control, f.ok);
        restore_control_states(saved);
    }

    if (result != 0) return -1;

    // OK.
    if (f.present != present_read || (magnetics && nonlinear != nonlinear_read)) s.changed = 1;
    // The chunks are rebuilt, not patched. What they held was copied at opening, so the
    // comparisons below still work after this.
    free_label_chunks(s, row);
    // An absent material leaves the label without chunks, and the sources go with it.
    if (!f.present) return 0;
    double values[2] = {f.material[0].value, f.material[1].value};
    bool rel = prop_checked(f.relative);
    float stored[2];
    for (int i = 0; i < 2; i++) {
        if (magnetics) {
            // Reverses the conversion made at opening: a relative 1000 is stored as 1 / (1000 *
            // mu0), a reluctivity.
            double mu = rel ? values[i] * MU_0 : values[i];
            stored[i] = float(1.0 / mu);
        } else {
            stored[i] = float(rel ? values[i] * EPSILON_0 : values[i]);
        }
    }
    if (magnetics && nonlinear) {
        if (curve.modified) s.changed = 1;
    } else {
        // Compared as floats, the precision that is stored, so a difference that disappears in the
        // rounding to float does not mark the store as changed.
        for (int i = 0; i < 2; i++)
            if (stored[i] != material_read[i]) s.changed = 1;
    }
    // Electrostatics fills element 0 only; the other two are read below behind a test of
    // magnetics.
    float sources[3];
    for (int i = 0; i < f.source_count; i++) {
        sources[i] = float(f.source[i].value);
        if (sources[i] != source_read[i]) s.changed = 1;
    }
    if (magnetics && nonlinear) {
        // The chunk is appended with room for the current number of points and then filled through
        // the cursor. CHUNK_CURVE must be in the tag, since that is the flag by which the dialog
        // recognizes a curve when it opens.
        chunk_cursor cursor = label_append_chunk(s, row, int16_t(curve_chunk_size(curve.count)),
                                                 CHUNK_MATERIAL | CHUNK_NONLINEAR | CHUNK_CURVE);
        store_curve_chunk(curve, s.nodes, cursor);
    } else {
        // Both axes are written even when they are equal, because the reading side takes two
        // floats from this chunk.
        prop_write_floats(s, row, CHUNK_MATERIAL, stored, 2);
    }
    if (sources[0] != 0) prop_write_floats(s, row, CHUNK_SOURCE, &sources[0], 1);
    // The two components share one chunk, so one that is not zero brings the other along: 0 and
    // 500 are stored as a pair.
    if (magnetics && (sources[1] != 0 || sources[2] != 0))
        prop_write_floats(s, row, CHUNK_COERCIVE_FORCE, &sources[1], 2);
    return 0;
}

int edit_block_electrostatics(label_store &s, char *row) {
    return edit_block_field(s, row, false);
}

int edit_block_magnetics(label_store &s, char *row) {
    return edit_block_field(s, row, true);
}

int confirm_discard_heat_curves() {
    return confirm_discard(
        "You have made changes in \xBA(T) or q(T) curves.\rDo you want to "
        "discard these changes?");
}

// Follows the same event order as edit_block_field, but with two independent curves, conductivity
// and heat source, and a specific heat. There are no relative units here, so values are shown,
// checked and stored as typed.
int edit_block_heat(label_store &s, char *row) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    const problem_state &p = *s.problem;
    bool axi = p.header.problem_class == PROBLEM_AXISYMMETRIC;
    bool dynamics = p.header.type == PROBLEM_HEAT_DYNAMICS;
    // Has to be taken before any chunk is freed; the comparison with the rewritten label at the
    // end is how this dialog finds out whether anything changed.
    std::vector<uint8_t> before = prop_snapshot(s, row);

    // The chunks read at opening: conductivity (or its curve), source (or
    // its curve), specific heat.
    float conductivity[2] = {1, 1}, source_read = 0, heat_read = 0;
    bool present = false, lambda_curve = false, q_curve = false;
    point_list lambda, q;
    curve_list_init(lambda);
    curve_list_init(q);
    struct curves_guard {
        point_list &a, &b;
        ~curves_guard() {
            curve_free_points(a);
            curve_free_points(b);
        }
    } guard{lambda, q};
    // The first chunk of each kind wins and later ones are ignored; for the conductivity, present
    // does the same job.
    bool source_seen = false, heat_seen = false;
    for (const prop_chunk &c : prop_label_chunks(s, row)) {
        unsigned id = c.tag & CHUNK_ID_MASK;
        bool curve = c.tag & CHUNK_CURVE;
        if (id == CHUNK_MATERIAL && !present) {
            present = true;
            if (curve) {
                chunk_cursor cursor{c.node, 0};
                load_curve_chunk(lambda, s.nodes, cursor);
                lambda_curve = true;
                // The first point's y becomes the constant conductivity offered when the curve is
                // given up; the source curve below is treated alike.
                if (lambda.count > 0) lambda.constant = curve_point_get(lambda, lambda.first).y;
            } else {
                prop_read_floats(s, c, conductivity, 2);
            }
        } else if (id == CHUNK_SOURCE && !source_seen) {
            source_seen = true;
            if (curve) {
                chunk_cursor cursor{c.node, 0};
                load_curve_chunk(q, s.nodes, cursor);
                q_curve = true;
                if (q.count > 0) q.constant = curve_point_get(q, q.first).y;
                // Gives the hidden source field a value too, although the curve is what gets
                // stored as long as it is in use.
                source_read = q.constant;
            } else {
                prop_read_floats(s, c, &source_read, 1);
            }
        } else if (id == CHUNK_SPECIFIC_HEAT && !heat_seen) {
            heat_seen = true;
            prop_read_floats(s, c, &heat_read, 1);
        }
    }
    if (lambda_curve) conductivity[0] = conductivity[1] = lambda.constant;

    block_form f{};
    f.store = &s;
    f.row = row;
    f.present = present;
    f.source_count = 2;
    f.specific_heat = 1;
    // In a dynamic problem an empty specific heat is no valid entry, so there the field needs a
    // number above 0.
    f.empty_heat_is_zero = !dynamics;
    f.digits = 5;
    // Neutral factor: this form creates no relative or absolute buttons, and entry_bound_fault
    // then checks the typed number itself.
    f.to_relative = 1;

    int width = 66 * cw, height = 35 * ch / 2;
    prop_dialog_frame frame(width, height, prop_title("Block Label: %s", label_name(row)));
    control_record material_group{}, nonlinear_box{}, lambda_button{}, lambda_unit{};
    control_record function_box{}, q_button{};
    int field_x = 10 * cw, label_x = 4 * cw, box_x = 37 * cw;
    int row1 = 36 * ch / 10, row2 = 52 * ch / 10;
    create_group_box(&material_group, STYLE_SHOWN, 2 * cw, 5 * ch / 2, width - 4 * cw, 9 * ch / 2,
                     "Thermal &Conductivity");
    create_push_button(&lambda_button, lambda_curve ? STYLE_SHOWN : 0, field_x, row1, 16 * cw, -1,
                       "\xBA = \xBA(T) ...");
    const char *labels[2][2] = {{"\xBA{-&x} =", "\xBA{-&y} ="}, {"\xBA{-&z} =", "\xBA{-&r} ="}};
    unsigned shown = lambda_curve ? 0 : STYLE_SHOWN;
    for (int i = 0; i < 2; i++)
        prop_create_entry(f.material[i], EDIT_RETURN_EACH_CHANGE | shown, field_x,
                          i == 0 ? row1 : row2, ENTRY_CHARS, labels[axi][i], label_x,
                          conductivity[i], f.present, ENTRY_WIDTH, f.digits);
    if (!f.present)
        for (prop_entry &e : f.material) std::strcpy(e.text, "None");
    create_labelled_control(&lambda_unit, WINDOW_LABEL, shown, -1, -1, -1, -1, "(W/K\xF9m)",
                            field_x + edit_field_width_for_chars(ENTRY_CHARS) + cw,
                            row1 + (edit_field_height() + ch) / 2 - 1);
    create_check_box(&nonlinear_box, STYLE_SHOWN | (lambda_curve ? CONTROL_CHECKED : 0), box_x,
                     row1, -1, -1, "&Nonlinear");
    bool aniso = f.present && !lambda_curve && conductivity[0] != conductivity[1];
    create_check_box(
        &f.anisotropic,
        STYLE_SHOWN | (aniso ? CONTROL_CHECKED : 0) | (lambda_curve ? STYLE_DISABLED : 0), box_x,
        row2, -1, -1, "&Anisotropic");

    int y = 15 * ch / 2;
    create_group_box(&f.source_groups[0], STYLE_SHOWN, 2 * cw, y, width - 4 * cw, 3 * ch,
                     "Volume &Power of the Heat Source");
    create_push_button(&q_button, q_curve ? STYLE_SHOWN : 0, field_x, y + ch, 16 * cw, -1,
                       "&q = q(T) ...");
    prop_create_entry(f.source[0], EDIT_RETURN_EACH_CHANGE | (q_curve ? 0 : STYLE_SHOWN), field_x,
                      y + ch, ENTRY_CHARS, "q =", label_x, source_read, f.present, ENTRY_WIDTH,
                      f.digits);
    unit_label(f.source_labels[0], field_x + edit_field_width_for_chars(ENTRY_CHARS) + cw, y + ch,
               "(W/m{+3})");
    // unit_label creates its text visible, so it is hidden afterwards when the curve button takes
    // the field's place.
    if (q_curve) f.source_labels[0].window.style &= ~STYLE_SHOWN;
    create_check_box(&function_box, STYLE_SHOWN | (q_curve ? CONTROL_CHECKED : 0), box_x, y + ch,
                     -1, -1, "&Function of Temperature");
    y = 11 * ch;
    create_group_box(&f.source_groups[1], STYLE_SHOWN, 2 * cw, y, width - 4 * cw, 3 * ch,
                     "&Specific Heat per Unit Volume");
    // A zero specific heat is handed over as not present, in keeping with apply_presence, which
    // leaves the field empty for it as well.
    prop_create_entry(f.source[1], EDIT_RETURN_EACH_CHANGE | STYLE_SHOWN, field_x, y + ch,
                      ENTRY_CHARS, "c\xC0 =", label_x, heat_read, f.present && heat_read != 0,
                      ENTRY_WIDTH, f.digits);
    unit_label(f.source_labels[1], field_x + edit_field_width_for_chars(ENTRY_CHARS) + cw, y + ch,
               "(J/K\xF9m{+3})");
    f.unit_count = 2;
    f.group_count = 2;
    f.extra[0] = &function_box;
    f.extra[1] = &q_button;
    f.extra_count = 2;
    create_ok_cancel(f, width, height - 5 * ch / 2);
    if (!f.present) apply_presence(f);
    {
        std::vector<uint16_t> none(64, 0);
        restore_control_states(none);
    }
    control_record *focused = lambda_curve ? &lambda_button : &f.material[0].edit;
    if (lambda_curve) f.ok.window.style &= ~CONTROL_DEFAULT;
    set_focus(focused, nullptr);
    redraw_control(focused);
    status_printf("Edit block data");

    // The curve editor on the conductivity or the source.
    static const curve_axis temperature = {"T", "K", TEMPERATURE_SIGN_RULE, 300.0f};
    static const curve_axis conductivity_axis = {"\xBA", "W/K\xF9m", CONDUCTIVITY_SIGN_RULE, 1.0f};
    static const curve_axis source_axis = {"q", "W/m{+3}", HEAT_SOURCE_SIGN_RULE, 1.0f};
    // The vertical axis is chosen by the list's address, so any list other than lambda is edited
    // as a heat source.
    auto run_curve_editor_on = [&](point_list &list) {
        edit_property_curve(list, label_name(row), temperature,
                            &list == &lambda ? conductivity_axis : source_axis);
        status_printf("Edit block data");
    };
    bool nonlinear = lambda_curve, function = q_curve;
    auto constant_conductivity = [&] {
        prop_set_checked(nonlinear_box, false);
        nonlinear = false;
        prop_enable(f.anisotropic, f.present);
        for (prop_entry &e : f.material) {
            e.value = lambda.constant;
            e.edit.window.style |= STYLE_SHOWN;
        }
        lambda_unit.window.style |= STYLE_SHOWN;
        // Also called when the editor was opened from the box and gave no curve; the button was
        // not shown in that case.
        if (lambda_button.window.style & STYLE_SHOWN) erase_control(&lambda_button);
        show_material(f);
    };
    // Counterpart of constant_conductivity for the source. It leaves the material fields and
    // Anisotropic alone, because a source has one value for both axes.
    auto constant_source = [&] {
        prop_set_checked(function_box, false);
        function = false;
        f.source[0].value = q.constant;
        f.source[0].edit.window.style |= STYLE_SHOWN;
        f.source_labels[0].window.style |= STYLE_SHOWN;
        if (q_button.window.style & STYLE_SHOWN) erase_control(&q_button);
        prop_show_value(f.source[0], ENTRY_WIDTH, f.digits);
    };

    // The toggle keeps pointers to the box, the button, the flag and the list, so all of them must
    // outlive the event loop. Its limit of 1 means that a single point is still a constant.
    curve_toggle lambda_toggle{&nonlinear_box,
                               &lambda_button,
                               &nonlinear,
                               &lambda,
                               1,
                               [&] {
                                   double v = f.material[0].value;
                                   // The constant to fall back on: 45 in the field gives 45, an
                                   // absent material gives 1. It has to be above 0, as a typed
                                   // conductivity must be.
                                   lambda.constant = float(f.present && v > 0 ? v : 1.0);
                                   if (!f.present) {
                                       f.present = true;
                                       apply_presence(f);
                                   }
                                   prop_set_checked(f.anisotropic, false);
                               },
                               [&] { run_curve_editor_on(lambda); },
                               [&] {
                                   prop_enable(f.anisotropic, false);
                                   for (prop_entry &e : f.material) erase_control(&e.edit);
                                   erase_control(&lambda_unit);
                                   lambda_button.window.style |= STYLE_SHOWN;
                               },
                               constant_conductivity,
                               &f.material[0].edit};
    // Here the start step takes over any value, zero and negative ones included. It does not have
    // to make the material present, since this box is disabled while there is none.
    curve_toggle q_toggle{&function_box,
                          &q_button,
                          &function,
                          &q,
                          1,
                          [&] { q.constant = float(f.source[0].value); },
                          [&] { run_curve_editor_on(q); },
                          [&] {
                              erase_control(&f.source[0].edit);
                              erase_control(&f.source_labels[0]);
                              q_button.window.style |= STYLE_SHOWN;
                          },
                          constant_source,
                          &f.source[0].edit};
    int result = 0;
    for (;;) {
        std::vector<uint16_t> saved = save_control_states();
        uint16_t aniso_before = f.anisotropic.window.style;
        uint16_t nonlinear_before = nonlinear_box.window.style;
        uint16_t function_before = function_box.window.style;
        dialog_event ev = dialog_get_event(focused);
        control_record *activated = ev.code == DIALOG_ACTIVATED ? ev.control : nullptr;
        int m = material_index(f, focused);
        if (ev.code == DIALOG_ACTIVATED && ev.control == focused && is_entry(f, focused))
            run_entry_rules(f, focused);
        if (ev.code == EV_ESC || (ev.code == DIALOG_ACTIVATED && ev.control == &f.cancel)) {
            // Either curve can hold unsaved edits, but each counts only while its property still
            // uses it.
            bool modified = (nonlinear && lambda.modified) || (function && q.modified);
            if (modified && confirm_discard_heat_curves() != 0) {
                status_printf("Edit block data");
                f.cancel.window.style &= ~CONTROL_PRESSED;
                restore_control_states(saved);
                continue;
            }
            result = -1;
            break;
        }
        // Excluding push buttons by type covers both curve buttons and Cancel without naming them.
        bool ok = (ev.code == EV_ENTER && focused->window.type != WINDOW_PUSH_BUTTON) ||
                  (ev.code == DIALOG_ACTIVATED && ev.control == &f.ok);
        bool leaving = ev.control != focused || ok;
        auto undo = [](control_record &c, uint16_t old) {
            c.window.style =
                uint16_t((c.window.style & ~CONTROL_CHECKED) | (old & CONTROL_CHECKED));
        };
        if (f.error == ENTRY_INVALID && is_entry(f, focused) && leaving) {
            bool just_set = !(aniso_before & CONTROL_CHECKED) && prop_checked(f.anisotropic);
            if (m == 0 || (m == 1 && just_set)) undo(f.anisotropic, aniso_before);
            undo(nonlinear_box, nonlinear_before);
            // The source box is put back as well, whichever field is invalid, so that no curve
            // editor opens on top of a refused entry.
            undo(function_box, function_before);
            if (m == 1 && !prop_checked(f.anisotropic) && (aniso_before & CONTROL_CHECKED)) {
                // The invalid second field loses its text to the first one, so the entry is valid
                // again and the pass goes on.
                follow_first(f);
                f.error = ENTRY_VALID;
            }
            if (f.error == ENTRY_INVALID) {
                status_printf("%s", f.error_text.c_str());
                if (ev.control->window.type == WINDOW_PUSH_BUTTON)
                    ev.control->window.style &= ~CONTROL_PRESSED;
                restore_control_states(saved);
                continue;
            }
        }
        if (ok && f.present) {
            // A constant taken over from a curve given up may pass the bound
            // of material values and sources: refused at OK like a typed one.
            prop_entry *checked[3] = {nonlinear ? nullptr : &f.material[0],
                                      nonlinear ? nullptr : &f.material[1],
                                      function ? nullptr : &f.source[0]};
            // Properties in use as curves are null here and skipped, as their fields are hidden.
            // Specific heat is not in the list because no curve can supply it: its value comes
            // from the chunk or through the entry rules.
            for (prop_entry *e : checked) {
                // Passing false checks the conductivity with factor 1 like a source, which fits
                // because it is stored just as shown.
                std::string fault = e ? entry_bound_fault(f, false, e->value) : "";
                if (fault.empty()) continue;
                status_printf("%s", fault.c_str());
                f.ok.window.style &= ~CONTROL_PRESSED;
                ok = false;
                ev.control = &e->edit;
                break;
            }
        }
        // Skipped when a bound has already refused OK, so that message stays on the status line.
        // An absent material needs no specific heat.
        if (ok && dynamics && f.present && f.source[1].value == 0) {
            // Heat transfer dynamics needs the specific heat of a material.
            status_printf("!Invalid value of parameter");
            f.ok.window.style &= ~CONTROL_PRESSED;
            ok = false;
            ev.control = &f.source[1].edit;
        }
        if (ok) {
            if (ev.control == &f.ok) flash_push_button(&f.ok);
            break;
        }

        // Both toggles see every event that gets this far. Each acts only if its box disagrees
        // with its flag or its own button was activated, so one leaves the other's events alone.
        run_curve_toggle(lambda_toggle, activated, ev.control);
        run_curve_toggle(q_toggle, activated, ev.control);

        follow_first(f);
        if (ev.control != focused) f.error = ENTRY_VALID;
        prop_move_focus(focused, ev.control, f.ok);
        restore_control_states(saved);
    }
    if (result != 0) return -1;

    free_label_chunks(s, row);
    if (f.present) {
        if (nonlinear) {
            // The points are written from the list as the editor left it; the material fields are
            // ignored while the curve is in use.
            chunk_cursor cursor =
                label_append_chunk(s, row, int16_t(curve_chunk_size(lambda.count)),
                                   CHUNK_MATERIAL | CHUNK_NONLINEAR | CHUNK_CURVE);
            store_curve_chunk(lambda, s.nodes, cursor);
        } else {
            float k[2] = {float(f.material[0].value), float(f.material[1].value)};
            prop_write_floats(s, row, CHUNK_MATERIAL, k, 2);
        }
        if (function) {
            chunk_cursor cursor = label_append_chunk(s, row, int16_t(curve_chunk_size(q.count)),
                                                     CHUNK_SOURCE | CHUNK_NONLINEAR | CHUNK_CURVE);
            store_curve_chunk(q, s.nodes, cursor);
        } else if (float(f.source[0].value) != 0) {
            // The test is made after narrowing to float, so a double such as 1e-50, which is 0 as
            // a float, gets no chunk.
            float v = float(f.source[0].value);
            prop_write_floats(s, row, CHUNK_SOURCE, &v, 1);
        }
        if (float(f.source[1].value) != 0) {
            float v = float(f.source[1].value);
            prop_write_floats(s, row, CHUNK_SPECIFIC_HEAT, &v, 1);
        }
    }
    // Only ever sets the flag. A change recorded earlier for another label survives an OK that
    // altered nothing here.
    if (prop_snapshot(s, row) != before) s.changed = 1;
    return 0;
}
