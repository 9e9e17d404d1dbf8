// Packets per port, handed on in the order of their first byte: a finished
// packet waits while another port's packet that began before it is open.
#include "service/packet_framer.h"

#include "files/pcapng_blocks.h"

namespace hosted {
namespace {

// Gathers each port's bytes into one open packet per port and passes finished ones to the sink.
// Closing a packet moves it to its port's queue, and every close or event then tries to empty the
// queues in order. That order rests on one running byte count shared by the ports, not on their
// times, which may disagree. Time moves only through the calls, so a silent port's packet stays
// open until someone advances, ends or finishes it.
constexpr uint64_t DEFAULT_GAP_US = 5000;

// b - a when b is later than a, else 0: times of different ports, and
// times read from files, need not rise.
uint64_t later_by(uint64_t a, uint64_t b) { return b > a ? b - a : 0; }

}  // namespace

PacketFramer::PacketFramer(Sink sink) : sink_(std::move(sink)) {
  for (uint64_t& g : gap_us_) g = DEFAULT_GAP_US;
}

void PacketFramer::set_gap_us(int port, uint64_t gap_us) {
  if (port >= 0 && port < FRAMED_PORTS) gap_us_[port] = gap_us;
}

void PacketFramer::add(int port, const uint8_t* data, size_t length, uint64_t time_us, uint8_t lines) {
  if (port < 0 || port >= FRAMED_PORTS) return;
  Open& o = open_[port];
  // The limits are tested before the new bytes go in, so bytes that come after the gap start a
  // packet of their own.
  if (o.on && (later_by(o.last_us, time_us) >= gap_us_[port] ||
               later_by(o.p.packet.time_us, time_us) >= PACKET_SPAN_US || order_ - o.p.order >= PACKET_WAIT_BYTES))
    close(port);
  while (length > 0) {
    if (!o.on) {
      o.on = true;
      // The count before this byte is the packet's place in the output, fixed now however late the
      // packet ends.
      o.p.order = order_;
      o.p.packet.port = port;
      o.p.packet.time_us = time_us;
      o.p.packet.event = RTAC_DATA_RX;
      o.p.packet.lines = lines;
      o.p.packet.bytes = spare();
    }
    // A long run is cut at PCAP_MAX_PACKET, and each piece takes the same time_us.
    size_t room = PCAP_MAX_PACKET - o.p.packet.bytes.size();
    size_t take = length < room ? length : room;
    o.p.packet.bytes.append(reinterpret_cast<const char*>(data), take);
    o.last_us = time_us;
    held_ += take;
    order_ += take;
    data += take;
    length -= take;
    if (o.p.packet.bytes.size() == PCAP_MAX_PACKET) close(port);
  }
}

void PacketFramer::add_event(int port, uint8_t event, uint64_t time_us, uint8_t lines) {
  if (port < 0 || port >= FRAMED_PORTS) return;
  close(port);
  Pending e;
  // An event adds no bytes, so the next packet to open can have the same order. hand_on holds back
  // only for a strictly smaller one, so the event need not wait for that packet.
  e.order = order_;
  e.packet.port = port;
  e.packet.time_us = time_us;
  e.packet.event = event;
  e.packet.lines = lines;
  closed_[port].push_back(std::move(e));
  hand_on();
}

void PacketFramer::end_packet(int port) {
  if (port < 0 || port >= FRAMED_PORTS) return;
  close(port);
}

void PacketFramer::advance(uint64_t now_us) {
  for (int port = 0; port < FRAMED_PORTS; ++port) advance_port(port, now_us);
}

void PacketFramer::advance_port(int port, uint64_t now_us) {
  if (port < 0 || port >= FRAMED_PORTS) return;
  const Open& o = open_[port];
  if (o.on && (later_by(o.last_us, now_us) >= gap_us_[port] ||
               later_by(o.p.packet.time_us, now_us) >= PACKET_SPAN_US || order_ - o.p.order >= PACKET_WAIT_BYTES))
    close(port);
}

void PacketFramer::finish() {
  for (int port = 0; port < FRAMED_PORTS; ++port) close(port);
}

void PacketFramer::close(int port) {
  Open& o = open_[port];
  if (!o.on) return;
  // Cleared before hand_on, which would otherwise still see this packet as open and hold back
  // those after it.
  o.on = false;
  closed_[port].push_back(std::move(o.p));
  o.p = Pending{};
  hand_on();
}

// If port 0 opens at order 0 and port 1 at order 10, port 1's packet waits even when it ends
// first. Once port 0 closes, both leave, 0 before 10.
void PacketFramer::hand_on() {
  for (;;) {
    int next = -1;
    for (int port = 0; port < FRAMED_PORTS; ++port)
      if (!closed_[port].empty() && (next < 0 || closed_[port].front().order < closed_[next].front().order))
        next = port;
    if (next < 0) return;
    uint64_t order = closed_[next].front().order;
    for (int port = 0; port < FRAMED_PORTS; ++port)
      if (open_[port].on && open_[port].p.order < order) return;
    Pending p = std::move(closed_[next].front());
    closed_[next].pop_front();
    held_ -= p.packet.bytes.size();
    sink_(p.packet);
    // The buffer is taken back once the sink returns, so the sink must copy any bytes it wants to
    // keep.
    if (spares_.size() < 2 * FRAMED_PORTS) spares_.push_back(std::move(p.packet.bytes));
  }
}

std::string PacketFramer::spare() {
  if (spares_.empty()) return {};
  std::string s = std::move(spares_.back());
  spares_.pop_back();
  s.clear();
  return s;
}

}  // namespace hosted
