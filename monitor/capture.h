// Capture files: one per port and the merged capture with its tag file.
#pragma once
#include <cstdio>

extern std::FILE* tag_fp;
extern char tag_name[50];

void toggle_capture(int k);
void open_capture(int k);
// Writes one received byte of port i to its capture and the merged capture.
void capture_byte(int i, int b);
// Closes what the exit sequence closes, in its order.
void close_captures_at_exit();
