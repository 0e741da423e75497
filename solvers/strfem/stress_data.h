// The stress solver's picture of its labels' data, the flags they give the
// model's blocks, edges and vertices, the supports, and the checks that refuse
// problems it cannot solve.
//
// STRFEM runs the solver frame with its own label data records (elastic
// moduli, thermal expansion and body force of blocks; displacement laws,
// surface force and pressure of edges; fixed components, forces and springs of
// vertices) and its own meaning of the model records' flags (below). Each
// component of the displacement pair is prescribed on its own: a vertex or an
// edge may fix x only, y only, or both. The order of the steps in the frame is
// read_physical_data, the thermal link (thermal_link.h), resolve_label_flags,
// check_mesh_and_conditions, check_dirichlet_conflicts and
// check_enough_conditions.
//
// This module owns the data records, the readers, the flags, the prescribed
// pairs of the vertices and the checks. The nodes' temperatures are
// thermal_link.h's; the element formulas stress_element.h's.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/stream.h"
#include "solvers/common/physical_data.h"
#include "solvers/common/solver_model.h"
#include "solvers/strfem/stress_element.h"

// Flags of the data records.
enum : uint8_t {
    SBD_MODULI = 0x01,     // chunk 50: Ex, Ey, Ez, nu_xy, nu_xz, nu_yz, G_xy
    SBD_BODY = 0x02,       // chunk 70: body force
    SBD_EXPANSION = 0x08,  // chunk 60: alpha_x, alpha_y, alpha_z, dT, (unused)
    SBD_HEAT = 0x10,       // the linked heat problem gives this label a material
};
enum : uint8_t {
    SED_LOAD = 0x02,   // chunk 160 (surface force) or 170 (pressure)
    SED_LAW_X = 0x04,  // chunk 150: u_x = c0 + c1 x + c2 y
    SED_LAW_Y = 0x08,  // chunk 151: u_y = c0 + c1 x + c2 y
};
enum : uint8_t {
    SVD_FORCE = 0x02,    // chunk 230: F_x, F_y
    SVD_SPRING = 0x04,   // chunk 240 or 241: elastic support
    SVD_FIXED_X = 0x08,  // chunk 220
    SVD_FIXED_Y = 0x10,  // chunk 221
};

struct stress_block_data {
    uint8_t flags;       // SBD_*
    float moduli[7];     // Ex, Ey, Ez, nu_xy, nu_xz, nu_yz, G_xy (N/m2)
    float expansion[5];  // alpha_x, alpha_y, alpha_z (1/K), dT (K), a fifth float not used
    float body[6];       // (f0_x, f0_y), (fx_x, fx_y), (fy_x, fy_y): N/m3 at (x, y)
};
struct stress_edge_data {
    uint8_t flags;   // SED_*
    float law_x[3];  // c0, c1, c2 (m, and m per m)
    float law_y[3];
    float surface[2];   // f_x, f_y (N/m2); 0 without chunk 160
    float pressure[3];  // P0, Px, Py (N/m2, N/m3); 0 without chunk 170
};
struct stress_vertex_data {
    uint8_t flags;           // SVD_*
    float fixed_x, fixed_y;  // m
    float force[2];          // F_x, F_y (N per metre of thickness; per radian in axisymmetry)
    float spring_x[2];       // k (N/m per m), U0 (m); 0 without the chunk
    float spring_y[2];
};

// Flags of the model records after resolution (their meanings in STRFEM).
enum : uint8_t {
    SB_PRESENT = 0x01,  // its label has elastic moduli
    SB_BODY = 0x02,     // body force
    SB_THERMAL = 0x08,  // thermal load (with a thermal link: only when heat-linked)
    SB_HEAT = 0x10,     // its temperatures come from the linked heat problem
};
enum : uint8_t {
    SE_PRESENT = 0x01,  // a block beside it is present
    SE_SUPPORT = 0x02,  // support edge; after set_edge_support: both components prescribed
    SE_LOAD = 0x04,     // surface force or pressure
    SE_ONLY_X = 0x08,   // only the x law
    SE_ONLY_Y = 0x10,   // only the y law
    SE_HEAT = 0x20,     // a block beside it is heat-linked
};
enum : uint8_t {
    SV_PRESENT = 0x01,  // an edge at it is present
    SV_SUPPORT = 0x02,  // support; after check_stress_conflicts: both components prescribed
    SV_FORCE = 0x04,    // point force
    SV_SPRING = 0x08,   // elastic support
    SV_ONLY_X = 0x10,   // only x prescribed
    SV_ONLY_Y = 0x20,   // only y prescribed
    SV_HEAT = 0x40,     // an edge at it is heat-linked
};

// A free component of a prescribed pair.
constexpr double STRESS_FREE = FLT_MAX;

// STRFEM's data of one run (one per program).
struct stress_data {
    solver_table<stress_block_data> blocks;
    solver_table<stress_edge_data> edges;
    solver_table<stress_vertex_data> vertices;
    std::vector<pair2> vertex_prescribed;  // per model vertex; STRESS_FREE for a free component
    std::vector<std::string> block_names;  // label name of each block data record, for messages
                                           //   after the label table is freed
    stress_form form = STRESS_PLANE_STRESS;
};

stress_data *stress_data_current();

// The form of s's problem: class 1 axisymmetric, else plane strain when the
// descriptor's plane-strain bit is set, else plane stress.
stress_form stress_form_of(const solver_problem &p);

// The readers of the three kinds of records (tags 50, 60, 70 / 150, 151, 160,
// 170 / 220, 221, 230, 240, 241); unknown tags are skipped.
extern const label_data_readers stress_data_readers;

// STRFEM's steps of the frame (see the module's introduction).
void stress_read_physical_data(solver_state *s);
void stress_resolve_label_flags(solver_state *s);
// Also refuses what the formulas cannot take while the label names are
// known: "The block labelled '%s' has invalid material properties" for
// moduli that are not positive, Poisson's ratios that give no stable
// material, or expansion and body force that are not finite.
void stress_check_mesh_and_conditions(solver_state *s);
void stress_check_dirichlet_conflicts(solver_state *s);
// The present model must be held against every rigid motion of its parts:
// in axisymmetric problems the axial translation, in plane problems both
// translations and the rotation (the restrained components, taken at their
// vertices, must not all be those a rotation about one point leaves
// unmoved). Parts are blocks joined through shared edges; a vertex that
// parts share passes on a translation but no turn, so a part hinged at one
// vertex needs a restraint of its own against turning about it. Else "Not
// enough boundary conditions". A spring restrains the components whose
// stiffness is positive.
void stress_check_enough_conditions(solver_state *s);

// The prescribed pair of edge data index at (x, y): each law's value, or
// STRESS_FREE for a component without a law. Computed in double.
pair2 stress_edge_dirichlet_value(const stress_data *d, double x, double y, int32_t index);

// The component flags of support edge e after its laws: SE_SUPPORT kept when
// both laws are given, else SE_ONLY_X or SE_ONLY_Y.
void set_edge_support_flags(solver_state *s, int32_t e);

// The constants of a block's data for the material formulas; the expansion
// coefficients only when expansion is set (else 0).
stress_constants stress_constants_of(const stress_block_data &d, bool expansion);

// The label name of a data index of a kind (0 block, 1 edge, 2 vertex), while
// the label table is there; "" otherwise.
const char *stress_label_name(const solver_state *s, int kind, int32_t index);
