/*
 * Edits the mechanical properties of one block label in a modal dialog with two pages.
 * edit_block_stress reads the label's chunks into nineteen values, builds a stress_form around
 * them, runs the event loop and writes the chunks anew on OK. Within the loop run_rules checks
 * each change of text and leaves its verdict in the form's error, which decides whether the focus
 * may leave the field; follow then keeps isotropic fields equal. Values and texts are separate: a
 * refused text leaves the last accepted value in place.
 */
#include "shell/stress_block_dialog.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "lib/edit_field.h"
#include "lib/float_bits.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/numfmt.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "problem/label_order.h"
#include "shell/property_kit.h"

// G = E / (2 (1 + nu)): for E = 2e11 and nu = 0.25 this gives 8e10. The function below is its
// inverse and returns 0.25 from 2e11 and 8e10.
double shear_modulus_from_young_poisson(double e, double nu) {
    return e / (nu + 1.0) * 0.5;
}

double poisson_from_young_shear(double e, double g) {
    return e / g * 0.5 - 1.0;
}

namespace {

// Field numbers are written out as literals throughout: 0 to 2 Young's moduli, 3 to 5 Poisson's
// ratios, 6 the shear modulus, 7 and 8 the allowable stresses, 9 to 11 thermal expansion, 12 the
// temperature difference, 13 to 15 and 16 to 18 the two body force components. A new field in the
// middle would shift them all.
constexpr int FIELD_COUNT = 19;
constexpr int WIDTH = -10;  // format_double_in_width of the fields
constexpr int DIGITS = 5;
constexpr int CHARS = 11;

// The category (dialog row) of each field.
const int category_of[FIELD_COUNT] = {0, 0, 0, 1, 1, 1, 2, 3, 3, 4, 4, 4, 5, 6, 6, 6, 7, 7, 7};

// Field labels, plane and axisymmetric (the body force's coordinate texts
// follow their fields and are made apart).
const char *const field_labels[2][FIELD_COUNT] = {
    {"E{-x}  =", "E{-y}  =", "E{-z}  =", "\xBC{-xy} =", "\xBC{-xz} =", "\xBC{-yz} =", "G{-xy} =",
     "&Tensile =", "&Compressive =", "\xB0{-x} =", "\xB0{-y} =", "\xB0{-z} =", "\xC8T =", "f{-x} =",
     nullptr, nullptr, "f{-y} =", nullptr, nullptr},
    {"E{-z}  =", "E{-r}  =", "E{-\xB7}  =", "\xBC{-zr} =", "\xBC{-z\xB7} =", "\xBC{-r\xB7} =",
     "G{-zr} =", "&Tensile =", "&Compressive =", "\xB0{-z} =", "\xB0{-r} =", "\xB0{-\xB7} =",
     "\xC8T =", "f{-z} =", nullptr, nullptr, "f{-r} =", nullptr, nullptr},
};

// The four coefficients of the coordinates (per length).
bool is_coefficient(int k) {
    return k == 14 || k == 15 || k == 17 || k == 18;
}

// The sign carries meaning: codes above 0 hold the focus in the field, while 0 and
// CODE_MADE_ABSENT let it go and let the value spread to the linked fields.
enum entry_code {
    CODE_VALID = 0,
    CODE_NOT_A_NUMBER = 1,
    CODE_YOUNG = 2,
    CODE_POISSON = 3,
    CODE_SHEAR = 4,
    CODE_SHEAR_RANGE = 5,
    CODE_ALLOWABLE = 6,
    CODE_BOUND = 7,  // beyond the readers' bound: the form's bound_text
    CODE_MADE_ABSENT = -1,
};

// CODE_NOT_A_NUMBER falls to the default text. CODE_BOUND is not meant for this function, as its
// message is made per value and kept in the form.
const char *code_message(int code) {
    switch (code) {
        case CODE_YOUNG:
            return "!Young's modulus must be positive";
        case CODE_POISSON:
            return "!Poisson's ratio must be in range (0 \xF3 \xBC < 1/2)";
        case CODE_SHEAR:
            return "!Shear modulus must be positive";
        case CODE_SHEAR_RANGE:
            return "!Shear modulus must be in range (E/3 < G \xF3 E/2)";
        case CODE_ALLOWABLE:
            return "!Allowable stress must be positive";
        default:
            return "!Invalid value of parameter";
    }
}

// The vectors below hold pointers to controls inside this same record, so a form must stay where
// it was built and not be copied.
struct stress_form {
    prop_entry e[FIELD_COUNT];
    // The layout uses 17 of these, counting both texts and headings, and the helpers that hand
    // them out do not check the limit.
    control_record texts[24];
    int text_count;
    control_record groups[4];
    control_record aniso_elastic, aniso_thermal;
    control_record pages[2], strip;
    control_record ok, cancel;
    std::vector<control_record *> page_controls[2];
    std::vector<control_record *> with_material;  // disabled while the material is absent
    // Whether the label has a material at all. When false, the Young's modulus fields read "None"
    // and OK writes no chunks.
    bool present;
    int error;               // entry_code of the focused field
    std::string bound_text;  // the message of CODE_BOUND
    double length;           // the length unit's metres: coefficients are stored as shown / this
    int page;
};

// Poisson's ratio of E1 and G for the isotropic material; a ratio that
// misses 0 only by the rounding of the stored floats (E = 2e11 is stored as
// 1.99999996e11) is 0.
double isotropic_poisson(const stress_form &f, double g) {
    double nu = poisson_from_young_shear(f.e[0].value, g);
    // A ratio of -1e-6 or less stays negative and so fails the range test in run_rules.
    return nu < 0 && nu > -1e-6 ? 0 : nu;
}

bool blank(const char *t) {
    return t[strspn(t, " ")] == '\0';
}

// Rewrites a field's text from its value without touching the value. An allowable stress of 0
// stands for none given and is shown blank; without a material the fields after the Young's moduli
// are blank too, but their values survive and reappear when a material is entered again.
void show(stress_form &f, int k) {
    prop_entry &e = f.e[k];
    if (!f.present && k > 2)
        prop_clear_text(e);
    else if ((k == 7 || k == 8) && e.value == 0)
        prop_clear_text(e);
    else
        prop_show_value(e, WIDTH, DIGITS);
}

// The text is copied as typed rather than formatted anew, so the linked fields look the same while
// the user is still typing.
void copy_field(stress_form &f, int from, int to) {
    f.e[to].value = f.e[from].value;
    std::strcpy(f.e[to].text, f.e[from].text);
    f.e[to].edit.window.style |= CONTROL_REDRAW;
}

// The shear modulus has to agree with E and nu as well: three equal moduli and three equal ratios
// with an independent G still count as anisotropic.
bool elastic_isotropic(const stress_form &f) {
    const prop_entry *e = f.e;
    return nearly_equal(e[0].value, e[1].value) && nearly_equal(e[0].value, e[2].value) &&
           nearly_equal(e[3].value, e[4].value) && nearly_equal(e[3].value, e[5].value) &&
           nearly_equal(e[6].value, shear_modulus_from_young_poisson(e[0].value, e[3].value));
}

bool thermal_isotropic(const stress_form &f) {
    return nearly_equal(f.e[9].value, f.e[10].value) && nearly_equal(f.e[9].value, f.e[11].value);
}

// Needed when a material comes into being, since its shear modulus must match the modulus just
// typed.
void set_shear_from_moduli(stress_form &f) {
    f.e[6].value = shear_modulus_from_young_poisson(f.e[0].value, f.e[3].value);
    show(f, 6);
}

void apply_presence(stress_form &f) {
    // The Young's modulus fields are not in this list and stay enabled; typing a number there is
    // how a material is created.
    for (control_record *c : f.with_material) prop_enable(*c, f.present);
    for (int k = 3; k < FIELD_COUNT; k++) show(f, k);
    for (int k = 0; k < 3; k++) {
        if (f.present)
            show(f, k);
        else
            std::strcpy(f.e[k].text, "None"), f.e[k].edit.window.style |= CONTROL_REDRAW;
    }
}

// The entry rules, on every change of field k's text.
void run_rules(stress_form &f, int k) {
    prop_entry &e = f.e[k];
    double v = 0;
    // v is used only in branches that run after parsed has been found true, apart from its initial
    // 0.
    bool parsed = prop_parse_number(e.text, &v);
    bool aniso = prop_checked(f.aniso_elastic);
    bool was_present = f.present;
    int code = CODE_VALID;
    if (k <= 2 && strcasecmp(e.text, "none") == 0) {
        std::strcpy(e.text, "None");
        e.edit.window.style |= CONTROL_REDRAW;
        // With the box cleared, the copying further down spreads "None" to all three modulus
        // fields. The thermal box is cleared only if its three values agree, so that differing
        // ones are not overwritten.
        prop_set_checked(f.aniso_elastic, false);
        if (thermal_isotropic(f)) prop_set_checked(f.aniso_thermal, false);
        aniso = false;
        f.present = false;
        code = CODE_MADE_ABSENT;
    } else if (k <= 2 && !aniso && (blank(e.text) || (parsed && v == 0))) {
        // Blank or 0 removes the material only in the isotropic case. With the anisotropic box
        // checked, a blank modulus is not a number and a 0 breaks the rule that it must be
        // positive.
        f.present = false;
        code = CODE_MADE_ABSENT;
    } else if ((k == 7 || k == 8) && blank(e.text)) {
        // A blank allowable stress is a valid entry meaning none, so it must be caught before the
        // test for an unreadable number.
        e.value = 0;
    } else if (!parsed) {
        code = CODE_NOT_A_NUMBER;
    } else if (k <= 2 && v <= 0) {
        code = CODE_YOUNG;
    } else if (k >= 3 && k <= 5 && (v < 0 || v >= 0.5)) {
        code = CODE_POISSON;
    } else if (k == 6 && v <= 0) {
        code = CODE_SHEAR;
    } else if (k == 6 && !aniso &&
               (isotropic_poisson(f, v) < 0 || isotropic_poisson(f, v) >= 0.5)) {
        // With E = 2e11, a G of 6e10 would need a ratio of about 0.67 and is refused; 8e10 gives
        // 0.25 and passes. In the anisotropic case G is independent and only has to be positive.
        code = CODE_SHEAR_RANGE;
    } else if ((k == 7 || k == 8) && v < 0) {
        code = CODE_ALLOWABLE;
    } else if (std::string fault =
                   prop_bound_fault(v, is_coefficient(k) ? 1 / f.length : 1, FLOAT_BOUND_MATERIAL);
               !fault.empty()) {
        // The coefficients are tested with the factor 1 / length because they are stored per
        // metre: with a unit of 0.01 m, 5 in the field is stored as 500.
        code = CODE_BOUND;
        f.bound_text = fault;
    } else {
        prop_take_value(e.value, v);
        // A valid Young's modulus is enough to bring an absent material back.
        if (k <= 2) f.present = true;
        if (k == 6 && !aniso && prop_take_value(f.e[3].value, isotropic_poisson(f, e.value)) != 0) {
            // An isotropic G that was typed has to change the ratios, because follow computes G
            // again from E and nu and would otherwise replace the entry with the old value.
            for (int n = 3; n <= 5; n++) {
                f.e[n].value = f.e[3].value;
                show(f, n);
            }
        }
    }
    f.error = code;
    if (code == CODE_VALID || code == CODE_MADE_ABSENT) {
        // For the first two categories the fields run from cat * 3 to cat * 3 + 2: 0 to 2 and 3 to
        // 5. Refused entries are not spread.
        int cat = category_of[k];
        if (!aniso && (cat == 0 || cat == 1))
            for (int n = cat * 3; n < cat * 3 + 3; n++)
                if (n != k) copy_field(f, k, n);
        if (!prop_checked(f.aniso_thermal) && cat == 4)
            for (int n = 9; n <= 11; n++)
                if (n != k) copy_field(f, k, n);
    }
    // This comes after the copying because the shear modulus is computed from field 0, while the
    // edit may have been made in field 1 or 2.
    if (was_present != f.present) {
        if (f.present) set_shear_from_moduli(f);
        apply_presence(f);
    }
}

// After every event: the isotropic fields follow the first of their kind.
void follow(stress_form &f) {
    // Here the first field of each group wins, which matters when a box has just been cleared and
    // the group still holds different entries. Comparing the texts first avoids redrawing fields
    // that already agree.
    if (!prop_checked(f.aniso_elastic)) {
        for (int n : {1, 2})
            if (std::strcmp(f.e[n].text, f.e[0].text) != 0) copy_field(f, 0, n);
        for (int n : {4, 5})
            if (std::strcmp(f.e[n].text, f.e[3].text) != 0) copy_field(f, 3, n);
        if (f.present) {
            double g = shear_modulus_from_young_poisson(f.e[0].value, f.e[3].value);
            if (prop_take_value(f.e[6].value, g)) show(f, 6);
        }
    }
    if (!prop_checked(f.aniso_thermal))
        for (int n : {10, 11})
            if (std::strcmp(f.e[n].text, f.e[9].text) != 0) copy_field(f, 9, n);
}

// The result is -1 when the focus is on a button or a box, where no entry rules apply.
int field_of(stress_form &f, control_record *c) {
    for (int k = 0; k < FIELD_COUNT; k++)
        if (c == &f.e[k].edit) return k;
    return -1;
}

// Without a material every field of the second page is disabled, so the focus goes to that page's
// radio button instead.
control_record *first_field_of_page(stress_form &f, int page) {
    for (control_record *c : f.page_controls[page])
        if (c->window.type == WINDOW_EDIT_FIELD && !(c->window.style & STYLE_DISABLED)) return c;
    return &f.pages[page];
}

void switch_page(stress_form &f, int page) {
    for (control_record *c : f.page_controls[f.page])
        if (c->window.style & STYLE_SHOWN) erase_control(c);
    for (control_record *c : f.page_controls[page]) c->window.style |= STYLE_SHOWN;
    f.page = page;
    // Set explicitly because the page keys change the page without touching the radio buttons.
    prop_set_checked(f.pages[0], page == 0);
    prop_set_checked(f.pages[1], page == 1);
}

}  // namespace

