// The hosted PC's core. Interrupts are delivered only at delivery points:
// enable(), after every outp(), key_waiting(), read_key() while it waits and
// cpu_idle(). A delivery point is cheap: a clock compare, and a poll round
// over the participants' descriptors at most once a millisecond.
//
// The idle wait sleeps until the earliest due time of a participant or of
// wake_at_us(), capped: at 100 ms while the machine has seen an event in the
// last two seconds, at a second once it has been quiet longer. A program that
// has just moved data may have timed follow-up of its own that it announces
// to nobody (a capture written out once its line has been quiet for a
// moment, then put on the disk half a second later): it still gets the
// 100 ms wake-ups it had, while a machine with nothing arriving wakes about
// once a second. Before it waits, every participant hears that the program
// went idle (a UART may then release a burst it held back for the driver's
// queue, and the program takes it without a wait), and a shutdown signal
// ends the wait at once, however close to its start it lands.
#include "pc/machine.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "pc/device_reset.h"
#include "pc/interrupts.h"
#include "pc/pic.h"
#include "pc/process.h"
#include "platform/process.h"

namespace hosted {
namespace {

struct Machine {
  bool virtual_clock = false;
  uint64_t virtual_now = 0;
  std::vector<Participant*> participants;
  uint32_t line_sources[16] = {};  // per request line: the sources driving it high
  // Scratch of poll_round, kept so that a round allocates nothing.
  std::vector<pollfd> fds;
  std::vector<size_t> first;
  std::vector<Participant*> who;
  uint64_t next_poll = 0;   // next time a delivery point runs a poll round
  uint64_t last_event = 0;  // latest descriptor event or interrupt delivered
  std::vector<uint64_t> alarms;  // times of wake_at_us() still to come
  int polling = 0;          // poll rounds in progress (no nesting)
};

// Constant-initialised, so that reaching it costs no guard check (every port
// access and delivery point does), and never destroyed, so that a handler
// running during exit still finds it.
union MachineStorage {
  Machine machine;
  constexpr MachineStorage() : machine() {}
  ~MachineStorage() {}
};
constinit MachineStorage storage;

inline Machine& m() { return storage.machine; }

// A signal that lands after the last look at signal_seen and before the
// wait begins must still end the wait: its handler writes a byte here, and
// every wait includes the read end. Made once, for the life of the process.
int wake_pipe[2] = {-1, -1};

// Above the standard descriptors: a program started with one of them closed
// has it filled with /dev/null later, and the pipe must not stand in for it.
void make_wake_pipe() {
  if (wake_pipe[0] >= 0) return;
  if (::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
    return;
  }
  for (int& fd : wake_pipe) {
    if (fd > 2) continue;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    fd = moved;
  }
  if (wake_pipe[0] < 0 || wake_pipe[1] < 0) {
    for (int& fd : wake_pipe)
      if (fd >= 0) ::close(fd);
    wake_pipe[0] = wake_pipe[1] = -1;
  }
}

void drain_wake_pipe() {
  char buf[64];
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], buf, sizeof buf) > 0) {
  }
}

uint64_t real_now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// The idle wait's cap while the machine has seen an event within ACTIVE_TAIL_US,
// and once it has been quiet longer.
constexpr uint64_t ACTIVE_CAP_US = 100'000;
constexpr uint64_t ACTIVE_TAIL_US = 2'000'000;
constexpr uint64_t QUIET_CAP_US = 1'000'000;

uint64_t earliest_due() {
  uint64_t due = NEVER;
  for (Participant* p : m().participants) due = std::min(due, p->next_due_us());
  for (uint64_t t : m().alarms) due = std::min(due, t);
  return due;
}

void deliver_pending() {
  Machine& mc = m();
  PicPair& pair = pics();
  while (gate.interrupt_flag && pair.may_request()) {
    int vector = pair.acknowledge();
    if (vector < 0) return;
    gate.interrupt_flag = false;
    isr_t handler = get_vector(vector);
    mc.last_event = io_clock.time_us;
    if (handler) handler();
    gate.interrupt_flag = true;
  }
}

void act_on_signal() {
  int sig = signal_seen;
  if (sig == 0) return;
  signal_seen = 0;
  run_shutdown_handler();
  throw ProgramExit{128 + sig};
}

}  // namespace

