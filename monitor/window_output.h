// Received text written into a window: wrapping at column 79, scrolling.
#pragma once
#include <cstdint>

void window_put_char(int window, uint16_t attr, char ch);
void window_put_text(int window, uint16_t attr, const char* text);
// Blanks the text rows of a window and puts its cursor at the top left.
void window_clear(int window);
