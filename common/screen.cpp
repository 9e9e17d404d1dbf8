// The screen cell writer. It keeps no state between calls, so interrupt
// service routines may write cells while the foreground does too.
#include "common/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console.h"

uint16_t* video_base = nullptr;

void select_screen_buffer(int adapter) {
  bool colour = adapter == ADAPTER_EGA || adapter == ADAPTER_VGA || adapter == ADAPTER_SVGA;
  video_base = video_memory(colour ? 0xB800 : 0xB000);
}

void clear_rows(int16_t first, int16_t end) {
  for (int cell = first * 80; cell < end * 80; ++cell) video_base[cell] = BLANK_CELL;
}

void put_text(int16_t cell, uint16_t attr, const char* text) {
  uint16_t high = static_cast<uint16_t>((attr & 0xFF) << 8);
  size_t length = std::strlen(text);
  for (size_t i = 0; i < length; ++i)
    video_base[cell + i] = static_cast<uint16_t>(high | static_cast<unsigned char>(text[i]));
}

void put_fmt(int16_t cell, uint16_t attr, const char* format, ...) {
  char line[81];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  put_text(cell, attr, line);
}

void cursor_to_cell(int16_t cell) { text_cursor(cell / 80 + 1, cell % 80 + 1); }
