// The RFC 2217 backend against a real serial server on 127.0.0.1, serving one
// side of a pseudo-terminal pair; the test sits on the other side and reads
// the settings the server programmed with stty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "pc/machine.h"
#include "lines/rfc2217_backend.h"
#include "pc/uart.h"
#include "pc/uart_board.h"
#include "remote_support.h"

namespace {

using namespace remote_test;
using namespace std::chrono_literals;

// Index 0 holds a zero byte and index 255 holds 0xFF, so the string must be handled by its size,
// not as C text.
std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += char(i);
  return s;
}

std::unique_ptr<hosted::LineBackend> client_of(const ServedPty& pty) {
  std::string error;
  auto b = hosted::make_rfc2217_backend(pty.target(), error);
  EXPECT_TRUE(b) << error;
  return b;
}

// The backend on its own, with a recording sink.
class Ser2netTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hosted::machine_reset(false);
    ASSERT_TRUE(pty_.start());
    backend_ = client_of(pty_);
    // The sink is attached before the start, so nothing the backend receives can arrive without a
    // place to go.
    backend_->attach(&sink_);
    backend_->start();
  }
  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp, so the pointer is still null if the
    // server did not start.
    if (backend_) backend_->stop();
  }

  // Bytes from the far side reach the UART's side: the session is up.
  bool session_up() {
    // The ping is repeated because one written before the session is up may never arrive.
    for (int i = 0; i < 50; ++i) {
      write_fd(pty_.far(), "ping", idle_backend(*backend_));
      if (run_backend(*backend_, [&] { return sink_.received.find("ping") != std::string::npos; }, 200ms)) {
        // Several pings may be under way by now. Asking for SIZE_MAX bytes reads until the 50 ms
        // pass while the backend keeps running, so late ones land in the sink before it is cleared
        // and the tests can compare exact contents.
        read_fd(pty_.far(), SIZE_MAX, 50ms, idle_backend(*backend_));
        sink_.received.clear();
        return true;
      }
    }
    return false;
  }
  bool served_side_shows(unsigned rate, bool two_stop) {
    // The condition is never true, so each call runs the backend for the full 100 ms, giving the
    // settings time to travel between two looks at the port.
    return pty_.served_side_shows(rate, two_stop, [&] { run_backend(*backend_, [] { return false; }, 100ms); });
  }

  // Declaration order matters: the pty pair is built from the directory, and the backend is
  // destroyed first, while the sink it points to still exists.
  testing_support::ScratchDir dir_;
  ServedPty pty_{dir_};
  RecordingSink sink_;
  std::unique_ptr<hosted::LineBackend> backend_;
};

TEST_F(Ser2netTest, DataBothWaysWithEveryByteValue) {
  ASSERT_TRUE(session_up());
  // The first block ends in 0xFF, so three stand in a row here. Telnet doubles each 0xFF in data,
  // which makes six on the wire that must come back as three; 256 + 2 + 256 = 514 bytes are
  // expected.
  const std::string bytes = all_bytes() + "\xff\xff" + all_bytes();
  for (char c : bytes) backend_->transmit(uint8_t(c));
  EXPECT_EQ(read_fd(pty_.far(), bytes.size(), 5s, idle_backend(*backend_)), bytes);

  ASSERT_TRUE(write_fd(pty_.far(), bytes, idle_backend(*backend_)));
  // The wait ends at the expected size or beyond it; the comparison below then catches surplus
  // bytes.
  EXPECT_TRUE(run_backend(*backend_, [&] { return sink_.received.size() >= bytes.size(); }, 5s));
  EXPECT_EQ(sink_.received, bytes);
}

TEST_F(Ser2netTest, RateAndStopBitsReachTheServedPort) {
  ASSERT_TRUE(session_up());
  struct {
    uint32_t rate;
    int stop;
  } cases[] = {{57600, 2}, {1200, 1}, {115200, 2}};
  // Rate and stop bits both change from one case to the next, so a setting left over from the
  // previous case cannot pass.
  for (auto c : cases) {
    hosted::LineSettings s;
    s.rate = c.rate;
    s.data_bits = 8;
    s.parity = 'N';
    s.stop_bits = c.stop;
    backend_->apply_settings(s);
    EXPECT_TRUE(served_side_shows(c.rate, c.stop == 2)) << c.rate << " " << stty_of(pty_.served());
  }
}

