// The Scaling dialog: the range of the displayed quantity's colour scale,
// the equal-value step and the vector grid, in one value form.
#pragma once

// Runs the form for the layers on (the range alone with range_only, for the
// X-Y plot). Returns 1 when confirmed (the caller redraws), 0 for Cancel.
// Entries the setters refuse (a maximum not above the minimum, a step, cell
// or factor not above 0) leave their settings as they were.
int scaling_dialog(int range_only);
