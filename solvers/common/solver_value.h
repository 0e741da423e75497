// The value type of the solvers' computed numbers.
//
// The linear field solver is built twice from one set of sources: FIELDLIN
// computes and stores its values in floats, FIELDHP in doubles. A library or
// program of the solver framework is compiled with KARVO_SOLVER_DOUBLE set to 0
// or 1 (solvers/common/CMakeLists.txt makes one library of each kind), and
// everything it computes and keeps (diagonals, right-hand sides, couplings,
// iteration vectors, prescribed values) has the type `solver_value`. What is
// read from files keeps its float form; inner products are accumulated in
// double in both builds.
#pragma once

#ifndef KARVO_SOLVER_DOUBLE
#error "KARVO_SOLVER_DOUBLE must be 0 (float values) or 1 (double values)"
#endif

#if KARVO_SOLVER_DOUBLE
using solver_value = double;
#else
using solver_value = float;
#endif
