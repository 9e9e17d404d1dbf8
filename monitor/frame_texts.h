// The fixed texts of the monitor's frame: the title row and the help lines.
#pragma once
#include <cstdint>

void draw_title();
void draw_help(int16_t page);
