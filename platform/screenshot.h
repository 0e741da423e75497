// Screenshots: the screen as an indexed PNG file (through the palette current
// now, without the mouse pointer). Text mode gives a black 640 x 400 picture.
#pragma once

#include <string>

// Writes the file; false when it cannot be written (nothing is left behind).
bool screenshot_write_png(const std::string &path);
