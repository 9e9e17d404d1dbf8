// An 8250/16450 UART without FIFOs as the PC sees it: eight registers at a
// base address, the divisor latch behind the line control register's bit 7,
// an interrupt output gated by OUT2, and a line side wired to a backend.
// Received bytes wait on the UART's own wire queue and are taken at the
// programmed line rate; transmitted bytes go to the backend at once and the
// transmitter stays busy for one character time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "pc/machine.h"
#include "pc/arrival_marks.h"
#include "lines/line_backend.h"
#include "pc/wire_ring.h"

namespace hosted {

// Register bits used by the model and by tests.
enum : uint8_t {
  IER_RDA = 0x01, IER_THRE = 0x02, IER_RLS = 0x04, IER_MS = 0x08,
  LCR_DLAB = 0x80, LCR_BREAK = 0x40,
  MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT1 = 0x04, MCR_OUT2 = 0x08, MCR_LOOP = 0x10,
  MCR_AFE = 0x20,  // auto-flow enable, as on the 16750 family: RTS/CTS flow control on the line
  LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08, LSR_BI = 0x10,
  LSR_THRE = 0x20, LSR_TEMT = 0x40, LSR_ERRORS = 0x1E,
  MSR_DCTS = 0x01, MSR_DDSR = 0x02, MSR_TERI = 0x04, MSR_DDCD = 0x08,
  MSR_CTS = 0x10, MSR_DSR = 0x20, MSR_RI = 0x40, MSR_DCD = 0x80,
  IIR_NONE = 0x01, IIR_MODEM = 0x00, IIR_THRE = 0x02, IIR_RDA = 0x04, IIR_RLS = 0x06,
};

// The longest stretch of line time that is delivered at once after the
// machine was late: a run of received bytes whose next byte is overdue by
// more than this starts again, paced from now.
constexpr uint64_t CATCH_UP_LIMIT_NS = 10'000'000;
// The most received bytes taken at once: 116 (10 ms at 115200, which a
// driver's queue sized for that rate holds), and for a line faster than
// 115200 as many as take as long as those 116 at 115200, but no fewer than
// BURST_FLOOR. What falls due faster (a fast line, or one after the machine
// was away) comes in several bursts, a window apart (BURST_WINDOW_NS, less
// for a line so fast that the bursts would not carry one and a half times
// its rate), so a driver that takes a byte per pass of its loop drains its
// queue between them. Four bursts of a fast line that the driver's loop
// has not yet touched still fit its 128 bytes. A program that goes idle has
// drained its queue: the next burst then starts at once rather than at the
// end of the window, so one wake-up takes all that fell due.
constexpr unsigned BURST_LIMIT = 116;
constexpr unsigned BURST_FLOOR = 32;
constexpr uint64_t BURST_WINDOW_NS = 500'000;
// A stall shorter than the catch-up limit leaves a fast line's bytes
// overdue by far more than the driver's queue holds, and a loop that keeps
// up with the line drains its queue only a little faster than the line
// fills it. So at most BURST_LIMIT characters of overdue line time come in
// bursts (no less than RX_LAG_FLOOR_NS, a step of the 1 ms grid and a
// window, which a streaming line runs behind anyway; no more than the
// catch-up limit, which is all of it at 115200 and below). The rest is put
// off and given back at one part in RX_GIVE_BACK of the time that passes:
// those bytes stay on the wire and arrive later, never faster than such a
// loop takes them. Nothing is put off at a burst that starts once the
// program has gone idle (its queue drained): the bursts after it come only
// as fast as the program drains them, or a window apart under the rule.
constexpr uint64_t RX_GIVE_BACK = 16;
constexpr uint64_t RX_LAG_FLOOR_NS = 1'200'000;

// The longest a received byte waits for earlier bytes of other lines (see
// Uart::wire_turn) past the time it was read.
constexpr uint64_t ORDER_WAIT_LIMIT_NS = 20'000'000;
// A byte waits for an earlier one of another line only while that one falls
// due by its own line's pace within this: lines that stream side by side go
// each at its own pace, never one after the other.
constexpr uint64_t ORDER_PACE_NS = 5'000'000;
// A byte delivered this long ago is taken to have left the driver's queue
// even if the program has not gone idle since (a loop that never idles
// takes a queue of 128 bytes in far less).
constexpr uint64_t ORDER_DRAIN_NS = 10'000'000;

// The divisor latch's base rate: rate = 115200 / divisor.
constexpr uint32_t RATE_BASE = 115200;

// The whole state of one UART.
struct UartState {
  uint8_t rbr = 0, ier = 0, lcr = 0, mcr = 0, lsr = LSR_THRE | LSR_TEMT, msr = 0, scr = 0;
  uint16_t divisor = 0;
  // A rate above the base rate, set through set_fast_rate() with the divisor
  // at 1; any write to the divisor latch ends it. 0: the divisor rules.
  uint32_t fast_rate = 0;
  unsigned burst = 0;  // bytes taken since burst_start_ns
  uint64_t burst_start_ns = 0;
  bool thre_pending = false;  // the transmit-empty cause latch
  bool irq_out = false;       // the gated interrupt output as last driven

