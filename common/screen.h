// The screen cell writer: cells of the text screen buffer and the cursor.
#pragma once
#include <cstdint>

// The text screen buffer in use, chosen once at start-up.
extern uint16_t* video_base;

enum : uint16_t { BLANK_CELL = 0x0720 };

// Chooses the colour or monochrome buffer from the adapter code.
void select_screen_buffer(int adapter);

// Blanks every cell of rows first to end - 1.
void clear_rows(int16_t first, int16_t end);
// Writes a text from a cell on, one attribute for every character.
void put_text(int16_t cell, uint16_t attr, const char* text);
// Formats into one screen row's worth of text, then writes it like put_text.
void put_fmt(int16_t cell, uint16_t attr, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Places the hardware cursor on a cell.
void cursor_to_cell(int16_t cell);
