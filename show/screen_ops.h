// The picture's drawing operations on the screen: world lines, exclusive-or
// lines, polygon fills (the scan fill for more than five corners) and point
// markers through the library's world drawing in the current view.
#pragma once

// Installs them as the picture operations (draw_ops.h).
void install_screen_picture_ops();