  // Receive side: the wire queue (byte in the low 8 bits, line status
  // condition bits that go with it in the high 8) and the run schedule.
  WireRing wire;
  WireRing held;  // the line's bytes set aside while in loopback
  bool rx_run = false;      // a run is in progress
  bool rx_streaming = false;  // the run has delivered a byte and goes on
  uint64_t rx_next_ns = 0;  // earliest time the next byte of the run may be taken
  uint64_t rx_owed_ns = 0;  // line time a stall put off, still to be given back
  uint64_t rx_repaid_ns = 0;  // when a part of it was last given back (or put off)
  bool rx_drained = false;  // the program went idle since the latest burst began

  // Transmit side: busy until tx_done_ns; tx_run while writes follow their
  // completions closely enough to count as one stream.
  bool tx_busy = false;
  bool tx_run = false;
  uint64_t tx_done_ns = 0;

  // Line side as last handed to the backend, and what waits to be handed.
  LineSettings applied{};
  bool applied_dtr = false, applied_rts = false;
  bool outputs_known = false;  // nothing applied yet
  uint64_t apply_due_us = NEVER;

  // Bytes that came off the line and bytes handed to it.
  uint64_t line_in = 0, line_out = 0;
  // Breaks and bytes with a parity or framing error the line reported.
  uint32_t breaks = 0, parity_errors = 0, framing_errors = 0;
};

class Uart : public IoDevice, public Participant, public LineSink {
 public:
  // irq_source tells this UART's output apart from others on the same line.
  Uart(uint16_t base, int irq, std::unique_ptr<LineBackend> backend, unsigned irq_source);
  ~Uart() override;

  uint16_t base() const { return base_; }
  int irq() const { return irq_; }
  LineBackend& backend() { return *backend_; }
  const UartState& state() const { return s_; }

  // The register file. A service routine's two reads for every received
  // byte, the identification and the data, are told apart here, inline.
  uint8_t read_register(int offset) {
    int reg = offset & 7;
    if (reg == 2) return read_identification();
    if (reg == 0 && !(s_.lcr & LCR_DLAB)) return read_data();
    return read_other(reg);
  }
  void write_register(int offset, uint8_t value);
  // Recomputes the interrupt identification and drives the output line,
  // and asks for a poll round by the UART's next due time.
  void update_interrupt();
  // What the identification register would report now (no side effect).
  // Asked at every register access, so inline.
  uint8_t pending_cause() const {
    if ((s_.ier & IER_RLS) && (s_.lsr & LSR_ERRORS)) return IIR_RLS;
    if ((s_.ier & IER_RDA) && (s_.lsr & LSR_DR)) return IIR_RDA;
    if ((s_.ier & IER_THRE) && s_.thre_pending) return IIR_THRE;
    if ((s_.ier & IER_MS) && (s_.msr & 0x0F)) return IIR_MODEM;
    return IIR_NONE;
  }

  // One character frame at the programmed rate and format, in nanoseconds.
  uint64_t char_time_ns() const;
  // Bytes are still on their way to the program: on the wire, or one in the
  // receive register.
  bool receive_pending() const { return !s_.wire.empty() || (s_.lsr & LSR_DR); }
  LineSettings settings() const;

  // When the byte `back` bytes before the latest one the program read from
  // the receive register came off the line (ns on the machine's clock); 0
  // when unknown.
  uint64_t arrival_ns(uint32_t back) const;

  // Whether an output wants this line's arrival times (a capture with a
  // time file, a published stream). Every line is read, and stamped, as
  // its bytes arrive whatever this says; kept for those who ask.
  void set_times_wanted(bool wanted) {
    capture_times_ = wanted;
    times_wanted_ = capture_times_ || output_times_;
  }
  void set_output_times(bool wanted) {
    output_times_ = wanted;
    times_wanted_ = capture_times_ || output_times_;
  }
  bool times_wanted() const { return times_wanted_; }

