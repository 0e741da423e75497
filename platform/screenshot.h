// Screenshots: the screen as an indexed PNG file (through the palette current
// now, without the mouse pointer). Text mode gives a black 640 x 400 picture.
#pragma once

#include <string>

// Writes the file through a temporary beside it, created exclusively and
// never through a link (path.tmp.XXXXXX), renamed over path when complete.
// False when it cannot be written: nothing is left behind, and *why (when
// given) says what failed and where ("the folder /w is not writable").
bool screenshot_write_png(const std::string &path, std::string *why = nullptr);
