// The RFC 2217 backend against a scripted server on 127.0.0.1 that
// acknowledges nothing: what the client sends and when, what it makes of
// modem-state notifications, and the reconnect after the server hangs up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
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
  // What the client sent (in hex), read until as many bytes as want_hex
  // stands for have come: a short stream fails at the deadline, a wrong or
  // longer one at once, whatever the machine's load.
  ::testing::AssertionResult heard(const std::string& want_hex) {
    std::string got = hex(read_fd(peer_, want_hex.size() / 2, 10s, idle_backend(*line_)));
    if (got == want_hex) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "heard    " << got << "\nexpected " << want_hex;
  }
  // Runs the backend until cond holds (false after a deadline no load reaches).
  bool until(const std::function<bool()>& cond) { return run_backend(*line_, cond, 10s); }
  // Says bytes and then a data byte, and runs the backend until that byte
  // arrived: everything said before it has been taken. The byte is then
  // dropped from what the sink received.
  bool said_and_taken(const std::string& bytes) {
    const size_t before = sink_.received.size();
    say(bytes + "~");
    if (!until([&] { return sink_.received.size() > before && sink_.received.back() == '~'; })) return false;
    sink_.received.pop_back();
    return true;
  }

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
  EXPECT_TRUE(heard("fffb2cfffb00fffd00fffb03fffd03"));

  say(DO_COM_PORT);
  EXPECT_TRUE(heard("fffa2c0501fff0"          // no flow control of the server's own
            "fffa2c0bfffffff0"        // modem-state mask 255
            "fffa2c0a1efff0"          // line-state mask: the error conditions
            "fffa2c0100002580fff0"    // 9600
            "fffa2c0207fff0fffa2c0303fff0fffa2c0401fff0"
            "fffa2c0508fff0fffa2c050cfff0"));  // DTR on, RTS off

  // Only what changed goes out, and nothing waits for an answer.
  backend_->set_modem_outputs(false, false);
  EXPECT_TRUE(heard("fffa2c0509fff0"));
  backend_->set_modem_outputs(false, true);
  EXPECT_TRUE(heard("fffa2c050bfff0"));
  s.break_on = true;
  backend_->apply_settings(s);
  EXPECT_TRUE(heard("fffa2c0505fff0"));
  s.break_on = false;
  s.rate = 115200;
  backend_->apply_settings(s);
  EXPECT_TRUE(heard("fffa2c010001c200fff0fffa2c0207fff0fffa2c0303fff0fffa2c0401fff0fffa2c0506fff0"));
  backend_->transmit(0x41);
  backend_->transmit(0xFF);
  EXPECT_TRUE(heard("41ffff"));
  // RTS/CTS flow control both ways, and back to none; a fast rate as is.
  s.rtscts = true;
  backend_->apply_settings(s);
  EXPECT_TRUE(heard("fffa2c0503fff0fffa2c0510fff0"));
  s.rtscts = false;
  s.rate = 921600;
  backend_->apply_settings(s);
  EXPECT_TRUE(heard("fffa2c01000e1000fff0fffa2c0207fff0fffa2c0303fff0fffa2c0401fff0fffa2c0501fff0fffa2c050efff0"));
}

TEST_F(ScriptedServerTest, NotificationsDriveTheModemInputs) {
  backend_->start();
  ASSERT_TRUE(accept_client());
  ASSERT_TRUE(said_and_taken(DO_COM_PORT));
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
    ASSERT_TRUE(said_and_taken(std::string("\xff\xfa\x2c\x6b") + char(c.state) + "\xff\xf0"));
    EXPECT_EQ(backend_->modem_inputs(), c.in) << int(c.state);
    EXPECT_EQ(sink_.modem_changes, changes + 1);
  }
  say("\xff\xfa\x2c\x6a\x10\xff\xf0" "A");  // a break, then a byte
  ASSERT_TRUE(until([&] { return !sink_.received.empty(); }));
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
  // 115200 baud, 8 data bits, so that a byte crosses the wire in a moment.
  uart.write_register(3, 0x80);
  uart.write_register(0, 1);
  uart.write_register(1, 0);
  uart.write_register(3, 0x03);
  // Says bytes and a data byte after them, and waits until that byte is in
  // the receive buffer: everything before it has been taken.
  auto said_and_taken_by_uart = [&](const std::string& bytes) {
    say(bytes + "~");
    return until([&] { return (uart.read_register(5) & 1) != 0 && uart.read_register(0) == '~'; });
  };
  ASSERT_TRUE(said_and_taken_by_uart(DO_COM_PORT));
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
    ASSERT_TRUE(said_and_taken_by_uart(std::string("\xff\xfa\x2c\x6b") + char(st.notify) + "\xff\xf0"));
    EXPECT_EQ(uart.read_register(6), st.msr) << std::hex << int(st.notify);
  }
  close(peer_);
  peer_ = -1;
  ASSERT_TRUE(until([&] { return line_->modem_inputs() == ModemInputs{}; }));
  EXPECT_EQ(uart.read_register(6), 0x03);  // the connection gone: CTS and DSR off
}

