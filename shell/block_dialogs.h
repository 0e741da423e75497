// The block label dialogs of electrostatics and magnetostatics problems.
//
// Each presents the physical data of one block label: the material (absolute
// permittivity, or reluctivity or a B-H curve, shown relative to the vacuum's
// by default), the volume source and, in magnetostatics, the coercive force
// of a magnet, and on OK replaces the label's chunks. A material may be
// absent ("None"): the label then keeps no chunks and its block is excluded.
//
// Chunks written, in this order, each in a new node:
//   electrostatics  0 (10: permittivity x, y, F/m)   material present
//                   20 (6: charge density, C/m^3)     and not 0
//   magnetostatics  0 (10: reluctivity x, y, m/H)     material present and linear
//                   0 | 0xC000 (B-H curve)            material present and nonlinear
//                   20 (6: current density, A/m^2)    and not 0
//                   40 (10: coercive force x, y, A/m) either not 0
#pragma once

#include "problem/datafile.h"

// Vacuum constants.
constexpr double EPSILON_0 = 8.854187817620399e-12;             // F/m
constexpr double INV_EPSILON_0 = 112940906675.81459;            // m/F
constexpr double MU_0 = 1.256637061435916e-06;                  // H/m
constexpr double INV_MU_0 = 795774.7154594775;                  // m/H
constexpr float DEFAULT_PERMITTIVITY = 8.854188215945413e-12f;  // float nearest eps0
constexpr float DEFAULT_RELUCTIVITY = 795774.6875f;             // float nearest 1/mu0

// The dialogs on the block label row of the store. Return 0 after OK (the
// label's chunks replaced; an absent material leaves none) and -1 after
// Cancel or Esc (nothing changed). OK sets s.changed when the stored data
// differs from what was read. Raises ERR_OUT_OF_MEMORY from writing chunks.
int edit_block_electrostatics(label_store &s, char *row);
int edit_block_magnetics(label_store &s, char *row);

// The block dialog of heat transfer problems (statics and dynamics): the
// conductivity (constant or a curve of temperature, tag 0), the volume heat
// source (constant or a curve, tag 20) and the specific heat per unit volume
// (tag 30, not 0; required with a material in heat transfer dynamics).
// Values are shown as stored. Returns as the dialogs above.
int edit_block_heat(label_store &s, char *row);

// "You have made changes in lambda(T) or q(T) curves..." with Yes and No:
// 0 Yes, 1 No or Esc.
int confirm_discard_heat_curves();

// "You have made changes in B-H curve..." with Yes and No: 0 Yes, 1 No or Esc.
int confirm_discard_bh_changes();