  // Rates the 16-bit divisor cannot express (above 115200): with the divisor
  // at 1 the line runs at rate instead, for pacing and for the backend. The
  // backend is asked at once; returns its reason when it refuses the rate
  // (the UART then stays at the divisor's rate), empty when it runs.
  std::string set_fast_rate(uint32_t rate);

  // IoDevice
  uint8_t io_read(uint16_t port) override { return read_register(port - base_); }
  void io_write(uint16_t port, uint8_t value) override { write_register(port - base_, value); }

  // Participant
  void add_fds(std::vector<pollfd>& fds) override;
  void service(const pollfd* fds, size_t n, uint64_t now) override;
  uint64_t next_due_us() const override;
  // The driver's queue has been drained: a burst held back only by its
  // window starts now.
  bool program_idle(uint64_t now) override;

  // LineSink
  void line_received(const uint8_t* bytes, size_t n) override { line_received_at(bytes, n, NEVER); }
  void line_received_at(const uint8_t* bytes, size_t n, uint64_t arrived_ns) override;
  void line_condition(uint8_t lsr_bits) override;
  void line_modem_changed() override;
  size_t line_room() const override;
  uint64_t line_last_arrival_ns() const override { return last_arrival_ns_; }
  bool line_run_waiting() const override { return s_.rx_run && !s_.wire.empty(); }

 private:
  // Whether catch_up has anything to do at some time: a transmission to
  // complete or a received byte to take. When not, an access depends on
  // no clock.
  bool timed() const { return s_.tx_busy || (!(s_.lsr & LSR_DR) && s_.rx_run && !s_.wire.empty()); }
  // Brings the line up to the present: completes a transmission whose time
  // is over and takes a received byte that fell due. Every register access
  // that is timed begins with it, so inline.
  void catch_up(uint64_t now_ns) {
    if (s_.tx_busy && now_ns >= s_.tx_done_ns) finish_transmit(now_ns);
    take_due_byte(now_ns);
  }
  // Takes the next byte of a run into the empty receive buffer once it is
  // due. Asked at every register access; the usual answer (the buffer is
  // full, or nothing waits) costs no call.
  void take_due_byte(uint64_t now_ns) {
    if (!(s_.lsr & LSR_DR) && s_.rx_run && !s_.wire.empty()) take_byte_if_due(now_ns);
  }
  void take_byte_if_due(uint64_t now_ns);
  // The next byte of the run into the receive buffer (which is empty).
  void take_wire_byte(uint64_t char_ns) {
    delivered_idle_ = program_idle_count();
    delivered_ns_ = s_.rx_next_ns;  // when it fell due: the time of this take or a moment before
    delivered_any_ = true;
    uint16_t entry = s_.wire.take();
    rbr_number_ = wire_taken_++;
    s_.rbr = static_cast<uint8_t>(entry & 0xFF);
    s_.lsr |= LSR_DR | static_cast<uint8_t>((entry >> 8) & LSR_ERRORS);
    s_.rx_next_ns += char_ns;
    ++s_.burst;
    s_.rx_streaming = !s_.wire.empty();
    if (!s_.rx_streaming) s_.rx_run = false;
  }
  uint8_t read_identification();
  uint8_t read_data();
  uint8_t read_other(int reg);  // the divisor latch and registers 1, 3 to 7
  void settle_schedule();
  void start_burst(uint64_t now_ns);
  void finish_transmit(uint64_t now_ns);
  void transmit(uint8_t byte, uint64_t now_ns);
  void wire_push(uint16_t entry, uint64_t arrival_ns);
  void refresh_modem_status();
  void mark_line_changed();
  void switch_loopback(uint64_t now_ns);
  void apply_line_side();
  void request_timers();
  void request_receive_timer();
  uint64_t receive_due_us() const;  // when the receiver next takes a byte; NEVER for none
  void drive_line(uint8_t cause);  // the gated output for this identification
  uint64_t programmed_char_time_ns() const;  // from the registers
  void number_arrivals(size_t n, uint64_t begin_ns, uint64_t end_ns);
  // Order across lines. The next byte on the wire may enter the receive
  // buffer only when no other UART holds a byte read before it, still to
  // be delivered (and due by its line's pace within ORDER_PACE_NS) or
  // delivered since the program last went idle (still in the driver's
  // hands): so the driver takes the lines' bytes in the order they were
  // read, and a tap's answer never comes before its request. A byte waits
  // no longer than ORDER_WAIT_LIMIT_NS past its read, and never for a line
  // whose bytes the program is not taking.
  bool wire_turn(uint64_t now_ns) const;
  // The read time and order of byte number seq of this UART's wire; false
  // when unknown.
  bool key_of(uint64_t seq, uint64_t& time_ns, uint64_t& order) const;
  // Whether another UART has bytes for the driver: then each byte is
  // checked for its turn, with no quick takes.
  bool others_pending() const;
  // Whether the byte this UART delivered last may still be in the driver's
  // queue at t: the program has not gone idle since, nor has it had long.
  bool delivered_recently(uint64_t t) const {
    return delivered_any_ && delivered_idle_ == program_idle_count() && t < delivered_ns_ + ORDER_DRAIN_NS;
  }

