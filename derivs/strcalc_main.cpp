// STRCALC.OVL: the strain calculator of the stress problems.
#include "derivs/calc_program.h"
#include "derivs/strcalc.h"

int main(int argc, char **argv) {
    calculator_main(argc, argv, strcalc_flavour);
}
