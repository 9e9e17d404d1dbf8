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
  // One pass, without measuring the text first: a counter's text is put
  // for every byte received.
  uint16_t* at = video_base + cell;
  for (; *text; ++text) *at++ = static_cast<uint16_t>(high | static_cast<unsigned char>(*text));
}

namespace {

// The width of a format that is one plain "%lu" or "%Nlu" conversion and
// nothing else (0 for "%lu"), or -1 for any other format. The byte counters
// are redrawn with such a format for every byte received, so they skip the
// general formatter.
int plain_unsigned_long_width(const char* format) {
  if (format[0] != '%') return -1;
  const char* p = format + 1;
  int width = 0;
  if (*p >= '1' && *p <= '9') {
    while (*p >= '0' && *p <= '9') {
      width = width * 10 + (*p - '0');
      if (width > 80) return -1;
      ++p;
    }
  }
  return p[0] == 'l' && p[1] == 'u' && p[2] == '\0' ? width : -1;
}

// value right-aligned in width, as "%*lu" prints it, into line (81 bytes:
// at most 80 characters, as the general path cuts them).
void format_unsigned_long(char* line, int width, unsigned long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  int pad = width > n ? width - n : 0;
  std::memset(line, ' ', static_cast<size_t>(pad));
  for (int i = 0; i < n; ++i) line[pad + i] = digits[n - 1 - i];
  line[pad + n] = '\0';
}

}  // namespace

void put_fmt(int16_t cell, uint16_t attr, const char* format, ...) {
  char line[81];
  va_list args;
  va_start(args, format);
  int width = plain_unsigned_long_width(format);
  if (width >= 0) format_unsigned_long(line, width, va_arg(args, unsigned long));
  else std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  put_text(cell, attr, line);
}

void cursor_to_cell(int16_t cell) { text_cursor(cell / 80 + 1, cell % 80 + 1); }
