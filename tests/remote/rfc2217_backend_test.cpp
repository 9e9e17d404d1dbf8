// The RFC 2217 backend against a scripted server on 127.0.0.1 that
// acknowledges nothing: what the client sends and when, what it makes of
// modem-state notifications, and the reconnect after the server hangs up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "pc/machine.h"
#include "lines/rfc2217_backend.h"
#include "pc/uart_board.h"
#include "remote_support.h"

namespace {

using namespace remote_test;
using namespace std::chrono_literals;
using hosted::ModemInputs;

class ScriptedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hosted::machine_reset(false);
    int port = 0;
    listener_ = listen_on_loopback(port);
    ASSERT_GE(listener_, 0);
    std::string error;
    target_ = "127.0.0.1:" + std::to_string(port);
    backend_ = hosted::make_rfc2217_backend(target_, error);
    ASSERT_TRUE(backend_) << error;
    backend_->attach(&sink_);
    line_ = backend_.get();
  }
  void TearDown() override {
    backend_->stop();
    hosted::remove_all_uarts();
    if (peer_ >= 0) close(peer_);
    close(listener_);
  }

  bool accept_client(std::chrono::milliseconds limit = 3s) {
    return run_backend(*line_, [&] { return (peer_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; },
                       limit);
  }
  void say(const std::string& bytes) { ASSERT_TRUE(write_fd(peer_, bytes, idle_backend(*line_))); }
  // Everything the client sent within a short while, in hex.
  std::string heard() { return hex(read_fd(peer_, SIZE_MAX, 150ms, idle_backend(*line_))); }
  void settle() { run_backend(*line_, [] { return false; }, 100ms); }

  int listener_ = -1, peer_ = -1;
  std::string target_;
  RecordingSink sink_;
  std::unique_ptr<hosted::LineBackend> backend_;
  hosted::LineBackend* line_ = nullptr;  // the backend the helpers run
};

const std::string DO_COM_PORT = "\xff\xfd\x2c";

TEST_F(ScriptedServerTest, PortCommandsFollowAgreementAndEveryChange) {
  hosted::LineSettings s;
  s.rate = 9600;
  s.data_bits = 7;
  s.parity = 'E';
  s.stop_bits = 1;
  backend_->apply_settings(s);
  backend_->set_modem_outputs(true, false);
  backend_->start();
  ASSERT_TRUE(accept_client());
  // Offers only, until the server takes port commands.
  EXPECT_EQ(heard(), "fffb2cfffb00fffd00fffb03fffd03");

  say(DO_COM_PORT);
  EXPECT_EQ(heard(),
            "fffa2c0501fff0"          // no flow control of the server's own
            "fffa2c0bfffffff0"        // modem-state mask 255
            "fffa2c0a1efff0"          // line-state mask: the error conditions
            "fffa2c0100002580fff0"    // 9600
            "fffa2c0207fff0fffa2c0303fff0fffa2c0401fff0"
            "fffa2c0508fff0fffa2c050cfff0");  // DTR on, RTS off

  // Only what changed goes out, and nothing waits for an answer.
  backend_->set_modem_outputs(false, false);
  EXPECT_EQ(heard(), "fffa2c0509fff0");
  backend_->set_modem_outputs(false, true);
  EXPECT_EQ(heard(), "fffa2c050bfff0");
  s.break_on = true;
  backend_->apply_settings(s);
  EXPECT_EQ(heard(), "fffa2c0505fff0");
  s.break_on = false;
  s.rate = 115200;
  backend_->apply_settings(s);
  EXPECT_EQ(heard(), "fffa2c010001c200fff0fffa2c0207fff0fffa2c0303fff0fffa2c0401fff0fffa2c0506fff0");
  backend_->transmit(0x41);
  backend_->transmit(0xFF);
  EXPECT_EQ(heard(), "41ffff");
  // RTS/CTS flow control both ways, and back to none; a fast rate as is.
  s.rtscts = true;
  backend_->apply_settings(s);
  EXPECT_EQ(heard(), "fffa2c0503fff0fffa2c0510fff0");
  s.rtscts = false;
  s.rate = 921600;
  backend_->apply_settings(s);
  EXPECT_EQ(heard(), "fffa2c01000e1000fff0fffa2c0207fff0fffa2c0303fff0fffa2c0401fff0fffa2c0501fff0fffa2c050efff0");
}

