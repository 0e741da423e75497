// Circular arcs in world coordinates: the arc routine of SHELL's model preview
// and of MODELER's drawing.
//
// An arc is given by its end points and its centre and runs counter-clockwise
// (world y upwards) from the start to the end; equal end points make a full
// circle. Radii small enough for the screen go to the platform's arc
// primitive; larger ones are drawn as a polyline of steps about a pixel's
// sagitta apart, so that an arc whose circle lies far beyond the screen still
// draws only the visible piece's worth of segments.
#pragma once

// Draws the arc from (x1, y1) to (x2, y2) counter-clockwise about (cx, cy) in
// the current view, in the drawing colour. Non-finite input draws nothing.
void draw_arc_world(double x1, double y1, double x2, double y2, double cx, double cy);
