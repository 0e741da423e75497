// Opening a property dialog and confirming it without typing keeps the
// label's chunks to the last byte and leaves the data unchanged: every dialog
// type, with values that the texts show rounded (6 significant digits in the
// field dialogs, 5 in the stress and heat ones), left through Tab, Enter and
// the OK button.
#include <cmath>

#include "editor_fixture.h"
#include "shell/block_dialogs.h"
#include "problem/curve.h"
#include "shell/edge_dialogs.h"
#include "shell/stress_block_dialog.h"
#include "shell/vertex_dialogs.h"

namespace {

using dialog_fn = int (*)(label_store &, char *);

struct open_case {
    const char *what;
    dialog_fn dialog;
    int type, unit;
    std::vector<test_chunk> chunks;
    bool bh_curve = false;  // a B-H curve chunk ahead of the chunks
    // The scripts that confirm it, nullptr for the common ones.
    std::vector<const char *> scripts = {};
};

}  // namespace

TEST_F(editor_test, open_then_ok_keeps_every_byte) {
    const int MM = UNIT_MILLIMETERS, M = UNIT_METERS, KM = UNIT_KILOMETERS;
    const int ES = PROBLEM_ELECTROSTATICS, MS = PROBLEM_MAGNETOSTATICS, HT = PROBLEM_HEAT_STATICS,
              HD = PROBLEM_HEAT_DYNAMICS, SA = PROBLEM_STRESS;
    const float eps = float(4.567891 * EPSILON_0);
    const float nu = float(1 / (1234.567 * MU_0));
    const float e1 = 2.0123456e11f, p1 = 0.3012345f;
    const float g1 = float(shear_modulus_from_young_poisson(e1, p1));
    const open_case cases[] = {
        {"edge Dirichlet U0", edit_edge_electrostatics, ES, M, {{100, {1.234567f, 12345.6f, 0}}}},
        {"edge law per millimetre",
         edit_edge_electrostatics,
         ES,
         MM,
         {{100, {0, 1.2345678f, 7.654321e-3f}}}},
        {"edge Neumann", edit_edge_magnetics, MS, M, {{110, {1.2345678e-9f}}}},
        {"edge convection",
         edit_edge_heat,
         HT,
         M,
         {{120 | 0x8000, {293.15123f, 12.345678f, 5.6703e-8f}}}},
        {"edge stress pressure",
         edit_edge_stress,
         SA,
         MM,
         {{150, {1.2345678e-4f, 0.1234567f, 0}},
          {170, {101325, 12345.67f, 1.2345678f}},
          {160, {0, 7.654321f}}}},
        {"vertex charge", edit_vertex_electrostatics, ES, M, {{210, {1.2345678e-9f}}}},
        {"vertex Dirichlet U0", edit_vertex_electrostatics, ES, M, {{200, {1.234567f}}}},
        {"vertex temperature", edit_vertex_heat, HT, M, {{200, {293.15123f}}}},
        {"vertex current", edit_vertex_magnetics, MS, M, {{210, {12345.6f}}}},
        {"vertex force and support",
         edit_vertex_stress,
         SA,
         KM,
         {{220, {1.2345678e-4f}}, {230, {0, 12345.6f}}, {241, {1.234567e7f, 1.2345678e-3f}}}},
        {"block permittivity and charge",
         edit_block_electrostatics,
         ES,
         M,
         {{0, {eps, eps}}, {20, {1.2345678e-9f}}}},
        {"block reluctivity and sources",
         edit_block_magnetics,
         MS,
         M,
         {{0, {nu, nu}}, {20, {1234567.8f}}, {40, {0, 12345.6f}}}},
        // The B-H button has the focus (Enter there opens the curve's
        // editor): OK from the current density's field.
        {"block B-H curve",
         edit_block_magnetics,
         MS,
         M,
         {{20, {1234567.8f}}},
         true,
         {"key Alt-c\nkey Enter\n", "key Alt-c\nkey Tab\nkey Enter\n"}},
        {"block heat statics",
         edit_block_heat,
         HT,
         M,
         {{0, {1.2345678f, 1.2345678f}}, {20, {12345.67f}}, {30, {1234567.8f}}}},
        {"block heat dynamics",
         edit_block_heat,
         HD,
         M,
         {{0, {1.2345678f, 2.3456789f}}, {30, {1234567.8f}}}},
        {"block stress",
         edit_block_stress,
         SA,
         MM,
         {{50, {e1, e1, e1, p1, p1, p1, g1}},
          {60, {1.2345678e-5f, 1.2345678e-5f, 1.2345678e-5f, 12.345678f, 7}},
          {70, {1.234567f, 2.345678f, 3.456789f, 4.567891f, 5.678912f, 6.789123f}},
          {90, {1.2345678e8f, 2.3456789e8f}}}},
    };
    // Enter in the first field; the field left for the next control, then
    // Enter; a field left and entered again, then Enter.
    const char *scripts[] = {"key Enter\n", "key Tab\nkey Enter\n",
                             "key Tab\nkey Shift-Tab\nkey Enter\n"};
    for (const open_case &c : cases) {
        for (const char *script_text :
             c.scripts.empty() ? std::vector<const char *>(std::begin(scripts), std::end(scripts))
                               : c.scripts) {
            problem(c.type, PROBLEM_PLANE, c.unit);
            char *row = label_with("B", {});
            if (c.bh_curve) {
                point_list l;
                curve_list_init(l);
                for (auto [b, h] : {std::pair{0.0f, 0.0f},
                                    {0.61234567f, 123.45678f},
                                    {1.2345678f, 456.78912f},
                                    {1.7654321f, 4567.8912f}})
                    curve_set_point(l, b, h);
                chunk_cursor cursor =
                    label_append_chunk(store, row, int16_t(curve_chunk_size(l.count)),
                                       CHUNK_MATERIAL | CHUNK_NONLINEAR | CHUNK_CURVE);
                store_curve_chunk(l, store.nodes, cursor);
                curve_free_points(l);
            }
            for (const test_chunk &k : c.chunks)
                prop_write_floats(store, row, k.tag, k.values.data(), int(k.values.size()));
            std::vector<uint8_t> before = prop_snapshot(store, row);
            store.changed = 0;
            script(script_text);
            EXPECT_EQ(c.dialog(store, row), 0) << c.what << " / " << script_text;
            EXPECT_EQ(prop_snapshot(store, row), before) << c.what << " / " << script_text;
            EXPECT_EQ(store.changed, 0) << c.what << " / " << script_text;
            free_label_chunks(store, row);
        }
    }
}