TEST_F(Ser2netTest, ServerKilledAndRestartedGetsTheSettingsAgain) {
  hosted::LineSettings s;
  s.rate = 57600;
  s.stop_bits = 2;
  // Applied without waiting for the session, so the backend has to keep the settings until the
  // server can take them.
  backend_->apply_settings(s);
  backend_->set_modem_outputs(true, true);
  ASSERT_TRUE(session_up());
  ASSERT_TRUE(served_side_shows(57600, true));

  pty_.kill_server();
  ASSERT_TRUE(run_backend(*backend_, [&] { return backend_->health().kind() == hosted::LineHealth::down; }, 10s))
      << "the client saw the server go";
  ASSERT_TRUE(pty_.restart_server());
  // The restarted server has put the port at 9600, seen before the test runs the backend again. As
  // nothing calls apply_settings after this, the 57600 expected next can only come from the client
  // sending its settings anew.
  ASSERT_EQ(stty_speed(stty_of(pty_.served())), 9600u);
  EXPECT_TRUE(served_side_shows(57600, true)) << stty_of(pty_.served());
  ASSERT_TRUE(session_up());
  backend_->transmit(0x5A);
  EXPECT_EQ(read_fd(pty_.far(), 1, 2s, idle_backend(*backend_)), "\x5a");
  EXPECT_NE(backend_->report().find("connection lost 1 time"), std::string::npos) << backend_->report();
}

// The UART programmed through its registers on the real clock, as the
// driver does it, wired to the server.
class Ser2netUartTest : public ::testing::Test {
 protected:
  static constexpr uint16_t BASE = 0x3F8;
  void SetUp() override {
    hosted::machine_reset(false);
    ASSERT_TRUE(pty_.start());
    // The UART takes ownership of the backend, so the fixture keeps no pointer and removing the
    // UARTs is the whole cleanup.
    hosted::install_uart(BASE, 4, client_of(pty_));
  }
  void TearDown() override { hosted::remove_all_uarts(); }

  static void run_line() { run_machine(100ms); }
  static void program(uint16_t divisor, uint8_t format, uint8_t mcr) { uart_program(BASE, divisor, format, mcr); }
  static bool send(const std::string& bytes) { return uart_send(BASE, bytes); }
  static std::string receive(size_t n) { return uart_receive(BASE, n, 5s); }
  // The far side's bytes arrive through the UART: the session is up.
  bool session_up() {
    for (int i = 0; i < 50; ++i) {
      write_fd(pty_.far(), "!", idle_machine());
      if (receive(1) == "!") return true;
    }
    return false;
  }
  bool served_side_shows(unsigned rate, bool two_stop) { return pty_.served_side_shows(rate, two_stop, run_line); }

  testing_support::ScratchDir dir_;
  ServedPty pty_{dir_};
};

TEST_F(Ser2netUartTest, RegistersReachTheServedPortAndSurviveARestart) {
  // The rate is 115200 divided by the divisor: 2 gives 57600, 96 gives 1200 and 6 gives 19200. In
  // the format, 0x03 selects 8 data bits and 0x04 adds the second stop bit.
  program(2, 0x07, 0x0B);  // 57600 8N2, DTR, RTS, OUT2
  ASSERT_TRUE(session_up());
  EXPECT_TRUE(served_side_shows(57600, true)) << stty_of(pty_.served());

  const std::string bytes = all_bytes();
  ASSERT_TRUE(send(bytes));
  EXPECT_EQ(read_fd(pty_.far(), bytes.size(), 5s, idle_machine()), bytes);
  ASSERT_TRUE(write_fd(pty_.far(), bytes, idle_machine()));
  EXPECT_EQ(receive(bytes.size()), bytes);

  program(96, 0x03, 0x0B);  // 1200 8N1
  EXPECT_TRUE(served_side_shows(1200, false)) << stty_of(pty_.served());

  ASSERT_TRUE(pty_.restart_server());
  // No register is written between the restart and this check, so the 1200 8N1 must be carried
  // over by the backend.
  EXPECT_TRUE(served_side_shows(1200, false));
  program(6, 0x07, 0x0B);  // 19200 8N2 while the line was down, or just back
  ASSERT_TRUE(session_up());
  EXPECT_TRUE(served_side_shows(19200, true)) << stty_of(pty_.served());
  // The length is given because the text constructor would stop at the zero byte and keep only the
  // first 0xFF.
  const std::string escapes("\xff\x00\xff", 3);
  ASSERT_TRUE(send(escapes));
  EXPECT_EQ(read_fd(pty_.far(), 3, 5s, idle_machine()), escapes);
}

}  // namespace
