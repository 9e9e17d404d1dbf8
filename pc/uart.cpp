// The 8250/16450 register model and its line schedule.
#include "pc/uart.h"

#include <algorithm>

#include "lines/line_health.h"
#include "pc/uart_board.h"

namespace hosted {
namespace {

// The wire queue holds at most this much; a backend leaves the rest unread.
constexpr size_t WIRE_LIMIT = 65536;
// Line settings and modem outputs are handed to the backend once the driver
// has left them alone this long, so a sequence of register writes reaches a
// real device as one change.
constexpr uint64_t APPLY_SETTLE_US = 1000;

uint64_t now_ns() { return io_time_us() * 1000; }

}  // namespace

uint64_t frame_time_ns(const LineSettings& s) {
  int half_bits = 2 * (1 + s.data_bits + (s.parity != 'N' ? 1 : 0)) + (s.stop_bits == 2 ? (s.data_bits == 5 ? 3 : 4) : 2);
  uint64_t rate = s.rate ? s.rate : 1;
  return static_cast<uint64_t>(half_bits) * 1'000'000'000ull / (2 * rate);
}

uint64_t coalesce_us(uint64_t t_ns) { return coalesce_us(t_ns, 1000); }

uint64_t coalesce_us(uint64_t t_ns, uint64_t grid_us) { return round_up_to((t_ns + 999) / 1000, grid_us); }

Uart::Uart(uint16_t base, int irq, std::unique_ptr<LineBackend> backend, unsigned irq_source)
    : base_(base), irq_(irq), irq_source_(irq_source), backend_(std::move(backend)) {
  backend_->attach(this);
  LineSettings own;
  backend_has_own_ = backend_->own_settings(own);
  refresh_modem_status();
  s_.msr &= 0xF0;  // no deltas at power-on
  mark_line_changed();
}

Uart::~Uart() {
  if (s_.irq_out) set_irq_line(irq_, false, irq_source_);
}

// ---- timing ----

// The character time and the burst figures change only when the line's
// settings do: worked out again then.
const Uart::Timing& Uart::retime() const {
  Timing& t = timing_;
  LineSettings own;
  bool has_own = backend_->own_settings(own);
  uint8_t framing = s_.lcr & 0x0F;  // data bits, stop bits, parity enable
  bool same = t.known && t.has_own == has_own &&
              (has_own ? t.own == own : t.lcr == framing && t.divisor == s_.divisor && t.fast_rate == s_.fast_rate);
  if (same) return t;
  t.known = true;
  t.has_own = has_own;
  t.own = own;
  t.lcr = framing;
  t.divisor = s_.divisor;
  t.fast_rate = s_.fast_rate;
  t.char_ns = has_own ? frame_time_ns(own) : programmed_char_time_ns();
  // BURST_LIMIT characters at 115200 8N1 (86806 ns each) take as long as
  // this many at the line's own rate.
  uint64_t chars = uint64_t{BURST_LIMIT} * t.char_ns / 86806;
  t.burst = static_cast<unsigned>(std::clamp<uint64_t>(chars, BURST_FLOOR, BURST_LIMIT));
  // Short enough that the bursts carry half as much again as the line.
  t.window_ns = std::min<uint64_t>(BURST_WINDOW_NS, t.burst * t.char_ns * 2 / 3);
  t.lag_ns = std::clamp<uint64_t>(BURST_LIMIT * t.char_ns, RX_LAG_FLOOR_NS, CATCH_UP_LIMIT_NS);
  return t;
}

uint64_t Uart::char_time_ns() const { return timing().char_ns; }

uint64_t Uart::programmed_char_time_ns() const {
  // In half bits, so that 1.5 stop bits (5 data bits, two stop bits asked)
  // come out exact.
  int data = 5 + (s_.lcr & 0x03);
  int half_bits = 2 * (1 + data + ((s_.lcr & 0x08) ? 1 : 0));
  if (s_.lcr & 0x04) half_bits += data == 5 ? 3 : 4;
  else half_bits += 2;
  if (s_.fast_rate) return static_cast<uint64_t>(half_bits) * 1'000'000'000ull / (2ull * s_.fast_rate);
  uint64_t divisor = s_.divisor ? s_.divisor : 65536;
  return static_cast<uint64_t>(half_bits) * divisor * 1'000'000'000ull / (2 * uint64_t{RATE_BASE});
}

LineSettings Uart::settings() const {
  LineSettings ls;
  ls.rate = s_.fast_rate ? s_.fast_rate : s_.divisor ? RATE_BASE / s_.divisor : 0;
  ls.data_bits = 5 + (s_.lcr & 0x03);
  if (!(s_.lcr & 0x08)) ls.parity = 'N';
  else if (s_.lcr & 0x20) ls.parity = (s_.lcr & 0x10) ? 'S' : 'M';
  else ls.parity = (s_.lcr & 0x10) ? 'E' : 'O';
  ls.stop_bits = (s_.lcr & 0x04) ? 2 : 1;
  ls.break_on = (s_.lcr & LCR_BREAK) != 0;
  ls.rtscts = (s_.mcr & MCR_AFE) != 0;
  return ls;
}

std::string Uart::set_fast_rate(uint32_t rate) {
  if (s_.divisor != 1 || rate <= RATE_BASE) return "the divisor must be 1 for a rate above 115200";
  LineSettings trial = settings();
  trial.rate = rate;
  std::string why = (s_.mcr & MCR_LOOP) ? std::string() : backend_->settings_refusal(trial);
  if (!why.empty()) return why;
  catch_up(now_ns());
  s_.fast_rate = rate;
  mark_line_changed();
  return {};
}

void Uart::finish_transmit(uint64_t) {
  s_.tx_busy = false;
  s_.lsr |= LSR_THRE | LSR_TEMT;
  if (s_.ier & IER_THRE) s_.thre_pending = true;
}

void Uart::take_byte_if_due(uint64_t t) {
  const Timing& tm = timing();
  if (t >= s_.burst_start_ns + tm.window_ns || (s_.rx_drained && s_.burst >= tm.burst)) start_burst(t);
  if (s_.burst >= tm.burst) return;
  if (t > s_.rx_next_ns + CATCH_UP_LIMIT_NS) {
    // The machine was away too long: what is overdue comes paced from now,
    // so a catch-up never delivers more than the limit's worth at once.
    s_.rx_next_ns = t + tm.char_ns;
    s_.rx_owed_ns = 0;
    return;
  }
  if (t < s_.rx_next_ns) return;
  turn_held_ = !wire_turn(t);
  if (turn_held_) return;
  take_wire_byte(tm.char_ns);
  // The bytes of this burst due by t as well: the reads that follow at the
  // same clock reading take them without the checks above, which would
  // answer the same for each. A backend with settings of its own may
  // change the timing at any moment, so its bytes are always checked.
  if (backend_has_own_ || !s_.rx_run || t < s_.rx_next_ns || others_pending()) return;
  uint64_t due = (t - s_.rx_next_ns) / tm.char_ns + 1;
  quick_takes_ = static_cast<unsigned>(std::min<uint64_t>({due, tm.burst - s_.burst, s_.wire.size()}));
  quick_at_ns_ = t;
}

// A new burst window. After a stall, overdue line time beyond what comes in
// bursts is put off; while none is overdue beyond it, what was put off comes
// back a little at a time. Worked out once a window, not once a byte.
void Uart::start_burst(uint64_t t) {
  quick_takes_ = 0;
  uint64_t lag_ns = timing().lag_ns;
  uint64_t late = t > s_.rx_next_ns ? t - s_.rx_next_ns : 0;
  if (late > lag_ns && late <= CATCH_UP_LIMIT_NS && !s_.rx_drained) {
    uint64_t off = late - lag_ns;
    s_.rx_next_ns += off;
    s_.rx_owed_ns = std::min(s_.rx_owed_ns + off, CATCH_UP_LIMIT_NS);
    s_.rx_repaid_ns = t;
  } else if (s_.rx_owed_ns && late < lag_ns) {
    // The time since the last give-back counts, however many windows began
    // meanwhile too late for one: a line that wakes only on the stream grid
    // is behind by more than the lag at most of them.
    uint64_t back = std::min({s_.rx_owed_ns, (t - s_.rx_repaid_ns) / RX_GIVE_BACK, lag_ns - late});
    s_.rx_next_ns -= back;
    s_.rx_owed_ns -= back;
    s_.rx_repaid_ns = t;
  } else if (!s_.rx_owed_ns) {
    s_.rx_repaid_ns = t;
  }
  s_.burst = 0;
  s_.burst_start_ns = t;
  schedule_moved_ = true;
  s_.rx_drained = false;
}

void Uart::wire_push(uint16_t entry, uint64_t arrival_ns) {
  s_.wire.push_back(entry);
  if (!s_.rx_run) {
    s_.rx_run = true;
    s_.rx_streaming = false;
    s_.rx_next_ns = arrival_ns + char_time_ns();
    s_.rx_owed_ns = 0;
  }
}

void Uart::transmit(uint8_t byte, uint64_t t) {
  uint64_t start = t;
  // A byte written while the previous one is still going queues behind it;
  // one written soon after a completion continues the stream from that
  // completion, so a late service routine still keeps the line at its rate.
  if (s_.tx_busy || (s_.tx_run && t <= s_.tx_done_ns + CATCH_UP_LIMIT_NS)) start = s_.tx_done_ns;
  s_.tx_busy = true;
  s_.tx_run = true;
  s_.tx_done_ns = start + char_time_ns();
  s_.lsr &= static_cast<uint8_t>(~(LSR_THRE | LSR_TEMT));
  s_.thre_pending = false;
  if (s_.mcr & MCR_LOOP) {
    // The shift register feeds the receiver; the byte is complete when the
    // frame has been shifted out.
    if (s_.wire.size() < WIRE_LIMIT) {
      number_arrivals(1, start, start);
      wire_push(byte, start);
    }
  } else {
    ++s_.line_out;
    backend_->transmit(byte);
  }
  catch_up(t);
}

// ---- registers ----

void Uart::drive_line(uint8_t cause) {
  // OUT2 enables the adapter's interrupt driver; in loopback the OUT pins
  // are held inactive, so nothing reaches the controller.
  bool out = cause != IIR_NONE && (s_.mcr & MCR_OUT2) && !(s_.mcr & MCR_LOOP);
  if (out != s_.irq_out) {
    s_.irq_out = out;
    set_irq_line(irq_, out, irq_source_);
  }
}

void Uart::update_interrupt() {
  drive_line(pending_cause());
  request_timers();
}

// A read brings no due time earlier unless it emptied the receive buffer or
// began a burst window; only then does it ask for a poll round. A buffer
// full again (the next byte of a burst taken at once) has no receive due
// time: the request would ask for nothing.
void Uart::settle_schedule() {
  if (s_.lsr & LSR_DR) schedule_moved_ = false;
  else request_receive_timer();
}

uint8_t Uart::read_identification() {
  if (timed()) catch_up(now_ns());
  uint8_t v = pending_cause();
  // Reading the identification changes nothing but the transmit-empty
  // latch: otherwise what it reports is what drives the line.
  if (v == IIR_THRE) {
    s_.thre_pending = false;
    drive_line(pending_cause());
  } else {
    drive_line(v);
  }
  if (schedule_moved_) settle_schedule();
  return v;
}

uint8_t Uart::read_data() {
  bool clocked = timed();
  uint64_t t = 0;
  if (clocked) {
    t = now_ns();
    catch_up(t);
  }
  uint8_t v = s_.rbr;
  if (s_.lsr & LSR_DR) {
    bytes_read_ = rbr_number_ + 1;
    s_.lsr &= static_cast<uint8_t>(~LSR_DR);
  }
  if (s_.rx_run && !s_.wire.empty()) {
    if (!clocked) t = now_ns();
    if (quick_takes_ != 0 && t == quick_at_ns_) {
      --quick_takes_;
      take_wire_byte(timing_.char_ns);
    } else {
      take_byte_if_due(t);
    }
  }
  drive_line(pending_cause());
  settle_schedule();  // the next byte may be due now that the buffer is empty
  return v;
}

uint8_t Uart::read_other(int reg) {
  // An access that catch_up has nothing to do for asks no clock.
  if (timed()) catch_up(now_ns());
  uint8_t v = 0;
  bool dlab = s_.lcr & LCR_DLAB;
  switch (reg) {
    case 0: return static_cast<uint8_t>(s_.divisor & 0xFF);
    case 1:
      if (dlab) return static_cast<uint8_t>(s_.divisor >> 8);
      return s_.ier;
    case 3: return s_.lcr;
    case 4: return s_.mcr;
    case 5:
      v = s_.lsr;
      s_.lsr &= static_cast<uint8_t>(~LSR_ERRORS);
      break;
    case 6:
      v = s_.msr;
      s_.msr &= 0xF0;
      break;
    default: return s_.scr;
  }
  drive_line(pending_cause());
  if (schedule_moved_) settle_schedule();
  return v;
}

void Uart::write_register(int offset, uint8_t value) {
  uint64_t t = now_ns();
  catch_up(t);
  bool dlab = s_.lcr & LCR_DLAB;
  switch (offset & 7) {
    case 0:
      if (dlab) {
        s_.divisor = static_cast<uint16_t>((s_.divisor & 0xFF00) | value);
        s_.fast_rate = 0;
        mark_line_changed();
        return;
      }
      transmit(value, t);
      break;
    case 1: {
      if (dlab) {
        s_.divisor = static_cast<uint16_t>((s_.divisor & 0x00FF) | (value << 8));
        s_.fast_rate = 0;
        mark_line_changed();
        return;
      }
      uint8_t old = s_.ier;
      s_.ier = value & 0x0F;
      // Enabling the transmit-empty interrupt while the holding register is
      // empty raises it at once; disabling it drops the latch.
      if (!(old & IER_THRE) && (s_.ier & IER_THRE) && (s_.lsr & LSR_THRE)) s_.thre_pending = true;
      if (!(s_.ier & IER_THRE)) s_.thre_pending = false;
      break;
    }
    case 2: return;  // no FIFO control on this part
    case 3:
      s_.lcr = value;
      mark_line_changed();
      break;
    case 4: {
      uint8_t old = s_.mcr;
      s_.mcr = value & 0x3F;
      if (old != s_.mcr) {
        if ((old ^ s_.mcr) & MCR_LOOP) switch_loopback(t);
        refresh_modem_status();
        mark_line_changed();
      }
      break;
    }
    case 7: s_.scr = value; return;
    default: return;  // line and modem status: factory test only
  }
  update_interrupt();
}

// Loopback disconnects the receiver from the line. What the line delivered
// is kept aside meanwhile and comes back, paced anew, when loopback ends.
void Uart::switch_loopback(uint64_t t) {
  quick_takes_ = 0;
  if (s_.mcr & MCR_LOOP) {
    s_.held.append(s_.wire);
    s_.wire.clear();
    wire_taken_ = wire_numbered_;  // numbered again when they come back
    s_.rx_run = false;
    s_.rx_streaming = false;
  } else {
    std::swap(s_.wire, s_.held);
    s_.held.clear();
    wire_taken_ = wire_numbered_;
    number_arrivals(s_.wire.size(), t, t);
    s_.rx_run = !s_.wire.empty();
    s_.rx_streaming = false;
    s_.rx_next_ns = t + char_time_ns();
    s_.rx_owed_ns = 0;
  }
}

// ---- modem lines ----

void Uart::refresh_modem_status() {
  uint8_t now_bits = 0;
  if (s_.mcr & MCR_LOOP) {
    if (s_.mcr & MCR_RTS) now_bits |= MSR_CTS;
    if (s_.mcr & MCR_DTR) now_bits |= MSR_DSR;
    if (s_.mcr & MCR_OUT1) now_bits |= MSR_RI;
    if (s_.mcr & MCR_OUT2) now_bits |= MSR_DCD;
  } else {
    ModemInputs in = backend_->modem_inputs();
    if (in.cts) now_bits |= MSR_CTS;
    if (in.dsr) now_bits |= MSR_DSR;
    if (in.ri) now_bits |= MSR_RI;
    if (in.cd) now_bits |= MSR_DCD;
  }
  uint8_t was = s_.msr & 0xF0;
  uint8_t changed = was ^ now_bits;
  uint8_t delta = 0;
  if (changed & MSR_CTS) delta |= MSR_DCTS;
  if (changed & MSR_DSR) delta |= MSR_DDSR;
  if (changed & MSR_DCD) delta |= MSR_DDCD;
  if ((was & MSR_RI) && !(now_bits & MSR_RI)) delta |= MSR_TERI;
  s_.msr = static_cast<uint8_t>(now_bits | (s_.msr & 0x0F) | delta);
}

// ---- line side ----

void Uart::mark_line_changed() {
  timing_.known = false;
  quick_takes_ = 0;
  // A run that waits for its next byte at the old rate (bytes that came
  // before the driver set the divisor, at a rate of under 2 bit/s) goes on
  // at the new one from now.
  if (s_.rx_run) {
    uint64_t due = now_ns() + char_time_ns();
    if (s_.rx_next_ns > due) {
      s_.rx_next_ns = due;
      schedule_moved_ = true;
    }
  }
  s_.apply_due_us = io_time_us() + APPLY_SETTLE_US;
  request_service_at(s_.apply_due_us);
}

void Uart::apply_line_side() {
  s_.apply_due_us = NEVER;
  LineSettings ls = settings();
  // In loopback the modem control outputs are held inactive.
  bool loop = s_.mcr & MCR_LOOP;
  bool dtr = !loop && (s_.mcr & MCR_DTR);
  bool rts = !loop && (s_.mcr & MCR_RTS);
  if (!s_.outputs_known || !(ls == s_.applied)) {
    s_.applied = ls;
    backend_->apply_settings(ls);
  }
  if (!s_.outputs_known || dtr != s_.applied_dtr || rts != s_.applied_rts) {
    s_.applied_dtr = dtr;
    s_.applied_rts = rts;
    backend_->set_modem_outputs(dtr, rts);
  }
  s_.outputs_known = true;
}

// The bytes of one read of the line side arrived when the read saw them:
// for a read in the service of a poll round, when the round's wait ended
// and the poll found them ready (every line waits on its input whenever its
// wire has room, so that is when the kernel had them); for bytes a
// backend's thread read earlier, at arrived_ns. So a burst after a quiet
// spell carries the time it came, even while the wire still holds the run
// before it. Times never go back: a read is no earlier than the one before.
void Uart::line_received_at(const uint8_t* bytes, size_t n, uint64_t arrived_ns) {
  uint64_t t = now_ns();
  s_.line_in += n;
  if (!(s_.mcr & MCR_LOOP) && n > 0) {
    bool stamped = arrived_ns != NEVER;
    uint64_t read_at = in_round_ ? std::min(t, round_ns_) : t;
    uint64_t arrived = std::max(stamped ? std::min(arrived_ns, t) : read_at, last_arrival_ns_);
    number_arrivals(n, arrived, arrived);
  }
  if (n > 0) {
    // A condition the backend reported goes with the first byte after it.
    uint16_t first = static_cast<uint16_t>(bytes[0] | (next_condition_ << 8));
    next_condition_ = 0;
    if (s_.mcr & MCR_LOOP) {
      s_.held.push_back(first);
      s_.held.put_bytes(bytes + 1, n - 1);
    } else {
      wire_push(first, t);
      s_.wire.put_bytes(bytes + 1, n - 1);
    }
  }
  take_due_byte(t);
  update_interrupt();
}

void Uart::line_condition(uint8_t lsr_bits) {
  lsr_bits &= LSR_ERRORS;
  s_.breaks += (lsr_bits & LSR_BI) != 0;
  s_.parity_errors += (lsr_bits & LSR_PE) != 0;
  s_.framing_errors += (lsr_bits & LSR_FE) != 0;
  if (lsr_bits & (LSR_BI | LSR_PE | LSR_FE)) note_line_change();
  if (lsr_bits & LSR_BI) {
    // A break arrives as a zero character carrying the break bit.
    uint8_t zero = 0;
    next_condition_ |= lsr_bits;
    line_received(&zero, 1);
    return;
  }
  next_condition_ |= lsr_bits;
}

void Uart::line_modem_changed() {
  if (s_.mcr & MCR_LOOP) return;
  refresh_modem_status();
  update_interrupt();
}

size_t Uart::line_room() const {
  size_t held = s_.wire.size() + s_.held.size();
  return held >= WIRE_LIMIT ? 0 : WIRE_LIMIT - held;
}

// ---- arrival times ----

// Reads of every UART's line are numbered in one sequence, so that reads of
// equal times keep the order they were made in.
static uint64_t reads_made = 0;

void Uart::number_arrivals(size_t n, uint64_t begin_ns, uint64_t end_ns) {
  if (n == 0) return;
  arrivals_.note(wire_numbered_, static_cast<uint32_t>(n), begin_ns, end_ns, rbr_number_, ++reads_made);
  wire_numbered_ += n;
  last_arrival_ns_ = end_ns;
}

bool Uart::key_of(uint64_t seq, uint64_t& time_ns, uint64_t& order) const {
  time_ns = arrivals_.time_of(seq);
  order = arrivals_.order_of(seq);
  return time_ns != 0;
}

bool Uart::others_pending() const {
  for (size_t i = 0;; ++i) {
    const Uart* y = uart_number(i);
    if (!y) return false;
    if (y == this || (y->s_.mcr & MCR_LOOP)) continue;
    if (!y->s_.wire.empty() || y->delivered_recently(s_.rx_next_ns)) return true;
  }
}

bool Uart::wire_turn(uint64_t t) const {
  if (!uart_number(1)) return true;  // one line: nothing to order against
  uint64_t mine_ns, mine_order;
  if (!key_of(wire_taken_, mine_ns, mine_order) || t >= mine_ns + ORDER_WAIT_LIMIT_NS) return true;
  auto earlier = [&](uint64_t ns, uint64_t order) { return ns < mine_ns || (ns == mine_ns && order < mine_order); };
  for (size_t i = 0;; ++i) {
    const Uart* y = uart_number(i);
    if (!y) return true;
    if (y == this || (y->s_.mcr & MCR_LOOP)) continue;
    // Delivered since the program last went idle: maybe still in its queue.
    bool recent = y->delivered_recently(t);
    uint64_t ns, order;
    if (recent && y->s_.rx_next_ns <= t + ORDER_PACE_NS && y->key_of(y->rbr_number_, ns, order) && earlier(ns, order))
      return false;
    // A byte waiting on its wire, unless the program leaves that UART's
    // receive buffer full (it does not take that line).
    bool taking = !(y->s_.lsr & LSR_DR) || recent;
    if (taking && y->s_.rx_run && !y->s_.wire.empty() && y->s_.rx_next_ns <= t + ORDER_PACE_NS &&
        y->key_of(y->wire_taken_, ns, order) && earlier(ns, order))
      return false;
  }
}

uint64_t Uart::arrival_ns(uint32_t back) const {
  if (back >= bytes_read_) return 0;
  return arrivals_.time_of(bytes_read_ - 1 - back);
}

// ---- participant ----

// (A request for NEVER asks for nothing.)
void Uart::request_timers() {
  schedule_moved_ = false;
  request_service_at(next_due_us());
}

// A read leaves the line side, the transmitter and the settings as they
// were, their due times asked for already: only the receive schedule can
// have moved.
void Uart::request_receive_timer() {
  schedule_moved_ = false;
  request_service_at(receive_due_us());
}

void Uart::add_fds(std::vector<pollfd>& fds) {
  backend_->add_fds(fds);
}

void Uart::service(const pollfd* fds, size_t n, uint64_t now) {
  // What the backend reads now was ready when the round's wait ended, however
  // long the participants served before this one took.
  round_ns_ = now * 1000;
  in_round_ = true;
  backend_->service(fds, n, now);
  in_round_ = false;
  if (now >= s_.apply_due_us) apply_line_side();
  catch_up(now * 1000);
  update_interrupt();
}

bool Uart::program_idle(uint64_t now) {
  if (s_.lsr & LSR_DR) return false;  // not taken yet: the queue is not all there is
  s_.rx_drained = true;
  uint64_t t = now * 1000;
  if (turn_held_) {
    // What it waited for may have been taken now.
    take_due_byte(t);
    update_interrupt();
    if (s_.lsr & LSR_DR) return true;
  }
  if (s_.wire.empty() || !s_.rx_run || s_.burst < timing().burst || t < s_.rx_next_ns) return false;
  take_due_byte(t);
  update_interrupt();
  return (s_.lsr & LSR_DR) != 0;
}

uint64_t Uart::next_due_us() const {
  uint64_t due = std::min(backend_->next_due_us(), s_.apply_due_us);
  if (s_.tx_busy) due = std::min(due, coalesce_us(s_.tx_done_ns));
  return std::min(due, receive_due_us());
}

uint64_t Uart::receive_due_us() const {
  if (!s_.rx_run || (s_.lsr & LSR_DR) || s_.wire.empty()) return NEVER;
  const Timing& tm = timing();
  // A burst that reached its limit goes on when its window is over, or as
  // soon as the program has gone idle since it began.
  bool held = s_.burst >= tm.burst && !s_.rx_drained;
  // A line whose block of the stream grid outgrows a burst catches up on
  // the 1 ms grid while a burst is held.
  bool coarse = STREAM_GRID_US * 1000 <= tm.char_ns * (BURST_LIMIT / 2);
  uint64_t grid = !s_.rx_streaming || (held && !coarse) ? 1000 : STREAM_GRID_US;
  uint64_t rx_due = coalesce_us(s_.rx_next_ns, grid);
  if (held) rx_due = std::max(rx_due, (s_.burst_start_ns + tm.window_ns + 999) / 1000);
  // A byte that waits its turn goes at the latest when its wait is over.
  uint64_t read_ns, order;
  if (turn_held_ && key_of(wire_taken_, read_ns, order))
    rx_due = std::max(rx_due, coalesce_us(read_ns + ORDER_WAIT_LIMIT_NS));
  return rx_due;
}

}  // namespace hosted
