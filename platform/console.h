// The PC text console: video state, the text screen buffer, the cursor and the keyboard.
#pragma once
#include <cstdint>

// Video adapter class codes reported by the video-state query.
enum : int {
  ADAPTER_MDA = 0x0001,
  ADAPTER_CGA = 0x0002,
  ADAPTER_EGA = 0x0004,
  ADAPTER_MCGA = 0x0010,
  ADAPTER_VGA = 0x0008,
  ADAPTER_SVGA = 0x0088,
};

struct VideoState {
  int mode;     // current video mode; 0 to 3 and 7 are text modes
  int adapter;  // adapter class code
};

VideoState video_state();

// The text screen buffer at offset 0 of a segment (0xB800 colour, 0xB000
// monochrome): 2000 cells of 16 bits, character low, attribute high.
uint16_t* video_memory(uint16_t segment);

// Places the blinking text cursor; row 1 to 25, column 1 to 80.
void text_cursor(int row, int column);

// True while at least one key byte is waiting. Never waits.
int key_waiting();
// One key byte without echo, waiting for it. An extended key gives 0 first
// and its scan code on the next read. No break processing: Ctrl-C gives 0x03.
int read_key();
