// The hosted PC's core: the clock, the I/O address space, the interrupt flag,
// the vector table, delivery points and the idle wait. One thread runs the
// program and its interrupt service routines, as on the real single CPU.
#pragma once
#include <poll.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/io_ports.h"
#include "platform/interrupts.h"

namespace hosted {

constexpr uint64_t NEVER = UINT64_MAX;

// The grid on which busy work is served: the blocks of a streaming line and
// the frames of a screen that keeps changing fall on it, all together, so
// that a busy machine wakes a few hundred times a second rather than once
// per line and event.
constexpr uint64_t BUSY_GRID_US = 5000;

// Time t rounded up to a multiple of grid (both in microseconds).
inline uint64_t round_up_to(uint64_t t_us, uint64_t grid_us) { return (t_us + grid_us - 1) / grid_us * grid_us; }

// Thrown by program_exit() and by a shutdown signal; caught by the entry.
struct ProgramExit {
  int status;
};

// Something the machine must look at now and then: the terminal, a line
// backend, a UART's timed events.
class Participant {
 public:
  virtual ~Participant() = default;
  // Descriptors to wait on (cpu_idle) and to check at each poll round.
  virtual void add_fds(std::vector<pollfd>& fds) { (void)fds; }
  // One poll round: fds are the entries this participant added, with revents
  // filled in (n may be 0 when it added none).
  virtual void service(const pollfd* fds, size_t n, uint64_t now_us) = 0;
  // When this participant next needs a poll round without any descriptor
  // event; NEVER for none.
  virtual uint64_t next_due_us() const { return NEVER; }
  // The program is about to wait (cpu_idle): a whole pass of its loop found
  // nothing to take, so whatever it takes from has been drained. True when
  // that let something happen at once that the program must see before any
  // wait (an interrupt raised).
  virtual bool program_idle(uint64_t now_us) {
    (void)now_us;
    return false;
  }
};

// A fresh machine: every device reset that registered (pc/device_reset.h)
// run first, then empty I/O space, default vectors, controllers reset,
// interrupt flag set, no participants. virtual_clock
// makes now_us() a counter that only advance_clock() moves (tests).
void machine_reset(bool virtual_clock);

uint64_t now_us();
bool clock_is_virtual();
// For a thread of a backend's own (a relay that must not wait for the
// program): now_us() and io_time_us() on this thread read the real clock
// and touch nothing of the machine's.
void use_own_clock_on_this_thread();
// The clock as a device sees it during an I/O access, without reading the
// system clock each time: exact on the virtual clock; on the real clock the
// time of the latest delivery point or poll round, read afresh at least
// every 64 accesses (so a program polling a register still sees time pass).
// Asked at most register accesses, so inline: the reading and the count
// live where it reaches them without a call.
struct IoClock {
  uint64_t time_us = 0;   // the latest reading; on the virtual clock, the clock itself
  unsigned accesses = 0;  // accesses since the reading
};
extern constinit IoClock io_clock;
// Set on a thread with a clock of its own (use_own_clock_on_this_thread).
extern constinit thread_local bool own_clock_thread;
// The 64th access, or a thread of its own: the clock read afresh.
inline uint64_t io_time_us() {
  if (own_clock_thread || ++io_clock.accesses >= 64) return now_us();
  return io_clock.time_us;
}
// Moves the virtual clock on and runs a delivery point.
void advance_clock(uint64_t us);
// The idle wait behind cpu_idle(): tells the participants the program went
// idle, then waits for the earliest due time or descriptor event (capped as
// the file of its definition explains), then runs a delivery point.
void idle_wait();

void add_participant(Participant* p);
void remove_participant(Participant* p);
// Asks for a poll round no later than time t (a participant whose due time
// moved earlier calls this).
void request_service_at(uint64_t t);

// The idle wait returns by time t at the latest, and a delivery point runs a
// poll round then: for a timed step that no participant's due time covers
// (the program's own timers, a notice that runs out). Several times may be
// waiting; each is forgotten once it has passed.
void wake_at_us(uint64_t t);

// Drives an interrupt request line 0 to 15 (a UART's gated output). Several
// devices may share a line, each with its own source number 0 to 31: the
// line is high while any of them drives it high.
void set_irq_line(int line, bool level, unsigned source = 0);

// The interrupt flag.
bool interrupts_enabled();

// What a delivery point looks at first, kept where the inline check
// reaches it: the interrupt flag, whether anything may be due (a request
// may be latched, a poll round may be due by the latest clock reading),
// and the points left until the clock is read afresh for one.
struct DeliveryGate {
  bool interrupt_flag = true;
  bool attention = true;
  unsigned points_left = 1;
};
constexpr unsigned POINTS_PER_READING = 8;
constexpr unsigned POINTS_WHEN_FAR = 32;
constexpr uint64_t FAR_FROM_ROUND_US = 200;
extern constinit DeliveryGate gate;
// The shutdown signal recorded by note_signal, 0 for none.
extern volatile std::sig_atomic_t signal_seen;
void delivery_point_slow();

// A delivery point: polls what is due (descriptors at most once a
// millisecond) and delivers pending interrupts while the flag is set. Hit
// for every byte several times over, so the usual answer (nothing due)
// is a few loads and compares here.
inline void delivery_point() {
  if (!gate.interrupt_flag) return;
  if (--gate.points_left == 0 || gate.attention || signal_seen) delivery_point_slow();
}

// Runs one poll round now, waiting up to timeout_ms for a descriptor event
// (0: just look). Used by cpu_idle and by tests.
void poll_round(int timeout_ms);
void poll_round_us(uint64_t timeout_us);

// Shutdown signals (SIGHUP, SIGTERM, SIGINT) are recorded by the handler and
// acted on at the next delivery point: the program's shutdown handler runs,
// then ProgramExit is thrown with 128 + the signal number.
// Async-signal-safe, from any thread: a wait in progress, or the next one
// to begin, ends at once.
void note_signal(int sig);
void wake_idle_wait();
// How often the program has gone idle (cpu_idle: a whole pass of its loop
// found nothing to take) so far.
uint64_t program_idle_count();
int pending_signal();

}  // namespace hosted
