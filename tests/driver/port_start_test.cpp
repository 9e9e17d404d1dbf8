// Starting and stopping ports: the reasons a start fails, the settings read
// back from the UART, the interrupt lines of both controllers, the vector
// given back, and the rate rounding before a start.
#include <gtest/gtest.h>

#include <cstdio>

#include "terminal/console_state.h"
#include "pc/machine.h"
#include "monitor/layout.h"
#include "monitor/resize.h"
#include "monitor/serial/port_service.h"
#include "platform/interrupts.h"
#include "platform/io_ports.h"
#include "tests/driver/driver_fixture.h"

namespace {

using testing_support::rig_uart;
using testing_support::run_for;
using testing_support::scripted_line;

struct FailedStart {
  const char* name;
  int16_t irq;
  uint16_t addr;
  int32_t baud;
  char parity;
  int16_t word, stop;
  const char* text;
};

const FailedStart failed_starts[] = {
    {"irq 1", 1, 0x3F8, 9600, 'N', 8, 1, "Invalid IRQ"},
    {"irq 16", 16, 0x3F8, 9600, 'N', 8, 1, "Invalid IRQ"},
    {"irq -1", -1, 0x3F8, 9600, 'N', 8, 1, "Invalid IRQ"},
    {"parity '.'", 2, 0x3F8, 9600, '.', 8, 1, "Invalid port cfg"},
    {"parity 'M'", 2, 0x3F8, 9600, 'M', 8, 1, "Invalid port cfg"},
    {"parity zero byte", 2, 0x3F8, 9600, 0, 8, 1, "Invalid port cfg"},
    {"word 6", 2, 0x3F8, 9600, 'N', 6, 1, "Invalid port cfg"},
    {"word 9", 2, 0x3F8, 9600, 'N', 9, 1, "Invalid port cfg"},
    {"stop 0", 2, 0x3F8, 9600, 'N', 8, 0, "Invalid port cfg"},
    {"stop 3", 2, 0x3F8, 9600, 'N', 8, 3, "Invalid port cfg"},
    {"baud 0", 2, 0x3F8, 0, 'N', 8, 1, "Invalid port cfg"},
    {"rate 1 needs a divisor wider than the latch", 2, 0x3F8, 1, 'N', 8, 1, "  Can not set UART at 03F8"},
    {"no UART at the address", 2, 0x2E8, 9600, 'N', 8, 1, "  Can not set UART at 02E8"},
    {"no UART, rate 1 (the empty latch reads 0xFFFF)", 2, 0x2E8, 1, 'N', 8, 1, "  Can not set UART at 02E8"},
    {"no UART, slave line", 15, 0x2E8, 115200, 'e', 7, 2, "  Can not set UART at 02E8"},
};

TEST_F(DriverTest, FailedStartsShowTheirReasonAndLeaveTheLineAlone) {
  for (const FailedStart& c : failed_starts) {
    SCOPED_TRACE(c.name);
    ports[3].active = 1;  // a failed start clears it whatever it was
    isr_t before_master = get_vector(0x0A), before_slave = get_vector(0x77);
    uint8_t masks[2] = {inp(0x21), inp(0xA1)};
    EXPECT_EQ(comstart(3, c.irq, c.addr, c.baud, c.parity, c.word, c.stop), 1);
    EXPECT_EQ(status(3), c.text);
    EXPECT_EQ(ports[3].active, 0);
    // A vector taken for the attempt is given back at once.
    EXPECT_EQ(get_vector(0x0A), before_master);
    EXPECT_EQ(get_vector(0x77), before_slave);
    EXPECT_EQ(inp(0x21), masks[0]);
    EXPECT_EQ(inp(0xA1), masks[1]);
    EXPECT_EQ(rig_uart(0).state().ier, 0);
  }
}

struct ReadBack {
  char parity;
  int16_t word, stop;
  const char* text;
  char line_parity;
};

TEST_F(DriverTest, StatusShowsTheSettingsReadBackFromTheUart) {
  const ReadBack cases[] = {
      {'n', 8, 1, "03F8,9600,N,8,1", 'N'},
      {' ', 8, 1, "03F8,9600, ,8,1", 'N'},  // even-select without parity enable
      {'e', 7, 2, "03F8,9600,E,7,2", 'E'},
      {'O', 7, 1, "03F8,9600,O,7,1", 'O'},
  };
  for (const ReadBack& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(comstart(0, 4, 0x3F8, 9600, c.parity, c.word, c.stop), 0);
    EXPECT_EQ(status(0), c.text);
    EXPECT_EQ(ports[0].active, 1);
    run_for(5000);
    const hosted::LineSettings& line = scripted_line(0).settings;
    EXPECT_EQ(line.rate, 9600u);
    EXPECT_EQ(line.parity, c.line_parity);
    EXPECT_EQ(line.data_bits, c.word);
    EXPECT_EQ(line.stop_bits, c.stop);
    comstop(0, 4, 0x3F8);
  }
}

struct LineCase {
  int irq;
  int vector;
  uint16_t mask_port;
  uint8_t bit;
  int16_t pic_port;
};

// Each line on its own controller: the vector, the mask bit, the command
// port, and that bytes really arrive through it and stop when the port stops.
TEST_F(DriverTest, InterruptLinesOfBothControllers) {
  const LineCase cases[] = {
      {2, 0x0A, 0x21, 0x04, 0x20},
      {4, 0x0C, 0x21, 0x10, 0x20},
      {9, 0x71, 0xA1, 0x02, 0xA0},
      {15, 0x77, 0xA1, 0x80, 0xA0},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.irq);
    rig({{0x3F8, c.irq}});
    ports[0].irq = static_cast<int16_t>(c.irq);
    ports[0].baud = 9600;
    isr_t original = get_vector(c.vector);
    uint16_t other_mask = c.mask_port == 0x21 ? 0xA1 : 0x21;
    uint8_t other_before = inp(other_mask);

    ASSERT_EQ(port_restart(0), 0) << status(0);
    EXPECT_EQ(get_vector(c.vector), comisr0);
    EXPECT_EQ(inp(c.mask_port) & c.bit, 0);
    EXPECT_EQ(inp(other_mask), other_before);
    EXPECT_EQ(ports[0].pic_port, c.pic_port);
    // All four causes enabled; the transmit-empty interrupt that came at
    // once found nothing to send and switched the transmitter off again.
    EXPECT_EQ(rig_uart(0).state().ier, 0x0D);
    EXPECT_EQ(rig_uart(0).state().mcr, 0x0F);
    scripted_line(0).push_rx("ab");
    run_for(5000);
    EXPECT_EQ(comrecv(0), 'a');
    EXPECT_EQ(comrecv(0), 'b');
    EXPECT_TRUE(scripted_line(0).dtr && scripted_line(0).rts);

    port_stop(0);
    EXPECT_EQ(get_vector(c.vector), original);
    EXPECT_EQ(inp(c.mask_port) & c.bit, c.bit);
    EXPECT_EQ(rig_uart(0).state().ier, 0);
    EXPECT_EQ(rig_uart(0).state().mcr, 0);
    scripted_line(0).push_rx("c");
    run_for(5000);
    EXPECT_EQ(ports[0].rx_count, 2u);
    EXPECT_FALSE(scripted_line(0).dtr || scripted_line(0).rts);
  }
}

