// The events stream's byte lines: runs of bytes of each port, each turned
// into one JSON line ({"port":"COM1","time":...,"bytes":"hex"}, with the
// direction for a tap's ports) in the order their first bytes came. Used by
// every output that carries the events (the events socket, the broker).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace hosted {

class EventRuns {
 public:
  static constexpr int PORTS = 4;
  // Byte b of port (0 to 3), whose UART is at addr (0: unknown).
  // arrival_us: when the byte entered the process (clock_us clock; 0:
  // unknown, the run then takes the time it is told).
  void add(int port, int b, uint16_t addr, uint64_t arrival_us = 0);
  bool empty() const { return waiting_ == 0; }
  // Hands each waiting run to out as one JSON line ending in "\n", oldest
  // first, and forgets them.
  void emit(const std::function<void(const std::string&)>& out);

 private:
  struct Run {
    uint64_t time_us = 0;
    std::string hex;
    uint64_t order = 0;               // the first byte's place among all runs
    const char* direction = nullptr;  // which way a tap's bytes went; null for other lines
  };
  Run runs_[PORTS];
  uint64_t next_order_ = 0;
  int waiting_ = 0;
};

}  // namespace hosted
