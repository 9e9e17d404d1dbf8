// Opening a capture with its tag file and time file for the line store. The
// two files are paired in chunks of 125 bytes from their start: the tag file
// colours each byte by the port that received it up to the first chunk whose
// length differs from the capture's chunk, which "Merge File Error" reports.
// Both lengths are known when the files are opened, so that chunk is found
// from them at once.
#pragma once
#include <cstdint>
#include <cstdio>

#include "viewer/line_store.h"

namespace viewer {

// Opens the capture file and its tag file and indexes the first lines; the
// store then shows line 1 on row 1. 1 when the index or a read buffer could
// not be had (the store is then empty) or the capture could not be opened
// (one empty line; reason says why); 0 otherwise.
int16_t begin_capture(LineStore* store, const char* name, char* reason, int reason_size);

// begin_capture, then the whole index; the result of begin_capture.
int16_t load_capture(LineStore* store, const char* name);

// Takes in what was appended to the capture, its tag file and its time file
// since they were last looked at; true when anything new arrived.
bool take_appended(LineStore* store);

}  // namespace viewer
