// POSTCALC.OVL: the derivative calculator of the field problems.
#include "derivs/calc_program.h"
#include "derivs/postcalc.h"

int main(int argc, char **argv) {
    calculator_main(argc, argv, postcalc_flavour);
}
