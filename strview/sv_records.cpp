/*
 * Puts both state records into STRVIEW's start state: SHOW's reset runs first, then the STRVIEW
 * settings and arrays go on top.
 */
#include "strview/sv_records.h"

#include "strview/stress.h"
#include "strview/sv_view_menu.h"

// Never destroyed: its arrays belong to the memory arena (as show_state's).
strview_record &strview_state = *new strview_record;

void strview_state_reset() {
    show_state_reset();
    // Set after show_state_reset, so that nothing in that reset can undo it.
    show_state.display_type_count = SV_DISPLAY_TYPES;
    strview_record &s = strview_state;
    s.materials.release();
    s.vertex_u.release();
    s.use_strain.release();
    s.payload.release();
    s.edge_payload.release();
    s.block_payload.release();
    // The payload buffer was just released, so no block, boundary or edge may still count as
    // loaded.
    s.payload_block = s.payload_boundary = s.payload_edge = -1;
    s.plane_strain = s.axisymmetric = 0;
    s.out_of_plane_screen[0] = s.out_of_plane_plain[0] = 'z';
    s.out_of_plane_screen[1] = s.out_of_plane_plain[1] = 0;
    for (auto &kind : s.grids)
        for (auto &g : kind) g = grid_slot{0, 0, 0, 0, 0};
    s.other_choice = 0;
    s.deformed = 0;
    s.deformation_scale = 1.0;
    s.thermal_linked = 0;
    s.heat_block.clear();
    s.heat = heat_link_temperatures{};
    forget_stress_material();
    sv_view_menu_reset();
}
