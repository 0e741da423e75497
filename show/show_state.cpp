/*
 * Holds the one record shared by the program's modules and puts it back in its start state. The
 * reset first gives back what the record holds, the monitor block and the arrays, and then sets
 * the plain fields, so it can also run after a model has been loaded.
 */
#include "show/show_state.h"

#include "show/material.h"

// Never destroyed: its arrays belong to the memory arena, which may be gone by
// the time static records would be destroyed at exit.
show_record &show_state = *new show_record;

void show_state_reset() {
    show_record &s = show_state;
    monitor_block_release(&s.block);
    s.vertices.release();
    s.edges.release();
    s.blocks.release();
    // Each curve is its own allocation, reachable only through its material, so it must be freed
    // before the array goes.
    for (int32_t i = 0; i < s.materials.count; i++) mem_free(s.materials[i].curve);
    s.materials.release();
    s.labels_table.release();
    s.nodes.release();
    s.half_edges.release();
    s.descriptor_header = problem_descriptor_header{};
    s.length_factor = 1.0;
    s.class_index = CLASS_ELECTRIC;
    s.coordinate_letters[0] = 'x';
    s.coordinate_letters[1] = 'y';
    s.coordinate_letters[2] = 0;
    s.descriptor_path.clear();
    s.model_path.clear();
    s.data_path.clear();
    s.library_path.clear();
    s.results_path.clear();
    for (auto &q : s.quantities) q = quantity_record{};
    for (auto &l : s.labels) l = display_type_label{"", "", "", "", "", "", ""};
    for (int t = 0; t < MAX_DISPLAY_TYPES; t++) s.global_minimum[t] = s.global_maximum[t] = 0;
    s.display_type_count = DISPLAY_TYPE_COUNT;
    for (float &w : s.model_window) w = 0;
    s.material_count = 0;
    // Zero would read as a real index, so -1 marks the buffers released above as holding nothing.
    s.paged_block = -1;
    s.paged_edge = -1;
    s.boundary_block = -1;
    s.pick_tolerance = s.snap_tolerance = s.model_width = 0;
    forget_block_material();
    s.layers = 0;
    s.display_type = 0;
    for (auto &slot : s.scales) slot = scale_slot{0, 1, 0};
    s.scale_index = 0;
    // The base is half the step, so these defaults put the levels at 0.5, 1.5, 2.5 and so on.
    for (auto &slot : s.equilines) slot = equiline_slot{0.5, 1, 1};
    s.equiline_index = 0;
    for (auto &slot : s.grids) slot = grid_slot{0, 0, 1, 1, 1};
    s.grid_index = 0;
    s.draw_all_edges_flag = 0;
    s.polyline_mode = 0;
    for (int c = 0; c < 4; c++) s.view_window[c] = s.zoom_window[c] = 0;
    s.saved_area_top = -1;
    s.main_choice = s.options_choice = s.view_choice = s.zoom_choice = 0;
    s.pick_point[0] = s.pick_point[1] = 0;
}