TEST_F(ScriptedServerTest, NotificationsDriveTheModemInputs) {
  backend_->start();
  ASSERT_TRUE(accept_client());
  say(DO_COM_PORT);
  settle();
  EXPECT_EQ(backend_->modem_inputs(), ModemInputs{});

  struct {
    uint8_t state;
    ModemInputs in;
  } cases[] = {
      {0xB0, {true, true, false, true}},  // CD, DSR, CTS (with no deltas)
      {0x4F, {false, false, true, false}},  // RI, delta bits ignored
      {0x11, {true, false, false, false}},
  };
  for (auto c : cases) {
    int changes = sink_.modem_changes;
    say(std::string("\xff\xfa\x2c\x6b") + char(c.state) + "\xff\xf0");
    settle();
    EXPECT_EQ(backend_->modem_inputs(), c.in) << int(c.state);
    EXPECT_EQ(sink_.modem_changes, changes + 1);
  }
  say("\xff\xfa\x2c\x6a\x10\xff\xf0" "A");  // a break, then a byte
  settle();
  EXPECT_EQ(sink_.conditions, std::vector<uint8_t>{0x10});
  EXPECT_EQ(sink_.received, "A");
}

// A UART wired to the server: its modem status register with the delta
// bits, including changes that happened between two notifications.
TEST_F(ScriptedServerTest, ModemStatusRegisterShowsEveryChangeTheServerSaw) {
  std::string error;
  hosted::Uart& uart = hosted::install_uart(0x3F8, 4, hosted::make_rfc2217_backend(target_, error));
  line_ = &uart.backend();
  ASSERT_TRUE(accept_client());
  say(DO_COM_PORT);
  struct {
    uint8_t notify, msr;
  } steps[] = {
      {0xB0, 0xBB},  // CD, DSR and CTS come on
      {0xB1, 0xB1},  // CTS went off and on again in between
      {0xF0, 0xF0},  // ring
      {0xB4, 0xB4},  // ring over: trailing edge
      {0xB4, 0xB4},  // another ring that came and went unseen
      {0x32, 0x3A},  // CD off; DSR pulsed
  };
  for (auto st : steps) {
    say(std::string("\xff\xfa\x2c\x6b") + char(st.notify) + "\xff\xf0");
    settle();
    EXPECT_EQ(uart.read_register(6), st.msr) << std::hex << int(st.notify);
  }
  close(peer_);
  peer_ = -1;
  settle();
  EXPECT_EQ(uart.read_register(6), 0x03);  // the connection gone: CTS and DSR off
}

TEST_F(ScriptedServerTest, AFullWireLeavesTheRestWithTheServer) {
  backend_->start();
  ASSERT_TRUE(accept_client());
  say(DO_COM_PORT);
  sink_.capacity = 5;
  say(std::string("AB\xff\xff" "CDEFGHIJ") + "\xff\xfa\x2c\x6b\x30\xff\xf0");
  settle();
  EXPECT_EQ(sink_.received, "AB\xff" "CD");
  sink_.capacity = SIZE_MAX;
  settle();
  EXPECT_EQ(sink_.received, "AB\xff" "CDEFGHIJ");
  EXPECT_TRUE(backend_->modem_inputs().cts);
}

