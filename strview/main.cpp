/*
 * Hands the command line to strview_main, which never returns.
 */
#include "strview/strview_main.h"

int main(int argc, char **argv) {
    strview_main(argc, argv);
}