void machine_reset(bool virtual_clock) {
  Machine& mc = m();
  reset_devices();
  mc.virtual_clock = virtual_clock;
  mc.virtual_now = 0;
  io_clock = IoClock{};
  if (!virtual_clock) now_us();
  gate = DeliveryGate{};
  reset_vectors();
  clear_io_map();
  mc.participants.clear();
  std::fill(std::begin(mc.line_sources), std::end(mc.line_sources), 0u);
  mc.next_poll = 0;
  mc.last_event = 0;
  mc.alarms.clear();
  mc.polling = 0;
  clear_shutdown_handler();
  signal_seen = 0;
  make_wake_pipe();
  drain_wake_pipe();
  pics().reset();
  map_io(0x20, 2, &pics());
  map_io(0xA0, 2, &pics());
}

constinit IoClock io_clock;
constinit DeliveryGate gate;
volatile std::sig_atomic_t signal_seen = 0;
constinit thread_local bool own_clock_thread = false;

void use_own_clock_on_this_thread() { own_clock_thread = true; }

uint64_t now_us() {
  if (own_clock_thread) return real_now_us();
  Machine& mc = m();
  io_clock.accesses = 0;
  if (mc.virtual_clock) return mc.virtual_now;
  io_clock.time_us = real_now_us();
  if (io_clock.time_us >= mc.next_poll) gate.attention = true;
  return io_clock.time_us;
}

bool clock_is_virtual() { return m().virtual_clock; }

void advance_clock(uint64_t us) {
  Machine& mc = m();
  mc.virtual_now += us;
  io_clock.time_us = mc.virtual_now;
  if (mc.virtual_now >= mc.next_poll) gate.attention = true;
  delivery_point();
}


void add_participant(Participant* p) {
  m().participants.push_back(p);
  m().next_poll = 0;
  gate.attention = true;
}

void remove_participant(Participant* p) {
  auto& list = m().participants;
  list.erase(std::remove(list.begin(), list.end(), p), list.end());
}

void request_service_at(uint64_t t) {
  Machine& mc = m();
  if (t >= mc.next_poll) return;
  mc.next_poll = t;
  if (t <= io_clock.time_us) gate.attention = true;
  // A round now nearer than the points left at the far count allow for.
  if (gate.points_left > POINTS_PER_READING) gate.points_left = POINTS_PER_READING;
}

void wake_at_us(uint64_t t) {
  std::vector<uint64_t>& alarms = m().alarms;
  if (std::find(alarms.begin(), alarms.end(), t) == alarms.end()) alarms.push_back(t);
  request_service_at(t);
}

void set_irq_line(int line, bool level, unsigned source) {
  if (line < 0 || line > 15) return;
  uint32_t bit = 1u << (source & 31);
  uint32_t& drivers = m().line_sources[line];
  drivers = level ? (drivers | bit) : (drivers & ~bit);
  pics().set_line(line, drivers != 0);
  if (level) gate.attention = true;  // a rising line latches a request
}

bool interrupts_enabled() { return gate.interrupt_flag; }

void poll_round(int timeout_ms) { poll_round_us(timeout_ms > 0 ? static_cast<uint64_t>(timeout_ms) * 1000 : 0); }

