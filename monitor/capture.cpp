// Placeholder until the capture files land.
#include "monitor/capture.h"

std::FILE* tag_fp = nullptr;
char tag_name[50];

void toggle_capture(int) {}
void open_capture(int) {}
void capture_byte(int, int) {}
void close_captures_at_exit() {}