  uint16_t base_;
  int irq_;
  unsigned irq_source_;
  std::unique_ptr<LineBackend> backend_;
  UartState s_;
  // The timing of the settings it was last worked out for.
  struct Timing {
    bool known = false;
    bool has_own = false;  // the backend's own settings rule (see own_settings)
    LineSettings own;
    uint8_t lcr = 0;  // framing bits of the line control register
    uint16_t divisor = 0;
    uint32_t fast_rate = 0;
    uint64_t char_ns = 0;
    unsigned burst = 0;
    uint64_t window_ns = 0;
    uint64_t lag_ns = 0;  // the most overdue line time that comes in bursts
  };
  mutable Timing timing_;
  // Asked several times for every received byte: for a line that takes the
  // UART's settings the check that they are unchanged is one compare, with
  // no call to the backend: every write of the line control register, the
  // divisor or the fast rate marks the line changed, which forgets it.
  const Timing& timing() const {
    if (timing_.known && !backend_has_own_) return timing_;
    return retime();
  }
  const Timing& retime() const;
  bool backend_has_own_ = false;  // the backend's own settings rule, for its whole life
  uint8_t next_condition_ = 0;  // reported by the backend for the next byte
  // Bytes of the current burst known to be due at the clock reading
  // quick_at_ns_ (see take_byte_if_due); forgotten whenever the burst, the
  // timing or the wire is changed by anything but a take.
  unsigned quick_takes_ = 0;
  uint64_t quick_at_ns_ = 0;
  // Set when the receive schedule may have moved its due time earlier since
  // the last request for a poll round (a buffer emptied, a burst begun).
  bool schedule_moved_ = false;

  // Arrival times: bytes are numbered as they enter the wire; the number of
  // the byte in the receive register and the count the program has read.
  ArrivalMarks arrivals_;
  uint64_t wire_numbered_ = 0;
  uint64_t wire_taken_ = 0;
  uint64_t rbr_number_ = 0;
  uint64_t bytes_read_ = 0;
  uint64_t last_arrival_ns_ = 0;
  bool times_wanted_ = false;
  bool capture_times_ = false;
  bool output_times_ = false;
  // The program's idle count when the latest byte entered the receive
  // buffer (see wire_turn), and whether the wire's next byte waits its turn.
  uint64_t delivered_idle_ = 0;
  uint64_t delivered_ns_ = 0;
  bool delivered_any_ = false;
  bool turn_held_ = false;
  // While the backend is served in a poll round: the time the round's wait ended.
  bool in_round_ = false;
  uint64_t round_ns_ = 0;
};

// One character frame of a line running at settings, in nanoseconds.
uint64_t frame_time_ns(const LineSettings& settings);

// Rounds a time in nanoseconds up to the 1 ms grid on which timed events are
// served, so that several lines share their wake-ups.
uint64_t coalesce_us(uint64_t t_ns);

// The coarser grid on which the bytes of a streaming run are taken: the
// first byte of a run comes on the 1 ms grid, the ones after it are taken
// in blocks on the busy grid, all lines together. Blocks stay far below
// the catch-up limit, and a frame shows them at most every 10 ms anyway;
// four busy lines then cost two hundred wake-ups a second rather than a
// thousand. A line so fast that its block outgrows a burst gets it in
// several bursts within the one wake-up, each released as soon as the
// program has drained the one before; a burst held back by its window
// (the program did not drain it) goes on on the 1 ms grid.
constexpr uint64_t STREAM_GRID_US = BUSY_GRID_US;
uint64_t coalesce_us(uint64_t t_ns, uint64_t grid_us);

}  // namespace hosted
