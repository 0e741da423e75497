/*
 * Steps round the triangles of the loaded block's half-edge mesh to collect corner values and to
 * keep visited marks, which reset_visited_marks must set up before mark_triangle and half_visited
 * are used on that block.
 */
#include "show/triangles.h"

#include <algorithm>

#include "show/quantities.h"
#include "show/show_state.h"

int16_t triangle_next(int16_t h) {
    return show_state.half_edges[twin_of(h)].next;
}

triangle_nodes triangle_node_values(int16_t h, int display_type) {
    show_record &s = show_state;
    // quantity_value is given no display type, so the wanted one stands in show_state during the
    // loop and the old one is put back after.
    int16_t saved = s.display_type;
    s.display_type = static_cast<int16_t>(display_type);
    triangle_nodes t;
    for (int k = 0; k < 3; k++) {
        int16_t n = s.half_edges[h].node;
        const view_node &node = s.nodes[n];
        t[k] = triangle_node{node.x, node.y, quantity_value(node.value, node.derivative), n};
        h = triangle_next(h);
    }
    s.display_type = saved;
    return t;
}

void sort_by_value(triangle_nodes &t) {
    std::stable_sort(t.begin(), t.end(), [](const triangle_node &a, const triangle_node &b) {
        return a.value < b.value;
    });
}

void reset_visited_marks(int16_t block) {
    const view_block &b = show_state.blocks[block];
    for (int32_t h = 0; h < 2 * b.mesh_edges; h++) show_state.half_edges[h].mark &= ~HALF_VISITED;
    // With 4 boundary nodes, half-edges 1, 3, 5 and 7 start out visited.
    for (int32_t k = 0; k < b.boundary_nodes; k++)
        show_state.half_edges[2 * k + 1].mark |= HALF_VISITED;
}

void mark_triangle(int16_t h) {
    for (int k = 0; k < 3; k++) {
        show_state.half_edges[h].mark |= HALF_VISITED;
        h = triangle_next(h);
    }
}

bool half_visited(int16_t h) {
    return show_state.half_edges[h].mark & HALF_VISITED;
}
