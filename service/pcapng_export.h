// The viewer's export: a capture, its tag file and its time file written as
// one pcapng file for Wireshark, in one pass over the files.
#pragma once
#include <cstdio>
#include <string>

#include "files/pcapng_blocks.h"

namespace hosted {

// Writes out ("-": standard output) from capture. Returns 0, or 2 after a
// message on err for bad input or an output that cannot be written; a
// failed export leaves nothing under out's name. Notes (no time file) go to
// err too.
int export_pcapng(const std::string& out, const std::string& capture, PcapLink link, std::FILE* err);

}  // namespace hosted
