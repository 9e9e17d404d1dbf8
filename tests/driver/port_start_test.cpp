// Starting and stopping ports: the reasons a start fails, as the status row
// shows them, and what a failed or never-made start leaves on the vectors and
// the interrupt controllers.
#include <gtest/gtest.h>

#include "platform/interrupts.h"
#include "platform/io_ports.h"
#include "tests/driver/driver_fixture.h"

namespace {

struct FailedStart {
  const char* name;
  int16_t irq;
  uint16_t addr;
  int32_t baud;
  char parity;
  int16_t word, stop;
  const char* text;
};

// 0x2E8 has no UART wired in these tests.
const FailedStart failed_starts[] = {
    {"irq 1", 1, 0x2E8, 9600, 'N', 8, 1, "Invalid IRQ"},
    {"irq 16", 16, 0x2E8, 9600, 'N', 8, 1, "Invalid IRQ"},
    {"irq -1", -1, 0x2E8, 9600, 'N', 8, 1, "Invalid IRQ"},
    {"parity '.'", 2, 0x2E8, 9600, '.', 8, 1, "Invalid port cfg"},
    {"parity 'M'", 2, 0x2E8, 9600, 'M', 8, 1, "Invalid port cfg"},
    {"parity zero byte", 2, 0x2E8, 9600, 0, 8, 1, "Invalid port cfg"},
    {"word 6", 2, 0x2E8, 9600, 'N', 6, 1, "Invalid port cfg"},
    {"word 9", 2, 0x2E8, 9600, 'N', 9, 1, "Invalid port cfg"},
    {"stop 0", 2, 0x2E8, 9600, 'N', 8, 0, "Invalid port cfg"},
    {"stop 3", 2, 0x2E8, 9600, 'N', 8, 3, "Invalid port cfg"},
    {"baud 0", 2, 0x2E8, 0, 'N', 8, 1, "Invalid port cfg"},
    {"baud 115201", 2, 0x2E8, 115201, 'N', 8, 1, "Invalid port cfg"},
    {"no UART at the address", 2, 0x2E8, 9600, 'N', 8, 1, "  Can not set UART at 02E8"},
    {"no UART, rate 1 (latch reads 0xFFFF)", 2, 0x2E8, 1, 'N', 8, 1, "  Can not set UART at 02E8"},
    {"no UART, slave line", 15, 0x2E8, 115200, 'e', 7, 2, "  Can not set UART at 02E8"},
};

TEST_F(DriverTest, FailedStartsShowTheirReasonAndLeaveTheLineAlone) {
  for (const FailedStart& c : failed_starts) {
    SCOPED_TRACE(c.name);
    ports[3].active = 1;  // a start that fails clears it whatever it was
    isr_t before_master = get_vector(0x0A), before_slave = get_vector(0x77);
    uint8_t masks[2] = {inp(0x21), inp(0xA1)};
    EXPECT_EQ(comstart(3, c.irq, c.addr, c.baud, c.parity, c.word, c.stop), 1);
    EXPECT_EQ(status(3), c.text);
    EXPECT_EQ(ports[3].active, 0);
    // Vector taken for the attempt is given back at once.
    EXPECT_EQ(get_vector(0x0A), before_master);
    EXPECT_EQ(get_vector(0x77), before_slave);
    EXPECT_EQ(inp(0x21), masks[0]);
    EXPECT_EQ(inp(0xA1), masks[1]);
  }
}

TEST_F(DriverTest, ConflictWithAnActivePortBelowTheCount) {
  ports[0].active = 1;
  ports[0].irq = 4;
  ports[3].irq = 4;
  EXPECT_EQ(port_restart(3), 1);
  EXPECT_EQ(status(3), "IRQ Conflict");
  EXPECT_EQ(ports[3].active, 0);

  // A port at or above the count is not looked at, nor an inactive one.
  port_count = 3;
  ports[3].active = 1;
  ports[1].irq = 4;
  ports[1].active = 0;
  EXPECT_EQ(comstart(0, 4, 0x2E8, 9600, 'N', 8, 1), 1);
  EXPECT_EQ(status(0), "  Can not set UART at 02E8");
}

TEST_F(DriverTest, StopOfAPortThatNeverStartedTouchesNothing) {
  isr_t before = get_vector(0x0C);
  uint8_t mask = inp(0x21);
  port_stop(0);
  EXPECT_EQ(get_vector(0x0C), before);
  EXPECT_EQ(inp(0x21), mask);
}

}  // namespace
