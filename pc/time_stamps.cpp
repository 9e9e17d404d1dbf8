// The clock, the calendar and arrival times on the hosted PC. The steady
// clock is the machine's; the calendar is the system's real-time clock. The
// distance between the two is read again at most once a second when a
// reading is turned into a date, so a clock set meanwhile shows within a
// second, and two readings close together (bytes of one read, told as two
// runs) never come out a microsecond apart the wrong way.
#include "platform/time_stamps.h"

#include <time.h>

#include "service/command_line.h"
#include "pc/machine.h"
#include "pc/uart_board.h"

namespace {

// The calendar of a machine on the virtual clock starts here (2026-01-01
// 00:00:00 UTC), so that tests see the same dates every run.
constexpr uint64_t VIRTUAL_EPOCH_US = 1767225600ull * 1000000;

uint64_t read_clock_us(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

uint64_t clock_us() { return hosted::io_time_us(); }

uint64_t calendar_us(uint64_t clock) {
  if (hosted::clock_is_virtual()) return VIRTUAL_EPOCH_US + clock;
  static uint64_t offset = 0, read_at = 0;  // real minus steady, and when (steady)
  uint64_t steady = read_clock_us(CLOCK_MONOTONIC);
  if (read_at == 0 || steady - read_at >= 1'000'000) {
    uint64_t real = read_clock_us(CLOCK_REALTIME);
    offset = real > steady ? real - steady : 0;
    read_at = steady;
  }
  return clock + offset;
}

uint64_t rx_arrival_us(uint16_t addr) {
  hosted::Uart* uart = hosted::uart_at(addr);
  return uart ? uart->arrival_ns(0) / 1000 : 0;
}

void rx_times_wanted(uint16_t addr, bool wanted) {
  hosted::Uart* uart = hosted::uart_at(addr);
  if (uart) uart->set_times_wanted(wanted);
}

bool time_files_wanted() { return hosted::command_line().times; }

const char* program_version_text() { return hosted::program_version(); }
