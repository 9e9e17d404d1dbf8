// Capture files: one per port and the merged capture with its tag file, each
// with its time file beside it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/companion_names.h"
#include "monitor/capture_stream.h"
#include "platform/dir_search.h"
#include "platform/output_files.h"

constexpr int MERGED_CAPTURE = 4;

// The open tag file of the merged capture (null while closed) and its name.
extern CaptureStream* tag_fp;
extern char tag_name[PATH_SIZE];

// PgDn (k = the selected port) and Alt-PgDn (k = 4): closes an open capture,
// or opens the name form whose commit opens it. Does nothing while a capture
// name form is open or armed. A capture that failed is forgotten (its marker
// goes) and the name form opens.
void toggle_capture(int k);
// The commit of the name form of record k: its capture_name (".TXT" appended
// when the name holds no ".") is opened. When one of the capture's files
// exists, nothing is opened: row 24 says so and 1 is returned, so the form
// stays open; a second commit of the same name empties the files and opens
// them. Returns 0 when the form may close.
int open_capture(int k);

// Opens capture k (0 to 3: that port's, 4: the merged one) on path, with
// its tag file (merged) and time file (unless time files are off) named
// after it. Only regular files, or names that do not exist yet, are taken;
// a file that another running capture writes is refused. An existing file
// is emptied when replace is true, refused with FILE_EXISTS otherwise (then
// capture_existing_name() names it). Returns FILE_OK when the capture runs;
// otherwise the capture stays closed and capture_problem(k) gives the reason.
FileProblem capture_start(int k, const char* path, bool replace);
// Closes capture k (files written out in full); nothing when it is not running.
void capture_stop(int k);

// Why capture k stopped on its own or was refused; FILE_OK when it did not.
FileProblem capture_problem(int k);
// Forgets why capture k stopped (its "!" marker goes at the next redraw).
void capture_forget_problem(int k);
// The file of the latest FILE_EXISTS refusal.
const char* capture_existing_name();
// The status row's text for a capture that failed or was refused, null for none.
const char* capture_problem_text(int k);

// When the byte just taken from port i entered the process (clock_us
// clock): the stamp the service routine kept beside it in the queue.
uint64_t byte_arrival_us(int i);
// Writes one received byte of port i to its capture and the merged capture,
// with the byte's arrival in their time files.
void capture_byte(int i, int b);
// At the end of each pass over the ports (idle: the pass moved nothing):
// writes out what waits, at least once a second while bytes come and as
// soon as a line has gone quiet.
void capture_pass(bool idle);

// Closes what the exit sequence closes, in its order.
void close_captures_at_exit();
// Closes every open capture file and the tag file, whatever the port count.
void close_all_captures();
// As the process dies: writes out what the captures hold and closes them in
// the exit order, with the system's own calls only.
void capture_last_words();
