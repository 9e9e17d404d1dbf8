// Where the monitor's windows lie: the geometry, checked and laid out.
#pragma once
#include <cstdint>

int layout_windows(int16_t default_geometry);

// True when the rows of ports 0 to port_count - 1 stack inside rows 1 to 22
// in order, each window with at least one text row and its status row below
// it, leaving at least row 22 to the combined window.
bool geometry_sound();
