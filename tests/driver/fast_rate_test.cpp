// Rates above 115200: kept by the restart, run by the UART at the true rate
// and handed to the line as such, refused with the line's reason when its
// device cannot make them, and ended by the next rate the divisor can make.
#include <gtest/gtest.h>

#include <string>

#include "pc/uart.h"
#include "monitor/port_rec.h"
#include "monitor/serial/port_control.h"
#include "tests/driver/driver_fixture.h"

namespace {

using testing_support::rig_uart;
using testing_support::run_for;
using testing_support::scripted_line;


TEST_F(DriverTest, FastRatesRunAtTheirTrueRate) {
  const struct { int32_t rate; const char* text; } cases[] = {
      {230400, "03F8,230400,N,8,1"},   {460800, "03F8,460800,N,8,1"},   {921600, "03F8,921600,N,8,1"},
      {1000000, "03F8,1000000,N,8,1"}, {2000000, "03F8,2000000,N,8,1"}, {3000000, "03F8,3000000,N,8,1"},
      {115201, "03F8,115201,N,8,1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    ports[0].baud = c.rate;
    EXPECT_EQ(port_restart(0), 0);
    EXPECT_EQ(ports[0].baud, c.rate) << "kept, not replaced";
    EXPECT_EQ(status(0), c.text);
    run_for(5000);
    EXPECT_EQ(scripted_line(0).settings.rate, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(rig_uart(0).state().divisor, 1);
    EXPECT_EQ(rig_uart(0).char_time_ns(), 10'000'000'000ull / static_cast<uint64_t>(c.rate));
    port_stop(0);
  }
  // Back to a rate of the divisor: the fast rate is gone.
  ports[0].baud = 9600;
  port_restart(0);
  run_for(5000);
  EXPECT_EQ(scripted_line(0).settings.rate, 9600u);
  EXPECT_EQ(rig_uart(0).char_time_ns(), 1'041'666u);
}

TEST_F(DriverTest, AFastRateTheDeviceRefusesShowsTheDevicesReason) {
  scripted_line(0).refusal = "Invalid argument";
  ports[0].baud = 3000000;
  EXPECT_EQ(port_restart(0), 1);
  EXPECT_EQ(ports[0].active, 0);
  EXPECT_EQ(status(0), "03F8,3000000 refused: Invalid argument");
  run_for(5000);
  EXPECT_NE(scripted_line(0).settings.rate, 3000000u);
  // A long reason is cut where the status text ends.
  scripted_line(0).refusal = std::string(60, 'r');
  port_restart(0);
  EXPECT_EQ(status(0).size(), sizeof ports[0].status_text - 1);
  EXPECT_EQ(status(0).substr(0, 23), "03F8,3000000 refused: r");
  // A rate the divisor makes needs no device's word.
  ports[0].baud = 115200;
  EXPECT_EQ(port_restart(0), 0);
  EXPECT_EQ(status(0), "03F8,115200,N,8,1");
}

TEST_F(DriverTest, AFastRateAtAnAddressWithoutAUartCannotBeSet) {
  EXPECT_EQ(comstart(3, 2, 0x2E8, 921600, 'N', 8, 1), 1);
  EXPECT_EQ(status(3), "  Can not set UART at 02E8");
}

}  // namespace
