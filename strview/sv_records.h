// STRVIEW's records beside SHOW's: the stress materials of the block labels,
// the displacements and strains of the loaded nodes, and the program's view
// settings (layers, thirteen display types, three grids).
//
// STRVIEW runs on SHOW's records (show/records.h) for everything that is the
// model and its mesh: vertices, edges, blocks, labels, the node buffer's
// positions and half-edge links, and the large store's chains and meshes in
// SHOW's layouts. What a stress node carries beyond a position lies in the
// parallel records here, indexed like SHOW's: one displacement per vertex, one
// strain triple per edge-use (the sector strains of the vertex it leaves), and
// one payload per entry of the node buffer. The payloads of the active edges
// and blocks lie in the large store too (sv_loaders.h).
//
// Strain triples are always εx, εy, εxy, εxy being the tensor shear strain
// (half of du/dy + dv/dx). "Bit n" of `layers` is a mask value (1, 2, 4...),
// while the record flags of SHOW's records name bit indices (bit 1 = 0x02).
#pragma once

#include <cstdint>
#include <vector>

#include "problem/heat_link.h"
#include "show/records.h"
#include "show/show_state.h"

// Limits of the arrays: vertices of 22 bytes, edges of 60 and blocks of 146
// each had to fit one 64 KB segment.
enum : int32_t {
    STRVIEW_MAX_VERTICES = 2978,
    STRVIEW_MAX_EDGES = 1092,
    STRVIEW_MAX_BLOCKS = 448,
};

// Display types, in point-record order.
enum : int16_t {
    SV_DISPLACEMENT = 0,
    SV_TRESCA = 1,
    SV_VON_MISES = 2,
    SV_MOHR_COULOMB = 3,
    SV_DRUCKER_PRAGER = 4,
    SV_SIGMA_1 = 5,
    SV_SIGMA_2 = 6,
    SV_SIGMA_Z = 7,
    SV_SIGMA_X = 8,
    SV_SIGMA_Y = 9,
    SV_TAU_XY = 10,
    SV_UX = 11,
    SV_UY = 12,
    SV_DISPLAY_TYPES = 13,
};

// Drawing layers (bits of show_state.layers in STRVIEW).
enum : int16_t {
    SV_LAYER_MAP = 1,
    SV_LAYER_BOUNDARY = 2,
    SV_LAYER_SHAPE = 4,
    SV_LAYER_VECTORS = 8,
    SV_LAYER_TENSORS = 16,
    SV_LAYER_MESH = 32,
};

// The stress data of one block label, zero where the label has no chunk.
struct sv_material {
    uint16_t flags;      // bit 0: an elastic chunk (50) was read: the block is active
    float elastic[7];    // E1, E2, E3, nu12, nu13, nu23, G12
    float thermal[5];    // alpha1, alpha2, alpha3, delta T, unused
    float allowable[2];  // tensile, compressive
};
constexpr uint16_t SV_MATERIAL_ELASTIC = 0x01;

// What a node carries beyond its position.
struct sv_payload {
    float u[2];        // ux, uy
    float strain[3];   // on the block's side
    float strain2[3];  // the other side's on a two-sided edge, else a copy
    float t;           // temperature of the linked heat problem (K), 0 without one
};

// The three grids of the picture (vectors, shape, tensors), each with two slots.
enum : int { SV_GRID_VECTOR = 0, SV_GRID_SHAPE = 1, SV_GRID_TENSOR = 2, SV_GRID_KINDS = 3 };

struct strview_record {
    mem_array<sv_material> materials;   // one per block label, as SHOW's
    mem_array<float> vertex_u;          // 2 per vertex
    mem_array<float> use_strain;        // 3 per edge-use
    mem_array<sv_payload> payload;      // parallel to show_state.nodes
    mem_array<int32_t> edge_payload;    // store position of each edge's payloads, -1
    mem_array<int32_t> block_payload;   // store position of each block's interior ones
    int16_t payload_block;              // block whose payloads are in the buffer, -1
    int16_t payload_boundary;           // block whose boundary payloads are, -1
    int16_t payload_edge;               // edge whose chain payloads are, -1
    int16_t plane_strain;               // descriptor flags bit 0
    int16_t axisymmetric;               // descriptor class 1
    char out_of_plane_screen[2];        // "z", or theta of the screen font
    char out_of_plane_plain[2];         // "z" or "t"
    grid_slot grids[SV_GRID_KINDS][2];  // the first slot of each kind current
    int16_t other_choice;               // the View menu's Other submenu
    int16_t deformed;                   // the outline routines draw deformed
    double deformation_scale;           // shape grid cell * K while deformed
    // The thermal link (sv_thermal.h): the settings name a heat problem;
    // per block, 1 when it is heat-linked; the heat problem's temperatures.
    int16_t thermal_linked;
    std::vector<uint8_t> heat_block;
    heat_link_temperatures heat;
};

extern strview_record &strview_state;

// Puts the record and show_state in their start state for STRVIEW.
void strview_state_reset();