void marker_handler() {}

TEST_F(DriverTest, SavedVectorIsTheOneFromBeforeTheFirstStart) {
  set_vector(0x0C, marker_handler);
  ports[0].parity = '.';
  port_restart(0);
  EXPECT_EQ(status(0), "Invalid port cfg");
  EXPECT_EQ(get_vector(0x0C), marker_handler);

  ports[0].parity = 'N';
  ASSERT_EQ(port_restart(0), 0);
  // Started twice without a stop: the line's own routine is not taken for
  // the vector to give back.
  ASSERT_EQ(port_restart(0), 0);
  EXPECT_EQ(saved_vector[0], marker_handler);
  port_stop(0);
  EXPECT_EQ(get_vector(0x0C), marker_handler);
}

TEST_F(DriverTest, StopOfAPortThatNeverStartedTouchesNothing) {
  isr_t before = get_vector(0x0C);
  uint8_t mask = inp(0x21);
  port_stop(0);
  EXPECT_EQ(get_vector(0x0C), before);
  EXPECT_EQ(inp(0x21), mask);
  EXPECT_EQ(rig_uart(0).state().ier, 0);
}

TEST_F(DriverTest, ConflictOnlyWithActivePortsBelowTheCount) {
  ports[0].active = 1;
  ports[0].irq = 4;
  ports[3].irq = 4;
  EXPECT_EQ(port_restart(3), 1);
  EXPECT_EQ(status(3), "IRQ Conflict");
  EXPECT_EQ(ports[3].active, 0);

  port_count = 3;
  ports[0].active = 0;  // inactive below the count
  ports[3].active = 1;  // active, but at the count
  ports[1].irq = 4;
  EXPECT_EQ(port_restart(1), 0) << status(1);
}

