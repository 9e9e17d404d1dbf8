// Order across lines: the UARTs hand the driver their bytes in the order
// the lines' reads took them, whatever the lines' paces, so a driver that
// takes one byte of each port in turn still takes them in that order. On
// the virtual clock, with a polled driver that goes idle (cpu_idle) when a
// pass over the ports finds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pc/machine.h"
#include "pc/uart.h"
#include "platform/interrupts.h"
#include "platform/io_ports.h"
#include "tests/support/serial_rig.h"

using namespace hosted;
using testing_support::scripted_line;

namespace {

constexpr uint16_t A = 0x3F8, B = 0x2F8;

// Divisor 1 (115200) or the given one, 8N1, no interrupts.
void program(uint16_t base, uint16_t divisor = 1) {
  outp(base + 3, 0x80);
  outp(base, static_cast<uint8_t>(divisor));
  outp(base + 1, static_cast<uint8_t>(divisor >> 8));
  outp(base + 3, 0x03);
}

// A driver that visits the ports in turn, taking at most one byte of each
// a visit, for us microseconds: what it took, each byte tagged with its
// port's letter ("A:x" as 'x' after an 'a', 'B:x' after a 'b'). Ports in
// skip are never read.
std::string drive(uint64_t us, const std::string& skip = "") {
  std::string got;
  for (uint64_t t = 0; t < us; ++t) {
    bool busy = false;
    for (char port : {'a', 'b'}) {
      if (skip.find(port) != std::string::npos) continue;
      uint16_t base = port == 'a' ? A : B;
      if (inp(base + 5) & 0x01) {
        got += port;
        got += static_cast<char>(inp(base));
        busy = true;
      }
    }
    if (!busy) cpu_idle();
    advance_clock(1);
  }
  return got;
}

std::string tagged(char port, const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    out += port;
    out += c;
  }
  return out;
}

TEST(WireOrder, BytesComeInTheOrderTheyWereReadAcrossLines) {
  struct Case {
    const char* what;
    uint64_t b_after_us;  // B's read after A's
  } cases[] = {
      {"B read 100 us after A, while A's bytes still cross its line", 100},
      {"B read at the same time as A, later in order", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::serial_rig({{A, 4}, {B, 3}});
    program(A);
    program(B);
    advance_clock(1000);
    scripted_line(0).push_rx("request");
    advance_clock(c.b_after_us);
    scripted_line(1).push_rx("ANSWER");
    EXPECT_EQ(drive(20'000), tagged('a', "request") + tagged('b', "ANSWER"));
  }
}

TEST(WireOrder, ASlowLineHoldsAnotherBackOnlyWhileItsNextByteIsDue) {
  // A at 300 bit/s: its 20 bytes take 660 ms to cross, one every 33 ms.
  // B, read 1 ms after them, does not wait for all of them: only for a
  // byte of A that falls due within a few milliseconds. So lines that
  // stream side by side each go at their own pace.
  testing_support::serial_rig({{A, 4}, {B, 3}});
  program(A, 384);
  program(B);
  advance_clock(1000);
  scripted_line(0).push_rx(std::string(20, 'x'));
  advance_clock(1000);
  uint64_t b_read_us = now_us();
  scripted_line(1).push_rx("late");
  std::string got;
  uint64_t b_done_us = 0;
  for (uint64_t t = 0; t < 200'000 && b_done_us == 0; t += 100) {
    got += drive(100);
    if (got.find("bbbbbb") == std::string::npos && std::count(got.begin(), got.end(), 'b') == 4) b_done_us = now_us();
  }
  ASSERT_NE(b_done_us, 0u) << "B never came: " << got;
  EXPECT_LE(b_done_us, b_read_us + 40'000) << "B waited for A's whole run";
}

TEST(WireOrder, ALineThatIsNotTakenHoldsNoOtherBack) {
  // Nobody reads A: its receive buffer stays full. B's bytes, read after
  // A's, still come at B's own pace.
  testing_support::serial_rig({{A, 4}, {B, 3}});
  program(A);
  program(B);
  advance_clock(1000);
  scripted_line(0).push_rx("unread");
  advance_clock(100);
  scripted_line(1).push_rx("taken");
  uint64_t began = now_us();
  std::string got;
  while (got.size() < 10 && now_us() < began + 50'000) got += drive(100, "a");
  EXPECT_EQ(got, tagged('b', "taken"));
  EXPECT_LT(now_us(), began + 5'000);
}

}  // namespace
