// The live stream: bytes framed per port by their arrival times, the
// packets encoded as pcapng blocks and written without ever waiting for the
// reader. A block is written whole or not at all: what a reader could not
// take of one stays waiting (up to LIVE_WAITING_LIMIT), and packets that do
// not fit beside it are dropped.
#include "service/live_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstring>
#include <memory>

#include "pc/machine.h"
#include "pc/uart.h"
#include "pc/uart_board.h"
#include "platform/live_stream.h"
#include "platform/process.h"
#include "platform/time_stamps.h"
#include "platform/unattended.h"
#include "service/packet_framer.h"

namespace hosted {
namespace {

// How often a FIFO without a reader is tried again.
constexpr uint64_t READER_LOOK_US = 100000;
// How long the end waits for a FIFO's reader to take what waits for it.
constexpr long CLOSE_WAIT_MS = 1000;

enum class Target { file, fifo, standard_output };

struct Live {
  bool on = false;
  LiveOptions options;
  Target target = Target::file;
  int fd = -1;
  bool started = false;      // the ports are set: the header blocks can say how
  bool headers_sent = false; // this reader has had them
  std::string waiting;       // blocks not yet taken by the reader
  size_t waiting_at = 0;
  uint64_t look_due_us = 0;
  bool said_drop = false;
  LiveCounters counters;
  std::unique_ptr<PacketFramer> framer;
  // When the monitor last took a byte of each port (clock_us clock), and
  // that port's gap: bytes that came off the line in one read reach the
  // monitor at the UART's pace, so a port is silent only once both its
  // arrivals and the monitor's takings have paused for the gap.
  uint64_t taken_us[FRAMED_PORTS] = {};
  uint64_t gap_us[FRAMED_PORTS] = {1000, 1000, 1000, 1000};
  // The calendar less the machine's clock, as of the latest pass: a byte's
  // calendar time without reading two clocks for every byte.
  int64_t calendar_offset_us = 0;
  bool offset_known = false;
  // The receive errors of each port's UART already told as events.
  uint32_t breaks[FRAMED_PORTS] = {}, framing[FRAMED_PORTS] = {}, parity[FRAMED_PORTS] = {};
};

Live& live() {
  static Live* l = new Live;
  return *l;
}

std::string error_words(int e) { return std::strerror(e); }

void say(const std::string& text) {
  std::string line = "pcapng stream " + live().options.path + ": " + text;
  log_line(line.c_str());
}

unsigned bits_per_character(uint8_t lcr) {
  return 1 + 5 + (lcr & 0x03) + ((lcr & 0x08) ? 1 : 0) + ((lcr & 0x04) ? 2 : 1);
}

uint32_t rate_of(const UartState& s) {
  if (s.fast_rate) return s.fast_rate;
  return s.divisor ? 115200u / s.divisor : 0;
}

std::string format_of(uint8_t lcr) {
  static const char parity[] = {'N', 'O', 'N', 'E', 'N', 'M', 'N', 'S'};
  std::string f = std::to_string(5 + (lcr & 0x03));
  f += (lcr & 0x08) ? parity[(lcr >> 3) & 0x07] : 'N';
  f += (lcr & 0x04) ? '2' : '1';
  return f;
}

uint8_t rtac_lines(const UartState& s) {
  uint8_t l = 0;
  if (s.msr & MSR_CTS) l |= RTAC_CTS;
  if (s.msr & MSR_DCD) l |= RTAC_DCD;
  if (s.msr & MSR_DSR) l |= RTAC_DSR;
  if (s.msr & MSR_RI) l |= RTAC_RING;
  if (s.mcr & MCR_RTS) l |= RTAC_RTS;
  if (s.mcr & MCR_DTR) l |= RTAC_DTR;
  return l;
}

size_t port_total() { return uart_count() < FRAMED_PORTS ? uart_count() : FRAMED_PORTS; }

void drop_reader(const std::string& why) {
  Live& l = live();
  if (l.fd >= 0 && l.target != Target::standard_output) ::close(l.fd);
  l.fd = -1;
  l.waiting.clear();
  l.waiting_at = 0;
  l.headers_sent = false;
  if (l.target == Target::fifo) {
    say("the reader went away (" + why + "); waiting for the next");
    l.look_due_us = 0;
  } else {
    say("cannot be written (" + why + "); the stream ends");
    l.on = false;
  }
}

// Writes what waits, as far as the reader takes it now.
void write_waiting() {
  Live& l = live();
  while (l.fd >= 0 && l.waiting_at < l.waiting.size()) {
    ssize_t n = ::write(l.fd, l.waiting.data() + l.waiting_at, l.waiting.size() - l.waiting_at);
    if (n > 0) {
      l.waiting_at += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    drop_reader(n < 0 ? error_words(errno) : "nothing written");
    return;
  }
  if (l.waiting_at == l.waiting.size()) {
    l.waiting.clear();
    l.waiting_at = 0;
  }
}

void send_headers() {
  Live& l = live();
  std::string blocks;
  put_section_header(blocks);
  for (size_t i = 0; i < port_total(); ++i) {
    Uart* u = uart_number(i);
    std::string description = u->backend().name();
    if (uint32_t rate = rate_of(u->state())) description += ", " + std::to_string(rate) + " " + format_of(u->state().lcr);
    put_interface(blocks, l.options.link, "COM" + std::to_string(i + 1), description);
  }
  l.waiting.insert(0, blocks);
  l.headers_sent = true;
  ++l.counters.readers;
  write_waiting();
}

void hand_packet(const FramedPacket& p) {
  Live& l = live();
  if (l.fd < 0 || !l.headers_sent || static_cast<size_t>(p.port) >= port_total()) return;
  // The user link type carries bytes only: an event has ended the port's
  // packet, and is not written itself.
  if (p.event != RTAC_DATA_RX && l.options.link != PcapLink::rtac) return;
  size_t need = packet_block_bytes(l.options.link, p.bytes.size());
  if (l.waiting.size() - l.waiting_at + need > LIVE_WAITING_LIMIT) {
    ++l.counters.dropped;
    if (!l.said_drop) {
      l.said_drop = true;
      say("the reader does not keep up: packets are dropped (counted at the end)");
    }
    return;
  }
  put_packet(l.waiting, l.options.link, static_cast<uint32_t>(p.port), p.time_us,
             reinterpret_cast<const uint8_t*>(p.bytes.data()), p.bytes.size(), p.event, p.lines);
  ++l.counters.packets;
  write_waiting();
}

// One event packet for every break, framing and parity error the UART of
// port counted since the last look, at time_us.
void tell_line_events(int port, const UartState& s, uint64_t time_us) {
  Live& l = live();
  const struct {
    uint32_t now;
    uint32_t* told;
    uint8_t event;
  } kinds[] = {{s.breaks, &l.breaks[port], RTAC_BREAK},
               {s.framing_errors, &l.framing[port], RTAC_FRAMING_ERROR},
               {s.parity_errors, &l.parity[port], RTAC_PARITY_ERROR}};
  for (const auto& k : kinds)
    for (; *k.told != k.now; ++*k.told) l.framer->add_event(port, k.event, time_us, rtac_lines(s));
}

void look_for_reader() {
  Live& l = live();
  uint64_t now = now_us();
  if (now < l.look_due_us) return;
  l.look_due_us = now + READER_LOOK_US;
  int fd = ::open(l.options.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;  // no reader yet (ENXIO), or the FIFO is gone for now
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    ::close(fd);
    return;
  }
  l.fd = fd;
  send_headers();
}

void start() {
  Live& l = live();
  l.started = true;
  // Only what comes from now on is told.
  for (size_t i = 0; i < port_total(); ++i) {
    const UartState& s = uart_number(i)->state();
    l.breaks[i] = s.breaks;
    l.framing[i] = s.framing_errors;
    l.parity[i] = s.parity_errors;
  }
  // Lines are read as bytes arrive, so that packet times are arrival times.
  for (size_t i = 0; i < port_total(); ++i) rx_times_wanted(uart_number(i)->base(), true);
  if (l.fd >= 0 && !l.headers_sent) send_headers();
}

}  // namespace

uint64_t frame_gap_for(uint32_t rate, unsigned bits_per_character) {
  if (rate == 0) return 1000;
  uint64_t gap = (uint64_t{bits_per_character} * 3500000u + rate - 1) / rate;
  return gap < 1000 ? 1000 : gap;
}

bool live_stream_open(const LiveOptions& options, std::string& error) {
  Live& l = live();
  l = Live{};
  l.options = options;
  if (options.path == "-") {
    l.target = Target::standard_output;
    l.fd = STDOUT_FILENO;
  } else {
    struct stat st;
    if (::stat(options.path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      l.target = Target::fifo;
    } else {
      l.fd = ::open(options.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (l.fd < 0) {
        error = options.path + ": cannot be written: " + error_words(errno);
        return false;
      }
      if (::fstat(l.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(l.fd);
        l.fd = -1;
        error = options.path + ": neither a regular file nor a FIFO";
        return false;
      }
    }
  }
  l.framer = std::make_unique<PacketFramer>(hand_packet);
  l.on = true;
  return true;
}

void live_stream_close() {
  Live& l = live();
  if (!l.framer) return;
  if (l.on) {
    l.framer->finish();
    // At the end a file or standard output takes all; a FIFO's reader is
    // given a moment to take what waits, so that its stream ends whole.
    if (l.fd >= 0 && l.target != Target::fifo) {
      int flags = ::fcntl(l.fd, F_GETFL);
      if (flags >= 0) ::fcntl(l.fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    write_waiting();
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (l.fd >= 0 && !l.waiting.empty()) {
      struct timespec t;
      ::clock_gettime(CLOCK_MONOTONIC, &t);
      long spent_ms = (t.tv_sec - start.tv_sec) * 1000 + (t.tv_nsec - start.tv_nsec) / 1000000;
      if (spent_ms >= CLOSE_WAIT_MS) break;
      pollfd p{l.fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(CLOSE_WAIT_MS - spent_ms)) <= 0) break;
      write_waiting();
    }
    if (l.counters.dropped)
      say(std::to_string(l.counters.dropped) + " packets dropped for a reader that did not keep up");
  }
  if (l.fd >= 0 && l.target != Target::standard_output) ::close(l.fd);
  l.fd = -1;
  l.on = false;
  l.framer.reset();
}

LiveCounters live_stream_counters() { return live().counters; }

}  // namespace hosted

int live_stream_on() { return hosted::live().on ? 1 : 0; }

void live_stream_byte(int port, uint16_t addr, int b, uint64_t arrival_us) {
  using namespace hosted;
  Live& l = live();
  if (!l.on || port < 0 || port >= FRAMED_PORTS) return;
  if (!l.started) start();
  uint64_t now = clock_us();
  l.taken_us[port] = now;
  if (!l.offset_known) {
    l.calendar_offset_us = static_cast<int64_t>(calendar_us(now) - now);
    l.offset_known = true;
  }
  uint8_t lines = 0;
  if (Uart* u = uart_at(addr)) {
    const UartState& s = u->state();
    l.gap_us[port] = l.options.frame_gap_us ? l.options.frame_gap_us
                                            : frame_gap_for(rate_of(s), bits_per_character(s.lcr));
    l.framer->set_gap_us(port, l.gap_us[port]);
    lines = rtac_lines(s);
    // A byte with an error is told after the event: the event ends the
    // port's packet, the byte begins the next.
    if (static_cast<size_t>(port) < port_total() && uart_number(static_cast<size_t>(port)) == u)
      tell_line_events(port, s, arrival_us + static_cast<uint64_t>(l.calendar_offset_us));
  }
  uint8_t byte = static_cast<uint8_t>(b);
  l.framer->add(port, &byte, 1, arrival_us + static_cast<uint64_t>(l.calendar_offset_us), lines);
}

void live_stream_tick() {
  using namespace hosted;
  Live& l = live();
  if (!l.on) return;
  if (!l.started) start();
  if (l.target == Target::fifo && l.fd < 0) look_for_reader();
  uint64_t now = clock_us(), calendar_now = calendar_us(now);
  l.calendar_offset_us = static_cast<int64_t>(calendar_now - now);
  l.offset_known = true;
  for (size_t i = 0; i < port_total(); ++i) tell_line_events(static_cast<int>(i), uart_number(i)->state(), calendar_now);
  for (int port = 0; port < FRAMED_PORTS; ++port)
    if (now - l.taken_us[port] >= l.gap_us[port]) l.framer->advance_port(port, calendar_now);
  if (!l.waiting.empty()) write_waiting();
  // Wake the loop to end a packet on time, and to look for a reader.
  if (l.framer->held_bytes() || !l.waiting.empty()) wake_at_us(now_us() + 1000);
  else if (l.target == Target::fifo && l.fd < 0) wake_at_us(l.look_due_us);
}
