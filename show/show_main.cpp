#include "show/show_main.h"

#include <cstdlib>

void show_main(int, char **) { std::exit(1); }