TEST_F(ScriptedServerTest, HangUpDropsTheLinesAndTheNextSessionGetsEverythingAgain) {
  backend_->start();
  ASSERT_TRUE(accept_client());
  say(DO_COM_PORT);
  say("\xff\xfa\x2c\x6b\xb0\xff\xf0");
  hosted::LineSettings s;
  s.rate = 2400;
  backend_->apply_settings(s);
  backend_->set_modem_outputs(true, true);
  settle();
  ASSERT_TRUE(backend_->modem_inputs().cd);
  heard();

  close(peer_);
  peer_ = -1;
  int changes = sink_.modem_changes;
  settle();
  EXPECT_EQ(backend_->modem_inputs(), ModemInputs{});
  EXPECT_EQ(sink_.modem_changes, changes + 1);
  EXPECT_EQ(backend_->health().kind(), hosted::LineHealth::down);
  EXPECT_EQ(backend_->health().why(), "closed by the server");
  backend_->transmit(0x42);  // into the void while the line is down

  // The next attempt comes about a second later, not at once.
  EXPECT_FALSE(accept_client(500ms));
  ASSERT_TRUE(accept_client(2s));
  EXPECT_EQ(heard(), "fffb2cfffb00fffd00fffb03fffd03");
  EXPECT_TRUE(backend_->health().back(hosted::now_us()));  // working again after the loss
  say(DO_COM_PORT);
  EXPECT_EQ(heard(),
            "fffa2c0501fff0fffa2c0bfffffff0fffa2c0a1efff0"
            "fffa2c0100000960fff0fffa2c0208fff0fffa2c0301fff0fffa2c0401fff0"
            "fffa2c0508fff0fffa2c050bfff0");
  EXPECT_NE(backend_->report().find("connection lost 1 time (last: the server closed the connection)"),
            std::string::npos)
      << backend_->report();
}

TEST_F(ScriptedServerTest, AServerWithoutPortCommandsIsAPlainLine) {
  backend_->start();
  ASSERT_TRUE(accept_client());
  say("\xff\xfe\x2c");  // DONT COM-PORT-OPTION
  settle();
  EXPECT_EQ(backend_->modem_inputs(), (ModemInputs{true, true, false, true}));
  hosted::LineSettings s;
  s.rate = 300;
  backend_->apply_settings(s);
  backend_->transmit('x');
  EXPECT_EQ(heard(), "fffb2cfffb00fffd00fffb03fffd03" "78");
  EXPECT_NE(backend_->report().find("refused port commands"), std::string::npos);
  EXPECT_EQ(backend_->health().kind(), hosted::LineHealth::fault);
  EXPECT_EQ(backend_->health().why(), "refused port settings");
}

TEST(Rfc2217Wiring, TargetsAndRefusals) {
  struct {
    const char* target;
    const char* name;  // null: refused
  } cases[] = {
      {"127.0.0.1:7000", "rfc2217:127.0.0.1:7000"},
      {"serial-server.lan:2217", "rfc2217:serial-server.lan:2217"},
      {"[::1]:4001", "rfc2217:[::1]:4001"},
      {"localhost", nullptr},      {"host:", nullptr},   {":7000", nullptr},   {"host:0", nullptr},
      {"host:65536", nullptr},     {"host:7x", nullptr}, {"::1:7000", nullptr}, {"[::1]7000", nullptr},
      {"host:123456789", nullptr},
  };
  for (auto c : cases) {
    std::string error;
    auto b = hosted::make_rfc2217_backend(c.target, error);
    if (c.name) {
      ASSERT_TRUE(b) << c.target << ": " << error;
      EXPECT_EQ(b->name(), c.name);
    } else {
      EXPECT_FALSE(b) << c.target;
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(Rfc2217Wiring, UnreachableServerIsReportedAndRetried) {
  hosted::machine_reset(false);
  std::string error;
  auto b = hosted::make_rfc2217_backend("127.0.0.1:" + std::to_string(free_tcp_port()), error);
  RecordingSink sink;
  b->attach(&sink);
  b->start();
  run_backend(*b, [] { return false; }, 200ms);
  EXPECT_NE(b->report().find("cannot connect: Connection refused"), std::string::npos) << b->report();
  EXPECT_EQ(b->health().kind(), hosted::LineHealth::down);
  EXPECT_EQ(b->health().why(), "refused");
  EXPECT_NE(b->next_due_us(), hosted::NEVER);
  EXPECT_EQ(b->modem_inputs(), ModemInputs{});
  b->stop();
}

}  // namespace
