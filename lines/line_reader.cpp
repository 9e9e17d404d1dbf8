// The reading thread, its epoll set and the lines' time-stamped rings.
#include "lines/line_reader.h"

#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lines/quiet_thread.h"
#include "pc/machine.h"

namespace hosted {
namespace {

// A line's ring holds this much read and not yet taken: well over a second
// of the fastest line, and as much as the UART's wire takes at once.
constexpr size_t RING_BYTES = 65536;
constexpr size_t READ_BYTES = 4096;
constexpr int SLOTS = 256;

uint64_t real_now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

struct Slot {
  std::mutex m;
  bool active = false;
  uint32_t generation = 0;
  int fd = -1;
  std::vector<uint8_t> ring;  // RING_BYTES once used
  size_t head = 0, size = 0;
  struct Read {
    uint32_t n;
    uint64_t stamp_ns;
  };
  std::deque<Read> reads;
  bool ended = false;
  bool armed = false;
  std::atomic<bool> ready{false};  // bytes or the end wait to be taken
  std::atomic<bool> wake{true};    // a read into an empty ring wakes the machine
};

struct Reader {
  int epoll_fd = -1;
  Slot slots[SLOTS];
  std::mutex alloc;
  bool running = false;
};

Reader& reader() {
  // Never destroyed: the thread may still wait in epoll_wait as the
  // process ends.
  static Reader* r = new Reader;
  return *r;
}

uint64_t key(int index, uint32_t generation) { return (static_cast<uint64_t>(generation) << 32) | static_cast<uint32_t>(index); }

void arm(Reader& r, Slot& s, int index) {
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.u64 = key(index, s.generation);
  s.armed = ::epoll_ctl(r.epoll_fd, EPOLL_CTL_MOD, s.fd, &ev) == 0;
}

// One event of a slot: reads what the kernel has (one read, unless it
// filled the buffer), all of it stamped with the time of the wake-up.
void read_slot(Reader& r, int index, uint32_t generation) {
  Slot& s = r.slots[index];
  bool woke_machine = false;
  {
    std::lock_guard<std::mutex> g(s.m);
    if (!s.active || s.generation != generation) return;
    s.armed = false;
    uint64_t stamp = real_now_ns();
    bool was_empty = s.reads.empty() && !s.ended;
    for (;;) {
      size_t room = RING_BYTES - s.size;
      if (room == 0) break;  // armed again once the machine takes some
      uint8_t buf[READ_BYTES];
      size_t want = room < sizeof buf ? room : sizeof buf;
      ssize_t n = ::read(s.fd, buf, want);
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) s.ring[(s.head + s.size + static_cast<size_t>(i)) % RING_BYTES] = buf[i];
        s.size += static_cast<size_t>(n);
        if (!s.reads.empty() && s.reads.back().stamp_ns == stamp) s.reads.back().n += static_cast<uint32_t>(n);
        else s.reads.push_back({static_cast<uint32_t>(n), stamp});
        if (static_cast<size_t>(n) == want) continue;
        arm(r, s, index);
        break;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        arm(r, s, index);
        break;
      }
      s.ended = true;  // end of file, a hang-up (EIO) or an error: not armed again
      break;
    }
    if (s.size > 0 || s.ended) {
      woke_machine = was_empty && (s.ended || s.wake.load(std::memory_order_relaxed));
      s.ready.store(true, std::memory_order_release);
    }
  }
  if (woke_machine) wake_idle_wait();
}

void run_reader(Reader* r) {
  epoll_event events[16];
  for (;;) {
    int n = ::epoll_wait(r->epoll_fd, events, 16, -1);
    for (int i = 0; i < n; ++i) {
      uint64_t k = events[i].data.u64;
      int index = static_cast<int>(k & 0xFFFFFFFFu);
      if (index >= 0 && index < SLOTS) read_slot(*r, index, static_cast<uint32_t>(k >> 32));
    }
  }
}

// The thread and its epoll set, made once.
bool start_reader(Reader& r) {
  if (r.running) return true;
  r.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (r.epoll_fd < 0) return false;
  try {
    quiet_thread([&r] { run_reader(&r); }).detach();
  } catch (...) {
    ::close(r.epoll_fd);
    r.epoll_fd = -1;
    return false;
  }
  r.running = true;
  return true;
}

}  // namespace

bool line_reader_running() { return reader().running; }

void ReadSlot::start(int fd) {
  stop();
  Reader& r = reader();
  int index = -1;
  {
    std::lock_guard<std::mutex> g(r.alloc);
    if (!start_reader(r)) return;
    for (int i = 0; i < SLOTS && index < 0; ++i) {
      std::lock_guard<std::mutex> sg(r.slots[i].m);
      if (!r.slots[i].active) {
        r.slots[i].active = true;
        index = i;
      }
    }
  }
  if (index < 0) return;
  Slot& s = r.slots[index];
  std::lock_guard<std::mutex> g(s.m);
  if (s.ring.empty()) s.ring.resize(RING_BYTES);
  ++s.generation;
  s.fd = fd;
  s.head = s.size = 0;
  s.reads.clear();
  s.ended = false;
  s.ready.store(false);
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.u64 = key(index, s.generation);
  if (::epoll_ctl(r.epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) {
    s.active = false;
    return;
  }
  s.armed = true;
  index_ = index;
  fd_ = fd;
}

void ReadSlot::stop() {
  if (index_ < 0) return;
  Reader& r = reader();
  Slot& s = r.slots[index_];
  {
    std::lock_guard<std::mutex> g(s.m);
    ::epoll_ctl(r.epoll_fd, EPOLL_CTL_DEL, s.fd, nullptr);
    ++s.generation;
    s.active = false;
    s.fd = -1;
    s.head = s.size = 0;
    s.reads.clear();
    s.ended = false;
    s.ready.store(false);
  }
  index_ = -1;
  fd_ = -1;
}

size_t ReadSlot::take(uint8_t* out, size_t most, uint64_t* stamp_ns) {
  if (index_ < 0 || most == 0) return 0;
  Slot& s = reader().slots[index_];
  if (!s.ready.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> g(s.m);
  if (s.reads.empty()) return 0;
  Slot::Read& first = s.reads.front();
  size_t n = first.n < most ? first.n : most;
  for (size_t i = 0; i < n; ++i) out[i] = s.ring[(s.head + i) % RING_BYTES];
  s.head = (s.head + n) % RING_BYTES;
  s.size -= n;
  *stamp_ns = first.stamp_ns;
  first.n -= static_cast<uint32_t>(n);
  if (first.n == 0) s.reads.pop_front();
  if (s.reads.empty() && !s.ended) s.ready.store(false, std::memory_order_release);
  // A full ring left the descriptor unarmed: there is room again.
  if (!s.armed && !s.ended) arm(reader(), s, index_);
  return n;
}

bool ReadSlot::ended() const {
  if (index_ < 0) return false;
  Slot& s = reader().slots[index_];
  if (!s.ready.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> g(s.m);
  return s.ended && s.reads.empty();
}

void ReadSlot::set_wake(bool wake) {
  if (index_ >= 0) reader().slots[index_].wake.store(wake, std::memory_order_relaxed);
}

bool ReadSlot::ready() const { return index_ >= 0 && reader().slots[index_].ready.load(std::memory_order_acquire); }

}  // namespace hosted
