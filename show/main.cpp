/*
 * Passes the command line to show_main and then exits with 0.
 */
#include "show/show_main.h"

int main(int argc, char **argv) {
    show_main(argc, argv);
}