// Returns 0 for OK and -1 for cancel. The label's chunks are only read until OK is accepted, so
// leaving the dialog needs nothing undone.
int edit_block_stress(label_store &s, char *row) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    const problem_state &p = *s.problem;
    // Used as the first index of field_labels: 1 for axisymmetric problems, 0 otherwise.
    int axi = p.header.problem_class == PROBLEM_AXISYMMETRIC;
    double L = length_unit_factor(p.header.length_unit);
    // Compared with a second snapshot after writing, so that OK without a real change does not
    // mark the data as changed.
    std::vector<uint8_t> before = prop_snapshot(s, row);

    // The values read: tags 50, 60, 70, 90.
    double v[FIELD_COUNT] = {};
    float fifth = 0;
    bool present = false;
    for (const prop_chunk &c : prop_label_chunks(s, row)) {
        unsigned id = c.tag & CHUNK_ID_MASK;
        float d[7];
        // The elastic chunk is what makes a material present; if there are several, the first one
        // counts.
        if (id == CHUNK_ELASTIC && !present) {
            present = true;
            prop_read_floats(s, c, d, 7);
            for (int k = 0; k < 7; k++) v[k] = d[k];
        } else if (id == CHUNK_EXPANSION) {
            prop_read_floats(s, c, d, 5);
            for (int k = 0; k < 4; k++) v[9 + k] = d[k];
            // The fifth float has no field in the dialog and is carried along to be written back.
            fifth = d[4];
        } else if (id == CHUNK_BODY_FORCE) {
            // The file interleaves the two components, while the fields keep each component
            // together. With L = 0.01 a stored coefficient of 500 is shown as 5, and the division
            // by L on OK turns it back.
            prop_read_floats(s, c, d, 6);
            // c0 of both components, c1 of both, c2 of both; c1, c2 per metre.
            v[13] = d[0], v[16] = d[1], v[14] = d[2] * L, v[17] = d[3] * L, v[15] = d[4] * L,
            v[18] = d[5] * L;
        } else if (id == CHUNK_ALLOWABLE) {
            prop_read_floats(s, c, d, 2);
            v[7] = d[0], v[8] = d[1];
        }
    }

    int width = 76 * cw, height = 25 * ch;
    prop_dialog_frame frame(width, height, prop_title("Block Label: %s", label_name(row)));
    stress_form f{};
    f.present = present;
    f.length = L;
    f.page = 0;

    // The page selector: a framed strip with its prompt in the small font.
    create_group_box(&f.strip, STYLE_SHOWN, 2 * cw, 2 * ch + ch / 4, width - 4 * cw,
                     3 * ch + ch / 2, nullptr);
    {
        font_cell previous = font_cell_size();
        select_font(8);
        print_centered_line(3 * ch + ch / 4,
                            "Select which group of the block properties to modify");
        select_font(previous.height);
    }
    create_radio_button(&f.pages[0], STYLE_SHOWN | CONTROL_CHECKED, 8 * cw, 7 * ch / 2 + ch / 4, -1,
                        -1, "&Elastic Moduli", 1);
    create_radio_button(&f.pages[1], STYLE_SHOWN, 34 * cw, 7 * ch / 2 + ch / 4, -1, -1,
                        "Thermal &Strain and Body Force", 1);

    auto text = [&](int page, const char *t, int x, int y_field, bool material) {
        control_record &c = f.texts[f.text_count++];
        // Second-page controls are created without STYLE_SHOWN and stay hidden until switch_page
        // sets it. The y passed in is that of the neighbouring edit field, and the label is
        // shifted to line up with its text; heading below takes its own y as it is.
        create_labelled_control(&c, WINDOW_LABEL, page == 0 ? STYLE_SHOWN : 0, -1, -1, -1, -1, t, x,
                                y_field + (edit_field_height() + ch) / 2 - 1);
        f.page_controls[page].push_back(&c);
        if (material) f.with_material.push_back(&c);
    };
    auto heading = [&](int page, const char *t, int x, int y, bool material) {
        control_record &c = f.texts[f.text_count++];
        create_labelled_control(&c, WINDOW_LABEL, page == 0 ? STYLE_SHOWN : 0, -1, -1, -1, -1, t, x,
                                y);
        f.page_controls[page].push_back(&c);
        if (material) f.with_material.push_back(&c);
    };
    auto field = [&](int page, int k, int x, int y, int label_chars) {
        const char *label = field_labels[axi][k];
        // Fields without a label, the body force coefficients, start right at x. Others leave room
        // for label_chars plus one: 7 at a cell width of 8 puts the field 64 pixels to the right.
        int fx = label ? x + (label_chars + 1) * cw : x;
        prop_create_entry(f.e[k], EDIT_RETURN_EACH_CHANGE | (page == 0 ? STYLE_SHOWN : 0), fx, y,
                          CHARS, label, x, v[k], true, WIDTH, DIGITS);
        f.page_controls[page].push_back(&f.e[k].edit);
        if (k > 2) f.with_material.push_back(&f.e[k].edit);
        // The right edge is returned so that units and the next field can be placed after it.
        return fx + edit_field_width_for_chars(CHARS);
    };
    auto group = [&](int page, int i, int y, int h, const char *label, bool material) {
        create_group_box(&f.groups[i], page == 0 ? STYLE_SHOWN : 0, 2 * cw, y, width - 4 * cw, h,
                         label);
        f.page_controls[page].push_back(&f.groups[i]);
        if (material) f.with_material.push_back(&f.groups[i]);
    };

    // Page 1: the elastic moduli and the allowable stresses.
    int y0 = 6 * ch;
    group(0, 0, y0, 21 * ch / 2, "Elastic Moduli", false);
    create_check_box(&f.aniso_elastic, STYLE_SHOWN, width - 20 * cw, y0 + ch / 2 + 2, -1, -1,
                     "&Anisotropic");
    f.page_controls[0].push_back(&f.aniso_elastic);
    f.with_material.push_back(&f.aniso_elastic);
    const int step = 21 * cw;
    int y = y0 + 5 * ch / 2;
    heading(0, "Young's Moduli:", 4 * cw, y - ch / 3, false);
    int end = 0;
    // Only the last field's right edge is kept, because one unit text serves the whole row.
    for (int k = 0; k < 3; k++) end = field(0, k, 4 * cw + k * step, y + ch / 3, 7);
    text(0, "(N/m{+2})", end + cw, y + ch / 3, false);
    y += 3 * ch;
    heading(0, "Poisson's Ratios (\xB4{-1} = \xC1{-1}/E{-1} - \xBC{-12}\xC1{-2}/E{-2}):", 4 * cw,
            y - ch / 3, true);
    for (int k = 3; k < 6; k++) field(0, k, 4 * cw + (k - 3) * step, y + ch / 3, 7);
    y += 3 * ch;
    heading(0, "Shear Modulus:", 4 * cw, y + ch, true);
    end = field(0, 6, 4 * cw + step, y + ch / 3, 7);
    text(0, "(N/m{+2})", end + cw, y + ch / 3, true);
    y = y0 + 11 * ch;
    group(0, 1, y, 7 * ch / 2, "Allowable Stress (for criteria only)", true);
    end = field(0, 7, 4 * cw, y + 3 * ch / 2, 10);
    end = field(0, 8, end + 3 * cw, y + 3 * ch / 2, 13);
    text(0, "(N/m{+2})", end + cw, y + 3 * ch / 2, true);

    // Page 2: thermal strain and body force.
    group(1, 2, y0, 7 * ch, "&Thermal Strain", true);
    create_check_box(&f.aniso_thermal, 0, width - 20 * cw, y0 + ch / 2 + 2, -1, -1, "&Anisotropic");
    f.page_controls[1].push_back(&f.aniso_thermal);
    f.with_material.push_back(&f.aniso_thermal);
    y = y0 + 5 * ch / 2;
    heading(1, "Coefficients of Thermal Expansion:", 4 * cw, y - ch / 3, true);
    for (int k = 9; k < 12; k++) end = field(1, k, 4 * cw + (k - 9) * step, y + ch / 3, 7);
    text(1, "(1/K)", end + cw, y + ch / 3, true);
    y += 5 * ch / 2;
    heading(1, "Difference of Temperature:", 4 * cw, y + ch, true);
    end = field(1, 12, 4 * cw + 30 * cw, y + ch / 3, 4);
    text(1, "(K)", end + cw, y + ch / 3, true);
    y = y0 + 15 * ch / 2;
    group(1, 3, y, 6 * ch, "Body &Force", true);
    const char *first = axi ? "\xF9z +" : "\xF9x +";
    const char *second = axi ? "\xF9r" : "\xF9y";
    for (int c = 0; c < 2; c++) {
        // The two rows take fields 13 to 15 and 16 to 18 and read as a constant plus one
        // coefficient for each coordinate.
        int base = 13 + 3 * c, yr = y + 3 * ch / 2 + c * 2 * ch;
        end = field(1, base, 4 * cw, yr, 7);
        text(1, "+", end + cw, yr, true);
        end = field(1, base + 1, end + 3 * cw, yr, 0);
        text(1, first, end + cw, yr, true);
        end = field(1, base + 2, end + 6 * cw, yr, 0);
        text(1, second, end + cw, yr, true);
        if (c == 0) text(1, "(N/m{+3})", end + 4 * cw, yr, true);
    }

    create_push_button(&f.ok, STYLE_SHOWN | CONTROL_DEFAULT, width / 2 - 11 * cw,
                       height - 5 * ch / 2, 10 * cw, -1, "OK");
    create_push_button(&f.cancel, STYLE_SHOWN, width / 2 + cw, height - 5 * ch / 2, 10 * cw, -1,
                       "Cancel");

    // Isotropy as read.
    for (int k = 0; k < FIELD_COUNT; k++) f.e[k].value = v[k];
    // One answer for both boxes: a difference in either the elastic or the thermal values checks
    // both, in step with the linking rule in the loop.
    bool isotropic = elastic_isotropic(f) && thermal_isotropic(f);
    {
        std::vector<uint16_t> saved = save_control_states();
        prop_set_checked(f.aniso_elastic, !isotropic);
        prop_set_checked(f.aniso_thermal, !isotropic);
        apply_presence(f);
        restore_control_states(saved);
    }
    control_record *focused = &f.e[0].edit;
    set_focus(focused, nullptr);
    redraw_control(focused);
    status_printf("Edit block data");

    int result = -1;
    for (;;) {
        std::vector<uint16_t> saved = save_control_states();
        // Taken before the event, since a click may already have switched a box or page when the
        // entry it leaves turns out to be invalid.
        uint16_t boxes_before[4] = {f.aniso_elastic.window.style, f.aniso_thermal.window.style,
                                    f.pages[0].window.style, f.pages[1].window.style};
        dialog_event ev = dialog_get_event(focused);
        int k = field_of(f, focused);
        // The rules run before anything else looks at the event, so f.error describes the text as
        // it now stands.
        if (ev.code == DIALOG_ACTIVATED && ev.control == focused && k >= 0) run_rules(f, k);
        // Tested ahead of the error check, so an invalid entry cannot keep the user from
        // cancelling.
        if (ev.code == EV_ESC || (ev.code == DIALOG_ACTIVATED && ev.control == &f.cancel)) break;
        // Enter accepts the dialog from any control but a push button, so pressing it on Cancel is
        // not taken as OK.
        bool ok = (ev.code == EV_ENTER && focused->window.type != WINDOW_PUSH_BUTTON) ||
                  (ev.code == DIALOG_ACTIVATED && ev.control == &f.ok);
        int page_key = ev.code == EV_PGUP || ev.code == EV_PGDN;
        bool leaving = ev.control != focused || ok || page_key;
        // Only an attempt to leave is refused. While the user stays in the field a half-typed
        // number may be invalid without a message.
        if (k >= 0 && f.error > 0 && leaving) {
            // The invalid entry keeps the focus; the boxes and pages stay.
            f.aniso_elastic.window.style = boxes_before[0];
            f.aniso_thermal.window.style = boxes_before[1];
            f.pages[0].window.style = boxes_before[2];
            f.pages[1].window.style = boxes_before[3];
            status_printf("%s",
                          f.error == CODE_BOUND ? f.bound_text.c_str() : code_message(f.error));
            if (ev.control->window.type == WINDOW_PUSH_BUTTON)
                ev.control->window.style &= ~CONTROL_PRESSED;
            restore_control_states(saved);
            continue;
        }
        if (ok) {
            if (ev.control == &f.ok) flash_push_button(&f.ok);
            result = 0;
            break;
        }
        // The linked "Anisotropic" boxes.
        bool e_now = prop_checked(f.aniso_elastic), t_now = prop_checked(f.aniso_thermal);
        bool e_was = boxes_before[0] & CONTROL_CHECKED, t_was = boxes_before[1] & CONTROL_CHECKED;
        // Checking either box checks both. Clearing one clears the other only if that group's
        // values already agree; otherwise follow would overwrite the differing entries with the
        // first.
        if (e_now && !e_was) prop_set_checked(f.aniso_thermal, true);
        if (t_now && !t_was) prop_set_checked(f.aniso_elastic, true);
        if (!e_now && e_was && thermal_isotropic(f)) prop_set_checked(f.aniso_thermal, false);
        if (!t_now && t_was && elastic_isotropic(f)) prop_set_checked(f.aniso_elastic, false);
        // Pages.
        int page = prop_checked(f.pages[1]) ? 1 : 0;
        // With two pages, both page keys simply go to the other one.
        if (page_key) page = 1 - f.page;
        if (page != f.page) {
            switch_page(f, page);
            // The old focus is on a page that has just been erased, so it must move along.
            ev.control = first_field_of_page(f, page);
        }
        // Runs after the boxes are settled, so fields linked by this very event are brought into
        // line at once.
        follow(f);
        if (ev.control != focused) f.error = CODE_VALID;
        prop_move_focus(focused, ev.control, f.ok);
        restore_control_states(saved);
    }
    if (result != 0) return -1;

    // The old chunks go first and everything is written again from the form. Without a material
    // nothing follows, which is how "None" is stored.
    free_label_chunks(s, row);
    if (f.present) {
        double w[FIELD_COUNT];
        // The conversion works on a copy, leaving the values in the form per length unit.
        for (int n = 0; n < FIELD_COUNT; n++) w[n] = f.e[n].value;
        for (int n = 0; n < FIELD_COUNT; n++)
            if (is_coefficient(n)) w[n] /= L;
        // The two allowable stresses are stored as a pair: a tensile value of 1e8 with a blank
        // compressive field stores neither.
        if (w[7] == 0 || w[8] == 0) w[7] = w[8] = 0;
        float elastic[7];
        for (int n = 0; n < 7; n++) elastic[n] = float(w[n]);
        prop_write_floats(s, row, CHUNK_ELASTIC, elastic, 7);
        float expansion[5] = {float(w[9]), float(w[10]), float(w[11]), float(w[12]), fifth};
        // The fifth float is kept whatever the others are.
        if (expansion[0] != 0 || expansion[1] != 0 || expansion[2] != 0 || expansion[3] != 0 ||
            fifth != 0)
            prop_write_floats(s, row, CHUNK_EXPANSION, expansion, 5);
        // The order must mirror the reading above: both constants, then both first coefficients,
        // then both second ones.
        float body[6] = {float(w[13]), float(w[16]), float(w[14]),
                         float(w[17]), float(w[15]), float(w[18])};
        bool any = false;
        for (float b : body) any = any || b != 0;
        // An all-zero body force needs no chunk, because the values start at zero when the label
        // is read.
        if (any) prop_write_floats(s, row, CHUNK_BODY_FORCE, body, 6);
        if (w[7] != 0 && w[8] != 0) {
            float allowable[2] = {float(w[7]), float(w[8])};
            prop_write_floats(s, row, CHUNK_ALLOWABLE, allowable, 2);
        }
    }
    if (prop_snapshot(s, row) != before) s.changed = 1;
    return 0;
}
