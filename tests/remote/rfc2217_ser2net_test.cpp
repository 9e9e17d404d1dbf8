// The RFC 2217 backend against a real serial server on 127.0.0.1, serving one
// side of a pseudo-terminal pair; the test sits on the other side and reads
// the settings the server programmed with stty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>

#include "hosted/machine.h"
#include "hosted/serial/rfc2217_backend.h"
#include "remote_support.h"

namespace {

using namespace remote_test;
using namespace std::chrono_literals;

class Ser2netTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hosted::machine_reset(false);
    ASSERT_TRUE(socat_.start({"socat", "pty,raw,echo=0,link=" + dir_ / "served", "pty,raw,echo=0,link=" + dir_ / "far"},
                             dir_ / "socat.log"));
    ASSERT_TRUE(wait_for_path(dir_ / "served", 5s) && wait_for_path(dir_ / "far", 5s));
    port_ = free_tcp_port();
    std::ofstream(dir_ / "s2n.yaml") << "%YAML 1.1\n---\n"
                                        "connection: &testport\n"
                                        "    accepter: telnet(rfc2217),tcp,127.0.0.1," << port_ << "\n"
                                        "    enable: on\n"
                                        "    options:\n"
                                        "      kickolduser: true\n"
                                        "    connector: serialdev," << dir_ / "served" << ",9600n81,local\n";
    start_server();
    far_ = open((dir_ / "far").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(far_, 0);
    std::string error;
    backend_ = hosted::make_rfc2217_backend("127.0.0.1:" + std::to_string(port_), error);
    ASSERT_TRUE(backend_) << error;
    backend_->attach(&sink_);
    backend_->start();
  }
  void TearDown() override {
    if (backend_) backend_->stop();
    if (far_ >= 0) close(far_);
  }

  void start_server() {
    ASSERT_TRUE(server_.start({"ser2net", "-n", "-d", "-u", "-c", dir_ / "s2n.yaml"}, dir_ / "ser2net.log"));
    ASSERT_TRUE(wait_for_listener(port_, 5s));
  }

  // Bytes from the far side reach the UART's side: the session is up.
  bool session_up() {
    for (int i = 0; i < 50; ++i) {
      write_fd(far_, "ping", backend_.get());
      if (run_backend(*backend_, [&] { return sink_.received.find("ping") != std::string::npos; }, 200ms)) {
        read_fd(far_, SIZE_MAX, 50ms, backend_.get());
        sink_.received.clear();
        return true;
      }
    }
    return false;
  }

  // Runs the backend until the served side shows the rate and stop bits.
  bool served_side_shows(unsigned rate, bool two_stop) {
    for (int i = 0; i < 50; ++i) {
      std::string s = stty_of(dir_ / "served");
      if (stty_speed(s) == rate && stty_flag(s, "cstopb") == two_stop) return true;
      run_backend(*backend_, [] { return false; }, 100ms);
    }
    return false;
  }

  TempDir dir_;
  Child socat_, server_;
  int port_ = 0;
  int far_ = -1;
  RecordingSink sink_;
  std::unique_ptr<hosted::LineBackend> backend_;
};

std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += char(i);
  return s;
}

TEST_F(Ser2netTest, DataBothWaysWithEveryByteValue) {
  ASSERT_TRUE(session_up());
  const std::string bytes = all_bytes() + "\xff\xff" + all_bytes();
  for (char c : bytes) backend_->transmit(uint8_t(c));
  EXPECT_EQ(read_fd(far_, bytes.size(), 5s, backend_.get()), bytes);

  ASSERT_TRUE(write_fd(far_, bytes, backend_.get()));
  EXPECT_TRUE(run_backend(*backend_, [&] { return sink_.received.size() >= bytes.size(); }, 5s));
  EXPECT_EQ(sink_.received, bytes);
}

TEST_F(Ser2netTest, RateAndStopBitsReachTheServedPort) {
  ASSERT_TRUE(session_up());
  struct {
    uint32_t rate;
    int stop;
  } cases[] = {{57600, 2}, {1200, 1}, {115200, 2}};
  for (auto c : cases) {
    hosted::LineSettings s;
    s.rate = c.rate;
    s.data_bits = 8;
    s.parity = 'N';
    s.stop_bits = c.stop;
    backend_->apply_settings(s);
    EXPECT_TRUE(served_side_shows(c.rate, c.stop == 2)) << c.rate << " " << stty_of(dir_ / "served");
  }
}

TEST_F(Ser2netTest, ServerKilledAndRestartedGetsTheSettingsAgain) {
  hosted::LineSettings s;
  s.rate = 57600;
  s.stop_bits = 2;
  backend_->apply_settings(s);
  backend_->set_modem_outputs(true, true);
  ASSERT_TRUE(session_up());
  ASSERT_TRUE(served_side_shows(57600, true));

  server_.kill();
  run_backend(*backend_, [] { return false; }, 300ms);
  // The port left as the server's defaults would leave it.
  std::system(("stty -F '" + dir_ / "served" + "' 9600 -cstopb").c_str());
  ASSERT_TRUE(served_side_shows(9600, false));

  start_server();
  EXPECT_TRUE(served_side_shows(57600, true)) << stty_of(dir_ / "served");
  ASSERT_TRUE(session_up());
  backend_->transmit(0x5A);
  EXPECT_EQ(read_fd(far_, 1, 2s, backend_.get()), "\x5a");
  EXPECT_NE(backend_->report().find("connection lost 1 time"), std::string::npos) << backend_->report();
}

}  // namespace
