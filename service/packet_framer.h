// Cutting each port's bytes into packets for Wireshark: a port's packet
// ends when the port has been silent for its gap, after a span of unbroken
// data, or at the longest packet, whatever the other ports do; finished
// packets leave in the order of their first byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace hosted {

constexpr int FRAMED_PORTS = 4;
// A packet of unbroken data ends after this much time from its first byte.
constexpr uint64_t PACKET_SPAN_US = 100000;
// A packet that waits this many bytes of other ports' data for its end is
// ended: it bounds what waits to be written when times say nothing.
constexpr uint64_t PACKET_WAIT_BYTES = 256 * 1024;

struct FramedPacket {
  int port = 0;
  uint64_t time_us = 0;  // its first byte's time
  uint8_t event = 0;     // what the RTAC header says: data or a line event
  uint8_t lines = 0;     // the modem lines at its first byte (RTAC bits)
  std::string bytes;
};

class PacketFramer {
 public:
  using Sink = std::function<void(const FramedPacket&)>;
  explicit PacketFramer(Sink sink);

  // The silence that ends a packet of port (default 5 ms).
  void set_gap_us(int port, uint64_t gap_us);
  // A run of port's bytes that share one time.
  void add(int port, const uint8_t* data, size_t length, uint64_t time_us, uint8_t lines = 0);
  // A packet of its own, without bytes, for a line event (a break, a
  // framing or parity error) at time_us: the port's open packet ends first.
  void add_event(int port, uint8_t event, uint64_t time_us, uint8_t lines = 0);
  // Ends port's open packet.
  void end_packet(int port);
  // Ends the packets that are silent for their gap, or as old as the span,
  // at time now_us.
  void advance(uint64_t now_us);
  // The same for one port.
  void advance_port(int port, uint64_t now_us);
  // Ends every packet and hands all to the sink.
  void finish();
  // Bytes held in packets not yet handed on.
  size_t held_bytes() const { return held_; }

 private:
  struct Pending {
    uint64_t order = 0;  // bytes added before its first byte
    FramedPacket packet;
  };
  struct Open {
    bool on = false;
    uint64_t last_us = 0;
    Pending p;
  };
  void close(int port);
  void hand_on();
  // A packet's byte buffer, from those handed on before (their room kept).
  std::string spare();

  std::vector<std::string> spares_;
  Sink sink_;
  uint64_t gap_us_[FRAMED_PORTS];
  Open open_[FRAMED_PORTS];
  std::deque<Pending> closed_[FRAMED_PORTS];
  uint64_t order_ = 0;
  size_t held_ = 0;
};

}  // namespace hosted
