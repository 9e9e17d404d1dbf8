// The monitor's live pcapng stream, to a file, a FIFO or standard output.
// A FIFO is opened when a reader comes (never waiting for one), and each
// reader gets the header blocks first. A reader that goes away or stops
// reading never holds the monitor up: packets it cannot take whole are
// dropped, counted, and said once.
#pragma once
#include <cstdint>
#include <string>

#include "files/pcapng_blocks.h"

namespace hosted {

// Packets waiting for a slow reader beyond this are dropped.
constexpr size_t LIVE_WAITING_LIMIT = 256u << 10;

struct LiveOptions {
  std::string path;       // a file, a FIFO, or "-"
  PcapLink link = PcapLink::user;
  uint64_t frame_gap_us = 0;  // 0: 3.5 characters at the port's rate
};

// Opens the stream (a regular file is created or emptied; a FIFO is only
// checked). False with a reason when the path cannot be used.
bool live_stream_open(const LiveOptions& options, std::string& error);
// Ends the open packets, writes them out and closes the stream.
void live_stream_close();

struct LiveCounters {
  uint64_t packets = 0;  // written whole
  uint64_t dropped = 0;  // dropped for a reader that did not take them
  uint64_t readers = 0;  // readers that got the header blocks
};
LiveCounters live_stream_counters();

// The silence that ends a packet at rate with bits per character:
// 3.5 characters, at least 1 ms.
uint64_t frame_gap_for(uint32_t rate, unsigned bits_per_character);

}  // namespace hosted