TEST_F(ScriptedServerTest, AFullWireLeavesTheRestWithTheServer) {
  backend_->start();
  ASSERT_TRUE(accept_client());
  say(DO_COM_PORT);
  sink_.capacity = 5;
  say(std::string("AB\xff\xff" "CDEFGHIJ") + "\xff\xfa\x2c\x6b\x30\xff\xf0");
  ASSERT_TRUE(until([&] { return sink_.received.size() >= 5; }));
  EXPECT_EQ(sink_.received, "AB\xff" "CD");
  EXPECT_FALSE(backend_->modem_inputs().cts) << "the notification after the bytes is still with the server";
  sink_.capacity = SIZE_MAX;
  // The notification comes after the bytes: once it is seen, they are in.
  ASSERT_TRUE(until([&] { return backend_->modem_inputs().cts; }));
  EXPECT_EQ(sink_.received, "AB\xff" "CDEFGHIJ");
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
  ASSERT_TRUE(until([&] { return backend_->modem_inputs().cd; }));
  // All the client sent read before the server hangs up (unread bytes
  // would make the close a reset).
  EXPECT_TRUE(heard("fffb2cfffb00fffd00fffb03fffd03"
                    "fffa2c0501fff0fffa2c0bfffffff0fffa2c0a1efff0"
                    "fffa2c0100000960fff0fffa2c0208fff0fffa2c0301fff0fffa2c0401fff0"
                    "fffa2c0508fff0fffa2c050bfff0"));

  close(peer_);
  peer_ = -1;
  int changes = sink_.modem_changes;
  ASSERT_TRUE(until([&] { return backend_->health().kind() == hosted::LineHealth::down; }));
  EXPECT_EQ(backend_->modem_inputs(), ModemInputs{});
  EXPECT_EQ(sink_.modem_changes, changes + 1);
  EXPECT_EQ(backend_->health().kind(), hosted::LineHealth::down);
  EXPECT_EQ(backend_->health().why(), "closed by the server");
  backend_->transmit(0x42);  // into the void while the line is down

  // The next attempt comes about a second later, not at once (a busy
  // machine can only make it later).
  EXPECT_FALSE(accept_client(500ms));
  ASSERT_TRUE(accept_client(10s));
  EXPECT_TRUE(heard("fffb2cfffb00fffd00fffb03fffd03"));
  EXPECT_TRUE(backend_->health().back(hosted::now_us()));  // working again after the loss
  say(DO_COM_PORT);
  EXPECT_TRUE(heard("fffa2c0501fff0fffa2c0bfffffff0fffa2c0a1efff0"
            "fffa2c0100000960fff0fffa2c0208fff0fffa2c0301fff0fffa2c0401fff0"
            "fffa2c0508fff0fffa2c050bfff0"));
  EXPECT_NE(backend_->report().find("connection lost 1 time (last: the server closed the connection)"),
            std::string::npos)
      << backend_->report();
}

// The connection is read by the lines' reading thread, as every descriptor
// line is: a byte's stamp is that of its read, not of the backend's next
// round, and the codec takes the Telnet escapes out of the stamped bytes.
TEST_F(ScriptedServerTest, BytesAreStampedWhenReadNotWhenServiced) {
  backend_->start();
  ASSERT_TRUE(accept_client());
  ASSERT_TRUE(said_and_taken(DO_COM_PORT));
  sink_.stamps_ns.clear();
  uint64_t wrote_us = hosted::now_us();
  ASSERT_EQ(write(peer_, "A\xff\xff" "B", 4), 4);
  usleep(300'000);  // no round meanwhile
  ASSERT_TRUE(until([&] { return sink_.received.size() >= 3; }));
  EXPECT_EQ(sink_.received, "A\xff" "B");
  ASSERT_EQ(sink_.stamps_ns.size(), 3u);
  for (uint64_t ns : sink_.stamps_ns) {
    ASSERT_NE(ns, hosted::NEVER);
    uint64_t stamp_us = ns / 1000;
    EXPECT_GE(stamp_us + 1000, wrote_us);
    EXPECT_LT(stamp_us, wrote_us + 100'000) << "stamped " << (stamp_us - wrote_us) << " us after the write";
  }
}

TEST_F(ScriptedServerTest, AServerWithoutPortCommandsIsAPlainLine) {
  backend_->start();
  ASSERT_TRUE(accept_client());
  ASSERT_TRUE(said_and_taken("\xff\xfe\x2c"));  // DONT COM-PORT-OPTION
  EXPECT_EQ(backend_->modem_inputs(), (ModemInputs{true, true, false, true}));
  hosted::LineSettings s;
  s.rate = 300;
  backend_->apply_settings(s);
  backend_->transmit('x');
  EXPECT_TRUE(heard("fffb2cfffb00fffd00fffb03fffd03" "78"));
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
  ASSERT_TRUE(run_backend(*b, [&] { return b->health().kind() == hosted::LineHealth::down; }, 10s));
  EXPECT_NE(b->report().find("cannot connect: Connection refused"), std::string::npos) << b->report();
  EXPECT_EQ(b->health().kind(), hosted::LineHealth::down);
  EXPECT_EQ(b->health().why(), "refused");
  EXPECT_NE(b->next_due_us(), hosted::NEVER);
  EXPECT_EQ(b->modem_inputs(), ModemInputs{});
  b->stop();
}

}  // namespace
