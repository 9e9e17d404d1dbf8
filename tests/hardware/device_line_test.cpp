// A device path through termios, tried on a pseudo-terminal pair made by
// socat: the programmed rate and format reach the device, bytes go both
// ways, a second user is refused as busy, and a device that goes away and
// comes back gets its settings again.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pc/machine.h"
#include "lines/device_backend.h"
#include "lines/tty_settings.h"
#include "pc/uart_board.h"
#include "platform/io_ports.h"
#include "tests/hardware/line_test_support.h"
#include "tests/support/socat_pair.h"
#include "tests/support/scratch_dir.h"

using namespace hosted;
using namespace line_tests;
using testing_support::SocatPair;

namespace {

// Puts a UART on one end of a pseudo-terminal pair, programs it through its ports and checks the
// outcome from outside: stty reads the settings of the near end, and a plain descriptor on the far
// end sends and takes bytes. The machine runs on the real clock because socat works in its own
// time. Settings reach the device some time after the registers are written, so the checks wait or
// poll before they judge.
constexpr uint16_t B = 0x2F8;

class DeviceLine : public ::testing::Test {
 protected:
  void SetUp() override { machine_reset(false); }
  void TearDown() override { remove_all_uarts(); }
  ScratchDir dir;
};

// The match is a plain substring, so callers put a space in front of a flag: "crtscts" would also
// be found in "-crtscts", while " crtscts" is not.
bool shows(const std::string& device, const std::string& what) {
  return run_command("stty -a -F " + device).find(what) != std::string::npos;
}

TEST_F(DeviceLine, GetsTheProgrammedRateAndFormatAndCarriesBytes) {
  SocatPair pair(dir.path());
  Uart& u = install_uart(B, 3, make_device_backend(pair.dev()));
  // The rate is 115200 over the divisor: 2 gives 57600, 96 gives 1200. 0x0F is eight data bits,
  // two stop bits and odd parity; 0x1A is seven data bits, one stop bit and even parity, which
  // stty shows as -parodd.
  const struct { uint16_t divisor; uint8_t lcr; const char* speed; const char* stop; const char* odd; } cases[] = {
      {2, 0x0F, "speed 57600 baud", " cstopb", " parodd"},
      {96, 0x1A, "speed 1200 baud", " -cstopb", " -parodd"},
  };
  for (const auto& c : cases) {
    uart_setup(B, c.divisor, c.lcr);
    // The condition never holds, so this waits out its whole limit and gives the new settings time
    // to reach the device.
    wait_until([] { return false; }, 20);
    EXPECT_TRUE(shows(pair.dev(), c.speed)) << c.speed;
    EXPECT_TRUE(shows(pair.dev(), c.stop));
    EXPECT_TRUE(shows(pair.dev(), c.odd));
    EXPECT_TRUE(shows(pair.dev(), " -ixon -ixoff"));
    EXPECT_TRUE(shows(pair.dev(), " -crtscts"));
  }
  // Auto-flow enable in the modem control register: the device's RTS/CTS.
  outp(B + 4, 0x2F);
  EXPECT_TRUE(wait_until([&] { return shows(pair.dev(), " crtscts"); }));
  // Only bit 5 differs from 0x2F, so the flow control goes off because of that bit and not through
  // a change of DTR or RTS.
  outp(B + 4, 0x0F);
  EXPECT_TRUE(wait_until([&] { return shows(pair.dev(), " -crtscts"); }));
  uart_setup(B, 1, 0x03);
  // O_NOCTTY keeps the terminal from becoming the test's controlling one, and O_NONBLOCK keeps a
  // read from hanging when nothing has arrived.
  int far = open(pair.far().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(far, 0);
  ASSERT_EQ(write(far, "from far\n", 9), 9);
  EXPECT_EQ(uart_receive(B, 9), "from far\n");
  ASSERT_TRUE(uart_send(B, "to far\r\n"));
  EXPECT_EQ(fd_receive(far, 8), "to far\r\n");
  EXPECT_EQ(inp(B + 6) & 0xF0, 0) << "a pseudo-terminal has no modem lines";
  close(far);
  EXPECT_EQ(u.backend().report(), "");
}

// Above 115200 the UART's fast rate reaches the device: the standard ones
// as their rate constants (so stty shows them), any other as a free rate.
TEST_F(DeviceLine, AFastRateReachesTheDevice) {
  SocatPair pair(dir.path());
  Uart& u = install_uart(B, 3, make_device_backend(pair.dev()));
  for (uint32_t rate : {921600u, 230400u, 3000000u}) {
    // Divisor 1 puts the line back to 115200 before each fast rate, so no pass starts from the
    // rate of the one before.
    uart_setup(B, 1, 0x03);
    ASSERT_EQ(u.set_fast_rate(rate), "");
    std::string speed = "speed " + std::to_string(rate) + " baud";
    EXPECT_TRUE(wait_until([&] { return shows(pair.dev(), speed); })) << speed;
  }
  uart_setup(B, 1, 0x03);
  ASSERT_EQ(u.set_fast_rate(250000), "");
  // Terminal settings belong to the device and not to a descriptor, so a second descriptor reads
  // back what the backend has set.
  int fd = open(pair.dev().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  LineSettings back;
  EXPECT_TRUE(wait_until([&] { return tty_read_back(fd, back) == 0 && back.rate == 250000; })) << back.rate;
  close(fd);
  // The next divisor ends it.
  uart_setup(B, 2, 0x03);
  EXPECT_TRUE(wait_until([&] { return shows(pair.dev(), "speed 57600 baud"); }));
}

TEST_F(DeviceLine, ASecondUserIsToldTheDeviceIsBusy) {
  SocatPair pair(dir.path());
  install_uart(B, 3, make_device_backend(pair.dev()));
  Uart& second = install_uart(0x3E8, 5, make_device_backend(pair.dev()));
  EXPECT_NE(second.backend().report().find("busy"), std::string::npos) << second.backend().report();
}

TEST_F(DeviceLine, ALostDeviceIsOpenedAgainWithItsSettings) {
  SocatPair pair(dir.path());
  Uart& u = install_uart(B, 3, make_device_backend(pair.dev()));
  uart_setup(B, 6, 0x07);  // 19200 8N2
  wait_until([] { return false; }, 20);
  ASSERT_TRUE(shows(pair.dev(), "speed 19200 baud"));
  pair.stop();
  EXPECT_TRUE(wait_until([&] { return u.backend().report().find("lost 1 time") != std::string::npos; }))
      << u.backend().report();
  EXPECT_EQ(u.backend().health().why(), "unplugged");
  // A changed due time is the sign that a retry was made, so the old one is noted first. The
  // checks after the wait then show that a failed retry leaves the line down for the same reason.
  uint64_t retry = u.backend().next_due_us();
  ASSERT_TRUE(wait_until([&] { return u.backend().next_due_us() != retry; }, 3000));  // a retry found no path
  EXPECT_EQ(u.backend().health().kind(), LineHealth::down);
  EXPECT_EQ(u.backend().health().why(), "unplugged");
  pair.start();
  // No register has been written since the loss, so the rate and the two stop bits can come only
  // from settings kept across it.
  EXPECT_TRUE(wait_until([&] { return shows(pair.dev(), "speed 19200 baud") && shows(pair.dev(), " cstopb"); }, 4000));
  EXPECT_EQ(u.backend().health().kind(), LineHealth::working);
  EXPECT_TRUE(u.backend().health().back(now_us()));
  int far = open(pair.far().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(far, 0);
  ASSERT_EQ(write(far, "back", 4), 4);
  EXPECT_EQ(uart_receive(B, 4), "back");
  close(far);
}

// The error number is handed in, so an ordinary file can stand in for the device: only its group
// matters, and the result does not depend on the rights of whoever runs the test.
TEST(DeviceFailures, PermissionErrorNamesTheGroupAndAMissingDeviceSaysSo) {
  testing_support::ScratchDir dir;
  std::string file = dir.file("device");
  testing_support::write_bytes(file, {});
  const char* tmpl = file.c_str();
  struct stat st;
  ASSERT_EQ(stat(tmpl, &st), 0);
  std::string text = open_failure_text(tmpl, EACCES);
  EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
  EXPECT_NE(text.find("belongs to group "), std::string::npos) << text;
  // The scratch file's group differs from one system to another, so the expected name is looked up
  // and not written out.
  struct group* g = getgrgid(st.st_gid);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(open_failure_words(tmpl, EACCES), "permission denied (group " + std::string(g->gr_name) + ")");
  EXPECT_EQ(open_failure_words("/dev/no-such-serial-device", ENOENT), "not found");
  EXPECT_EQ(open_failure_words(tmpl, EIO), "cannot open: input/output error");

  // This test does not use the fixture, so it resets the machine and removes the UART itself.
  machine_reset(false);
  Uart& u = install_uart(B, 3, make_device_backend("/dev/no-such-serial-device"));
  EXPECT_NE(u.backend().report().find("No such file"), std::string::npos) << u.backend().report();
  EXPECT_EQ(u.backend().health().kind(), LineHealth::down);
  EXPECT_EQ(u.backend().health().why(), "not found");
  // 0x60 is both transmitter-empty bits with no data ready and no error.
  EXPECT_EQ(inp(B + 5), 0x60) << "the UART stays present";
  remove_all_uarts();
}

}  // namespace
