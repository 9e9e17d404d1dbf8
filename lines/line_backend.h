// What a UART's line side is wired to: a serial device, a pseudo-terminal, a
// TCP or RFC 2217 peer, another UART, a loopback plug, or a test script.
// A backend never blocks: it is polled by the machine with the other
// participants, and it pushes what arrives into the sink the UART gives it.
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lines/line_health.h"

namespace hosted {

// The character format and rate the driver programmed into the UART.
struct LineSettings {
  uint32_t rate = 0;      // 115200 / divisor, or the fast rate; 0 while the divisor is 0
  int data_bits = 8;      // 5 to 8
  char parity = 'N';      // 'N', 'O', 'E', 'M' (mark) or 'S' (space)
  int stop_bits = 1;      // 1 or 2 (1.5 for 5 data bits is shown as 2)
  bool break_on = false;  // line control bit 6
  bool rtscts = false;    // RTS/CTS flow control (modem control bit 5, auto-flow)
  bool operator==(const LineSettings&) const = default;
};

// The modem inputs of the UART as the backend drives them.
struct ModemInputs {
  bool cts = false, dsr = false, ri = false, cd = false;
  bool operator==(const ModemInputs&) const = default;
};

// Line conditions the backend can report with a received byte
// (line status register bits).
enum : uint8_t { LINE_OVERRUN = 0x02, LINE_PARITY = 0x04, LINE_FRAMING = 0x08, LINE_BREAK = 0x10 };

// The UART's side, called by its backend.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Bytes that came off the line, in order, onto the UART's wire queue.
  virtual void line_received(const uint8_t* bytes, size_t n) = 0;
  // The same for bytes that a thread of the backend's own took off the line
  // earlier, at arrived_ns on the machine's real clock: they count as
  // arrived then rather than when they are handed over.
  virtual void line_received_at(const uint8_t* bytes, size_t n, uint64_t arrived_ns) {
    (void)arrived_ns;
    line_received(bytes, n);
  }
  // A line condition that goes with the next byte received (or a break).
  virtual void line_condition(uint8_t lsr_bits) = 0;
  // The modem inputs changed (the UART reads them with modem_inputs()).
  virtual void line_modem_changed() = 0;
  // How many more bytes the UART's wire queue takes now. A backend reads no
  // more than this from its peer and leaves the rest with the peer (or the
  // kernel), so nothing is lost while the program does not read.
  // A backend waits on its input whenever this is above 0, so that what
  // arrives is read (and stamped) as soon as the kernel has it.
  virtual size_t line_room() const { return SIZE_MAX; }
  // The arrival time (the machine's clock, ns) the latest bytes handed over
  // were given; 0 when unknown.
  virtual uint64_t line_last_arrival_ns() const { return 0; }
  // True when the backend is served by a thread that waits on its
  // descriptors itself (a tap's relay): the backend then reads them there,
  // at once, rather than through the lines' reading thread.
  virtual bool line_served_by_own_thread() const { return false; }
  // True while the wire holds bytes of a run not yet taken: the UART's own
  // timed service comes before the wire runs dry, so what the reading
  // thread reads meanwhile (stamped as it is read) is taken then, without
  // waking the machine for it.
  virtual bool line_run_waiting() const { return false; }
};

class LineBackend {
 public:
  virtual ~LineBackend() = default;
  // Set once by the UART before the first call.
  void attach(LineSink* sink) { sink_ = sink; }

  // First attempt to bring the line up. A failure is kept for the report at
  // exit; the backend then keeps trying (every second) on its own.
  virtual void start() = 0;
  // Closes everything and removes what the backend published.
  virtual void stop() = 0;

  virtual void add_fds(std::vector<pollfd>& fds) = 0;
  virtual void service(const pollfd* fds, size_t n, uint64_t now_us) = 0;
  virtual uint64_t next_due_us() const = 0;

  // One byte handed to the line at the moment the UART starts sending it.
  virtual void transmit(uint8_t byte) = 0;
  virtual void apply_settings(const LineSettings& settings) = 0;
  // Tries settings on the line at once, for a driver that asks whether the
  // device runs a rate: empty when it does (or cannot tell yet, the line
  // being down or remote), else the device's reason for refusing it.
  virtual std::string settings_refusal(const LineSettings& settings) {
    (void)settings;
    return {};
  }
  virtual void set_modem_outputs(bool dtr, bool rts) = 0;
  virtual ModemInputs modem_inputs() const = 0;
  // Bytes handed over by transmit() and not yet written to the peer.
  virtual size_t output_pending() const { return 0; }
  // A line whose rate and format are set elsewhere than in the UART (a tap
  // runs at what its application set): those settings, so that the UART
  // paces what it hears as the line runs. False for a line that takes the
  // UART's settings. Which of the two a backend is stays fixed for its
  // whole life (the UART asks once); only its own settings may change.
  virtual bool own_settings(LineSettings& settings) const {
    (void)settings;
    return false;
  }

  // The wiring text it was made from ("pty:COM1", "/dev/ttyUSB0", ...).
  virtual std::string name() const = 0;
  // Problems worth telling the user after the terminal is restored (empty
  // when none): failures to open, with the reason.
  virtual std::string report() const = 0;
  // For a line heard from another monitor: that monitor's time
  // (SECONDS.MICROSECONDS) for the bytes that arrived here at arrival_us
  // (the machine's clock); empty when none is known.
  virtual std::string remote_time(uint64_t arrival_us) const {
    (void)arrival_us;
    return {};
  }
  // A short remark on a working line for its status row (a tap says it
  // only listens, or how much its copy lost); empty for none.
  virtual std::string note() const { return {}; }
  // What the line is doing now, told to the user while the program runs.
  const LineHealth& health() const { return health_; }

 protected:
  LineSink* sink_ = nullptr;
  LineHealth health_;
};

}  // namespace hosted
