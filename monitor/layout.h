// The monitor's screen frame: window layout, title, status rows, legend, help line.
#pragma once
#include <cstdint>

int layout_windows(int16_t default_geometry);
void draw_title();
void draw_status();
void draw_help(int16_t page);
void highlight_selected(int16_t window);
void draw_modem_lines(int port);
void resize_windows();