void poll_round_us(uint64_t timeout_us) {
  Machine& mc = m();
  if (mc.polling) return;
  ++mc.polling;
  std::vector<pollfd>& fds = mc.fds;
  std::vector<size_t>& first = mc.first;
  std::vector<Participant*>& who = mc.who;
  fds.clear();
  // Gathered from the most recently added participant back, so the
  // terminal (added after the serial lines) has the first entries of the
  // set; each participant is still handed only its own entries. A copy,
  // since service may add or remove participants.
  who.assign(mc.participants.rbegin(), mc.participants.rend());
  first.assign(who.size() + 1, 0);
  for (size_t i = 0; i < who.size(); ++i) {
    first[i] = fds.size();
    who[i]->add_fds(fds);
  }
  first[who.size()] = fds.size();
  // A wait also ends at a signal's byte (the entry after the participants').
  bool wake_entry = timeout_us > 0 && wake_pipe[0] >= 0;
  if (wake_entry) fds.push_back({wake_pipe[0], POLLIN, 0});
  int events = 0;
  if (!fds.empty() || timeout_us > 0) {
    timespec wait{static_cast<time_t>(timeout_us / 1'000'000), static_cast<long>(timeout_us % 1'000'000) * 1000};
    events = ::ppoll(fds.empty() ? nullptr : fds.data(), fds.size(), &wait, nullptr);
    if (events <= 0)
      for (pollfd& f : fds) f.revents = 0;
  }
  if (wake_entry) {
    if (fds.back().revents) {
      drain_wake_pipe();
      --events;
    }
    fds.pop_back();
  }
  uint64_t now = now_us();
  if (events > 0) mc.last_event = now;
  if (!mc.alarms.empty())
    mc.alarms.erase(std::remove_if(mc.alarms.begin(), mc.alarms.end(), [now](uint64_t t) { return t <= now; }),
                    mc.alarms.end());
  for (size_t i = 0; i < who.size(); ++i) {
    if (std::find(mc.participants.begin(), mc.participants.end(), who[i]) == mc.participants.end()) continue;
    who[i]->service(fds.data() + first[i], first[i + 1] - first[i], now);
  }
  // A due time already past (a participant that wants another round at
  // once) still leaves 100 us between rounds, so it cannot turn delivery
  // points into a stream of poll() calls. The gap counts from the end of
  // this round: a round that drew a frame for a millisecond still leaves the
  // program its 100 us to take what the round delivered.
  uint64_t end = mc.virtual_clock ? now : real_now_us();
  mc.next_poll = std::min(end + 1000, std::max(earliest_due(), end + 100));
  --mc.polling;
}

// The clock is read afresh at every POINTS_PER_READING-th delivery point,
// else the latest reading stands; while the next poll round is more than
// FAR_FROM_ROUND_US away, at every POINTS_WHEN_FAR-th. A busy program
// passes delivery points every microsecond or so, so the reading before a
// round comes well ahead of it, the round a few microseconds late at most,
// and most delivery points cost no clock read. Whatever makes the latest
// reading due (a reading past the next round, a round asked for by a time
// already reached) or may latch a request sets the gate's attention, so
// the points in between look at nothing else.
void delivery_point_slow() {
  Machine& mc = m();
  if (signal_seen) act_on_signal();
  uint64_t t = io_clock.time_us;
  bool read = gate.points_left == 0;
  if (read) {
    gate.points_left = POINTS_PER_READING;
    t = now_us();
  }
  gate.attention = false;
  if (t >= mc.next_poll) poll_round(0);
  deliver_pending();
  if (read && io_clock.time_us + FAR_FROM_ROUND_US < mc.next_poll) gate.points_left = POINTS_WHEN_FAR;
  if (pics().may_request() || io_clock.time_us >= mc.next_poll) gate.attention = true;
}

void note_signal(int sig) {
  signal_seen = sig;
  wake_idle_wait();
}

void wake_idle_wait() {
  int saved = errno;
  char byte = 1;
  if (wake_pipe[1] >= 0) {
    ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved;
}
int pending_signal() { return signal_seen; }

namespace {
uint64_t idle_count = 0;
}  // namespace

uint64_t program_idle_count() { return idle_count; }

void idle_wait() {
  Machine& mc = m();
  if (signal_seen && gate.interrupt_flag) act_on_signal();
  ++idle_count;
  // What was held back only until the program caught up comes now, without
  // a wait: one wake-up then takes all that fell due.
  bool released = false;
  uint64_t now = now_us();
  for (Participant* p : mc.participants) released = p->program_idle(now) || released;
  if (released) {
    delivery_point();
    return;
  }
  if (!mc.virtual_clock) {
    // To the microsecond: a line taken in bursts may be due again within a
    // millisecond (due times are on the 1 ms grid otherwise).
    uint64_t cap = now - mc.last_event < ACTIVE_TAIL_US ? ACTIVE_CAP_US : QUIET_CAP_US;
    uint64_t due = std::min(earliest_due(), now + cap);
    poll_round_us(due <= now ? 0 : due - now);
  } else {
    poll_round(0);
  }
  delivery_point();
}

}  // namespace hosted
