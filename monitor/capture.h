// Capture files: one per port and the merged capture with its tag file.
#pragma once
#include <cstddef>
#include <cstdio>

extern std::FILE* tag_fp;
extern char tag_name[4096];

// PgDn (k = the selected port) and Alt-PgDn (k = 4): closes an open capture,
// or opens the name form whose commit opens it. Does nothing while a capture
// name form is open or armed.
void toggle_capture(int k);
// Opens the capture of record k under its capture_name (".TXT" appended
// when the name holds no "."); the merged capture runs only when both its
// file and its tag file could be created.
void open_capture(int k);
// Opens record k's capture on path as it is (the merged capture's tag file
// named from it); 0 when it runs, 1 when it could not be opened or already ran.
int open_capture_path(int k, const char* path);
// 1 when record k's capture runs and a write to it has failed.
int capture_failed(int k);
// Closes record k's capture (for the merged one, the tag file too).
void close_capture(int k);
// Writes one received byte of port i to its capture and the merged capture.
void capture_byte(int i, int b);
// Closes what the exit sequence closes, in its order.
void close_captures_at_exit();
// Closes every open capture file and the tag file, whatever the port count.
void close_all_captures();

// The tag file's name for a merged capture name: its last three characters
// replaced by "MRG". A name of fewer than three characters gets ".MRG"
// appended instead. Returns false when the result would not fit room bytes
// or would name the capture file itself.
bool make_tag_name(const char* capture, char* out, size_t room);