// Two ports on one line: the lower setup number wins at the layout, and the
// same port keeps the line across a window resize, which stops and restarts
// every port without clearing active.
TEST_F(DriverTest, ConflictSurvivesAResize) {
  port_count = 3;
  ports[0].irq = 5;
  ports[2].irq = 5;
  layout_windows(1);
  EXPECT_EQ(ports[0].active, 1);
  EXPECT_EQ(status(2), "IRQ Conflict");
  EXPECT_EQ(get_vector(0x0D), comisr0);

  hosted::push_keys("\r");
  resize_windows();
  EXPECT_EQ(ports[0].active, 1);
  EXPECT_EQ(ports[2].active, 0);
  EXPECT_EQ(status(2), "IRQ Conflict");
  EXPECT_EQ(status(0), "03F8,1200,N,8,1");
  EXPECT_EQ(get_vector(0x0D), comisr0);
}

struct RateCase {
  int32_t asked, stored;
  const char* text;
};

TEST_F(DriverTest, RestartRoundsTheRateBeforeTheStart) {
  const RateCase cases[] = {
      {9600, 9600, "03F8,9600,N,8,1"},     {56000, 57600, "03F8,57600,N,8,1"},
      {110, 110, "03F8,110,N,8,1"},        {200000, 200000, "03F8,200000,N,8,1"},
      {3, 3, "03F8,3,N,8,1"},              {2, 2, "03F8,2,N,8,1"},
      {1, 2, "03F8,2,N,8,1"},              {0, 0, "Invalid port cfg"},
      {-7, -7, "Invalid port cfg"},        {INT32_MIN, INT32_MIN, "Invalid port cfg"},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.asked);
    ports[0].baud = c.asked;
    port_restart(0);
    EXPECT_EQ(ports[0].baud, c.stored);
    EXPECT_EQ(status(0), c.text);
    port_stop(0);
  }
}

TEST_F(DriverTest, EveryRateFrom4To115200ReadsBackUnchanged) {
  char expected[50];
  int failures = 0;
  for (int32_t rate = 4; rate <= 115200 && failures < 5; ++rate) {
    ports[0].baud = rate;
    if (port_restart(0) != 0 ||
        (std::snprintf(expected, sizeof expected, "03F8,%ld,N,8,1", static_cast<long>(ports[0].baud)),
         status(0) != expected)) {
      ADD_FAILURE() << "rate " << rate << " shows " << status(0);
      ++failures;
    }
    port_stop(0);
  }
}

TEST_F(DriverTest, SetupNumberOutsideTheFourEndsTheProgram) {
  const struct {
    void (*call)();
    const char* text;
  } cases[] = {
      {[] { comstart(4, 4, 0x3F8, 9600, 'N', 8, 1); }, "Invalid setup number for comstart\r\n"},
      {[] { comstop(-1, 4, 0x3F8); }, "Invalid number for comstop\r\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    int status = -1;
    try {
      c.call();
    } catch (const hosted::ProgramExit& e) {
      status = e.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
