// The real monitor on a terminal with its lines wired to a serial server over
// RFC 2217 and to a device path on a socat pair: data both ways, the port
// form's rate and stop bits reaching the far side, the server or the device
// going away and coming back, and two monitors on one device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "remote_support.h"
#include "tests/support/term_session.h"

namespace {

using namespace remote_test;
using namespace std::chrono_literals;
using testing_support::ScratchDir;
using testing_support::TermOptions;
using testing_support::TermSession;
namespace keys = testing_support::keys;

// The screen's rows run together, so that text wrapped at the right edge of
// a window is found whole.
bool shows(TermSession& s, const std::string& text, int timeout_ms) {
  return s.wait_until(
      [&](const TermSession& t) {
        std::string flat;
        for (int r = 0; r < t.rows(); ++r) flat += t.row_cp437(r);
        return flat.find(text) != std::string::npos;
      },
      timeout_ms);
}

Idle pumping(TermSession& s) {
  return [&s] { s.pump(2); };
}

// Far-side bytes shown by the monitor: the line is up end to end.
bool line_up(TermSession& s, int far) {
  for (int i = 0; i < 40; ++i) {
    write_fd(far, "ping", pumping(s));
    if (shows(s, "ping", 250)) return true;
  }
  return false;
}

// The port form of the selected port: the rate, and the stop bits three
// fields on.
void set_rate_and_stop(TermSession& s, const std::string& rate, char stop) {
  s.send(keys::alt('p'));
  ASSERT_TRUE(s.wait_for_text("Baud:", 3000));
  s.send("\t\t" + rate + "\t\t\t" + stop + "\r");
}

bool shows_on(const std::string& path, unsigned rate, bool two_stop, TermSession& s) {
  for (int i = 0; i < 50; ++i) {
    std::string st = stty_of(path);
    if (stty_speed(st) == rate && stty_flag(st, "cstopb") == two_stop) return true;
    s.pump(100);
  }
  return false;
}

void exit_monitor(TermSession& s) {
  s.send(keys::alt('x'));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
}

TEST(MonitorRemote, SerialServerPortBothWaysThroughARestart) {
  ScratchDir server_dir;
  ServedPty pty(server_dir);
  ASSERT_TRUE(pty.start());
  MonitorDir m("0x3F8 4 rfc2217:" + pty.target() + "\n0x2F8 3 pty:COM2\n");
  TermSession s(m.options());
  ASSERT_TRUE(line_up(s, pty.far())) << s.screen_text();

  ASSERT_TRUE(write_fd(pty.far(), "from far\xff!", pumping(s)));
  EXPECT_TRUE(shows(s, "from far{FF}!", 3000)) << s.screen_text();
  s.send("typed");
  EXPECT_EQ(read_fd(pty.far(), 5, 3s, pumping(s)), "typed");

  set_rate_and_stop(s, "57600", '2');
  EXPECT_TRUE(shows_on(pty.served(), 57600, true, s)) << stty_of(pty.served());

  ASSERT_TRUE(pty.restart_server());
  EXPECT_TRUE(shows_on(pty.served(), 57600, true, s)) << stty_of(pty.served());
  ASSERT_TRUE(write_fd(pty.far(), "back again", pumping(s)));
  EXPECT_TRUE(shows(s, "back again", 5000)) << s.screen_text();

  exit_monitor(s);
  EXPECT_NE(s.output().find("(rfc2217:" + pty.target() + "): connection lost 1 time"), std::string::npos)
      << s.output().substr(s.output().size() > 400 ? s.output().size() - 400 : 0);
}

TEST(MonitorRemote, DeviceUnpluggedAndPluggedAgainUnderTheRunningMonitor) {
  ScratchDir device_dir;
  PtyDevice dev{device_dir, {}, -1};
  ASSERT_TRUE(dev.plug());
  MonitorDir m("0x3F8 4 " + dev.device() + "\n0x2F8 3 pty:COM2\n");
  TermSession s(m.options());
  ASSERT_TRUE(line_up(s, dev.far)) << s.screen_text();
  set_rate_and_stop(s, "19200", '2');
  ASSERT_TRUE(shows_on(dev.device(), 19200, true, s)) << stty_of(dev.device());

  dev.unplug();
  s.pump(300);
  // The other line still runs and the screen still follows it.
  int com2 = open(m.dir.file("COM2").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(com2, 0);
  ASSERT_TRUE(write_fd(com2, "still drawing", pumping(s)));
  EXPECT_TRUE(shows(s, "still drawing", 3000)) << s.screen_text();
  close(com2);
  EXPECT_TRUE(s.running());

  ASSERT_TRUE(dev.plug());
  EXPECT_TRUE(shows_on(dev.device(), 19200, true, s)) << stty_of(dev.device());
  ASSERT_TRUE(write_fd(dev.far, "plugged again", pumping(s)));
  EXPECT_TRUE(shows(s, "plugged again", 3000)) << s.screen_text();
  s.send("k");
  EXPECT_EQ(read_fd(dev.far, 1, 3s, pumping(s)), "k");

  exit_monitor(s);
  EXPECT_NE(s.output().find("lost 1 time (last: the device went away)"), std::string::npos)
      << s.output().substr(s.output().size() > 400 ? s.output().size() - 400 : 0);
}

TEST(MonitorRemote, SecondMonitorOnTheSameDeviceReportsTheFirstAsHoldingIt) {
  ScratchDir device_dir;
  PtyDevice dev{device_dir, {}, -1};
  ASSERT_TRUE(dev.plug());
  MonitorDir first_dir("0x3F8 4 " + dev.device() + "\n");
  MonitorDir second_dir("0x3F8 4 " + dev.device() + "\n");
  TermSession first(first_dir.options());
  ASSERT_TRUE(line_up(first, dev.far)) << first.screen_text();

  TermSession second(second_dir.options());
  ASSERT_TRUE(second.wait_for_text("Alt-X", 5000));
  // The second finds the device held by the first, and says so.
  ASSERT_TRUE(second.wait_for_text("device: held by tapline", 10000)) << second.screen_text();
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";
  ASSERT_TRUE(write_fd(dev.far, text, pumping(first)));
  EXPECT_TRUE(shows(first, text, 5000)) << first.screen_text();
  EXPECT_FALSE(second.screen_contains("ABCDEFGHIJ"));

  exit_monitor(second);
  EXPECT_NE(second.output().find("busy, held by process " + std::to_string(first.pid()) + " (tapline)"),
            std::string::npos)
      << second.output().substr(second.output().size() > 400 ? second.output().size() - 400 : 0);
  exit_monitor(first);
}

// A server that the test scripts: it agrees to port commands, acknowledges
// nothing, and watches what the monitor's port sends.
TEST(MonitorRemote, ModemLinesBothWaysWithAServerThatNeverAnswers) {
  int port = 0;
  int listener = listen_on_loopback(port);
  ASSERT_GE(listener, 0);
  MonitorDir m("0x3F8 4 rfc2217:127.0.0.1:" + std::to_string(port) + "\n");
  TermSession s(m.options());

  int peer = -1;
  auto accept_monitor = [&] {
    return s.wait_until([&](const TermSession&) { return (peer = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; },
                        5000);
  };
  // Everything heard from the monitor until `want` turns up.
  auto hear = [&](const std::string& want) {
    std::string heard;
    for (int i = 0; i < 100 && heard.find(want) == std::string::npos; ++i) heard += hex(read_fd(peer, SIZE_MAX, 30ms, pumping(s)));
    return heard;
  };
  const std::string dtr_on = "fffa2c0508fff0", rts_on = "fffa2c050bfff0", rate_1200 = "fffa2c01000004b0fff0";

  ASSERT_TRUE(accept_monitor());
  ASSERT_TRUE(write_fd(peer, "\xff\xfd\x2c", pumping(s)));
  std::string heard = hear(rts_on);
  EXPECT_NE(heard.find(rate_1200), std::string::npos) << heard;
  EXPECT_NE(heard.find(dtr_on), std::string::npos) << heard;
  EXPECT_NE(heard.find(rts_on), std::string::npos) << heard;

  // The remote port's lines on the status row, and gone with the connection.
  const int status = 10;
  ASSERT_TRUE(write_fd(peer, "\xff\xfa\x2c\x6b\xb0\xff\xf0", pumping(s)));
  EXPECT_TRUE(s.wait_until([&](const TermSession& t) { return t.row_cp437(status).substr(2, 15) == "CD      DSR CTS"; },
                           3000))
      << s.screen_text();
  s.send("z");
  EXPECT_EQ(hear("7a"), "7a");

  close(peer);
  EXPECT_TRUE(s.wait_until([&](const TermSession& t) { return t.row_cp437(status).substr(2, 15) == std::string(15, ' '); },
                           3000))
      << s.screen_text();
  ASSERT_TRUE(accept_monitor());
  ASSERT_TRUE(write_fd(peer, "\xff\xfd\x2c", pumping(s)));
  heard = hear(rts_on);
  EXPECT_NE(heard.find(rate_1200), std::string::npos) << heard;
  EXPECT_NE(heard.find(dtr_on), std::string::npos) << heard;
  EXPECT_TRUE(s.running());
  exit_monitor(s);
  close(peer);
  close(listener);
}

}  // namespace

namespace {

// A scripted server that has agreed to port commands: what the monitor sends
// it, and when each command was first heard.
struct CommandServer {
  int port = 0;
  int listener = listen_on_loopback(port);  // on 127.0.0.1:port
  int peer = -1;
  std::string heard;  // hexadecimal
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  ~CommandServer() {
    if (peer >= 0) close(peer);
    if (listener >= 0) close(listener);
  }
  // Listens until the monitor comes, then agrees to the option.
  bool accept_monitor(TermSession& s) {
    if (!s.wait_until([&](const TermSession&) { return (peer = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; },
                      5000))
      return false;
    return write_fd(peer, "\xff\xfd\x2c", pumping(s));
  }
  // Reads until `want` is heard after `from` (an offset into heard); the
  // offset just past it and the milliseconds since t0 when it came, or -1.
  double hear(TermSession& s, const std::string& want, size_t& from, int limit_ms = 3000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      size_t at = heard.find(want, from);
      if (at != std::string::npos) {
        from = at + want.size();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      }
      if (std::chrono::steady_clock::now() > until) return -1;
      heard += hex(read_fd(peer, SIZE_MAX, 2ms, [&s] { s.pump(1); }));
    }
  }
};

const std::string DTR_OFF = "fffa2c0509fff0", DTR_ON = "fffa2c0508fff0", RTS_OFF = "fffa2c050cfff0",
                  RTS_ON = "fffa2c050bfff0", BREAK_ON = "fffa2c0505fff0", BREAK_OFF = "fffa2c0506fff0";

// A key whose effect ends on a timer: what the server hears when it starts
// and when it ends, about ms apart.
struct TimedStep {
  char key;
  std::string on, off;
  double ms;
};

void expect_timed_steps(TermSession& s, CommandServer& srv, size_t& at, const std::vector<TimedStep>& steps) {
  for (const TimedStep& c : steps) {
    SCOPED_TRACE(c.key);
    s.pump(300);
    s.send(keys::alt(c.key));
    size_t from = at;
    double start = srv.hear(s, c.on, from);
    double end = srv.hear(s, c.off, from);
    ASSERT_GE(start, 0) << srv.heard.substr(at);
    ASSERT_GE(end, 0) << srv.heard.substr(at);
    // The lengths to the millisecond are proved on the machine's clock
    // (LineKeys); here, in order and within what a busy machine keeps.
    EXPECT_GE(end, start);
    EXPECT_GE(end - start, c.ms - 100);
    EXPECT_LE(end - start, c.ms + 100);
    at = from;
  }
}

}  // namespace

// The keys that act on the line, as a serial server sees them: DTR and RTS
// toggled, a pulse of DTR and one of both, a break, each with its length,
// while the monitor is otherwise idle.
TEST(MonitorRemote, ModemControlKeysAndBreakReachTheServer) {
  CommandServer srv;
  ASSERT_GE(srv.listener, 0);
  MonitorDir m("0x3F8 4 rfc2217:127.0.0.1:" + std::to_string(srv.port) + "\n");
  TermSession s(m.options());
  ASSERT_TRUE(srv.accept_monitor(s));
  size_t at = 0;
  ASSERT_GE(srv.hear(s, RTS_ON, at), 0) << srv.heard;

  s.send(keys::alt('d'));
  EXPECT_GE(srv.hear(s, DTR_OFF, at), 0) << srv.heard.substr(at);
  EXPECT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(10).substr(28, 4) == "DTR\x19"; }, 3000))
      << s.screen_text();
  s.send(keys::alt('d'));
  EXPECT_GE(srv.hear(s, DTR_ON, at), 0) << srv.heard.substr(at);
  s.send(keys::alt('r'));
  EXPECT_GE(srv.hear(s, RTS_OFF, at), 0) << srv.heard.substr(at);
  s.send(keys::alt('r'));
  EXPECT_GE(srv.hear(s, RTS_ON, at), 0) << srv.heard.substr(at);

  // Timed steps end on time with nothing else going on.
  expect_timed_steps(s, srv, at, {{'t', DTR_OFF, DTR_ON, 100}, {'y', RTS_OFF, RTS_ON, 100}, {'b', BREAK_ON, BREAK_OFF, 250}});

  // Handshake H in the port form: the server's port handshakes with RTS/CTS.
  s.send(keys::alt('p'));
  ASSERT_TRUE(s.wait_for_text("Baud:", 3000));
  s.send("\t\t\t\t\t\tH\r");
  EXPECT_GE(srv.hear(s, "fffa2c0503fff0fffa2c0510fff0", at), 0) << srv.heard.substr(at);
  EXPECT_TRUE(shows(s, "H=H I=04", 3000)) << s.screen_text();
  EXPECT_TRUE(s.running());
  exit_monitor(s);
}

// A tap whose line is a serial server: the keys that act on a line, on
// either of the tap's ports, reach that line while an application talks
// through the tap (a board reset by a pulse of DTR, say).
TEST(MonitorRemote, TheLineKeysOnEitherTapPortReachTheTapsLine) {
  CommandServer srv;
  ASSERT_GE(srv.listener, 0);
  MonitorDir m("0x3F8 4 tap:rfc2217:127.0.0.1:" + std::to_string(srv.port) + "=APP\n0x2F8 3 tap-app:APP\n");
  TermSession s(m.options());
  ASSERT_TRUE(srv.accept_monitor(s));
  ASSERT_TRUE(s.wait_until([&](const TermSession&) { return std::filesystem::exists(m.dir.file("APP")); }, 5000));
  int app = ::open(m.dir.file("APP").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(app, 0);
  size_t at = 0;
  ASSERT_GE(srv.hear(s, RTS_ON, at), 0) << "the application holds the link: " << srv.heard;

  s.send(keys::alt('d'));
  EXPECT_GE(srv.hear(s, DTR_OFF, at), 0) << srv.heard.substr(at);
  s.send(keys::alt('d'));
  EXPECT_GE(srv.hear(s, DTR_ON, at), 0) << srv.heard.substr(at);
  s.send(keys::down);  // the application's side
  s.send(keys::alt('r'));
  EXPECT_GE(srv.hear(s, RTS_OFF, at), 0) << srv.heard.substr(at);
  s.send(keys::alt('r'));
  EXPECT_GE(srv.hear(s, RTS_ON, at), 0) << srv.heard.substr(at);
  expect_timed_steps(s, srv, at, {{'t', DTR_OFF, DTR_ON, 100}, {'b', BREAK_ON, BREAK_OFF, 250}});
  ::close(app);
  EXPECT_TRUE(s.running());
  exit_monitor(s);
}

// 921600 typed into the port form: the status row shows it, the server is
// told (SET-BAUDRATE 0x000E1000), and a device on a socat pair runs it.
TEST(MonitorRemote, AFastRateFromThePortFormReachesTheServerAndTheDevice) {
  CommandServer srv;
  ASSERT_GE(srv.listener, 0);
  ScratchDir dev_dir;
  PtyDevice dev{dev_dir, {}, -1};
  ASSERT_TRUE(dev.plug());
  MonitorDir m("0x3F8 4 rfc2217:127.0.0.1:" + std::to_string(srv.port) + "\n0x2F8 3 " + dev.device() + "\n");
  TermSession s(m.options());
  ASSERT_TRUE(srv.accept_monitor(s));
  size_t at = 0;
  ASSERT_GE(srv.hear(s, RTS_ON, at), 0) << srv.heard;

  set_rate_and_stop(s, "921600", '1');
  EXPECT_GE(srv.hear(s, "fffa2c01000e1000fff0", at), 0) << srv.heard.substr(at);
  EXPECT_TRUE(shows(s, "03F8,921600,N,8,1", 3000)) << s.screen_text();

  s.send(keys::down);
  set_rate_and_stop(s, "921600", '1');
  EXPECT_TRUE(shows(s, "02F8,921600,N,8,1", 3000)) << s.screen_text();
  EXPECT_TRUE(shows_on(dev.device(), 921600, false, s)) << stty_of(dev.device());
  ASSERT_TRUE(write_fd(dev.far, "fast bytes", pumping(s)));
  EXPECT_TRUE(shows(s, "fast bytes", 3000)) << s.screen_text();
  exit_monitor(s);
}

// Through a real serial server: the served device runs at 921600.
TEST(MonitorRemote, AFastRateReachesTheDeviceBehindASerialServer) {
  ScratchDir server_dir;
  ServedPty pty(server_dir);
  ASSERT_TRUE(pty.start());
  MonitorDir m("0x3F8 4 rfc2217:" + pty.target() + "\n");
  TermSession s(m.options());
  ASSERT_TRUE(line_up(s, pty.far())) << s.screen_text();
  set_rate_and_stop(s, "921600", '1');
  EXPECT_TRUE(shows_on(pty.served(), 921600, false, s)) << stty_of(pty.served());
  exit_monitor(s);
}

namespace {

// A relay the test keeps between the monitor and a real serial server, so
// that both directions of the RFC 2217 session can be read: what the
// monitor asks and what the server answers.
struct RecordingRelay {
  int listener = -1, monitor = -1, server = -1;
  std::string asked, answered;  // hexadecimal
  ~RecordingRelay() {
    for (int fd : {monitor, server, listener})
      if (fd >= 0) close(fd);
  }
  bool connect_server(int port) {
    server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    return fcntl(server, F_SETFL, O_NONBLOCK) == 0;
  }
  // Passes what each side sent to the other, recording it.
  void pass(TermSession& s) {
    if (monitor < 0) monitor = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (monitor < 0) {
      s.pump(2);
      return;
    }
    std::string up = read_fd(monitor, SIZE_MAX, 1ms, pumping(s)), down = read_fd(server, SIZE_MAX, 1ms, pumping(s));
    asked += hex(up);
    answered += hex(down);
    if (!up.empty()) write_fd(server, up, pumping(s));
    if (!down.empty()) write_fd(monitor, down, pumping(s));
  }
  // Relays until `want` was heard on one side (asked or answered) after
  // offset `from`, for at most 5 s.
  bool relay_until(TermSession& s, std::string RecordingRelay::*heard, const std::string& want, size_t& from) {
    const std::string& side = this->*heard;
    auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      size_t at = side.find(want, from);
      if (at != std::string::npos) {
        from = at + want.size();
        return true;
      }
      pass(s);
    }
    return false;
  }
};

}  // namespace

// Through a real serial server: the line keys' port commands reach it in
// order, it acknowledges the break and the fast rate, and the device it
// serves runs at 921600. (It serves a pseudo-terminal, which has no DTR or
// RTS of its own, so it has nothing to acknowledge for those.)
TEST(MonitorRemote, TheLineKeysAndAFastRatePassThroughASerialServer) {
  ScratchDir server_dir;
  ServedPty pty(server_dir);
  ASSERT_TRUE(pty.start());
  RecordingRelay relay;
  int port = 0;
  relay.listener = listen_on_loopback(port);
  ASSERT_GE(relay.listener, 0);
  ASSERT_TRUE(relay.connect_server(pty.port()));
  MonitorDir m("0x3F8 4 rfc2217:127.0.0.1:" + std::to_string(port) + "\n");
  TermSession s(m.options());
  size_t asked = 0, answered = 0;
  ASSERT_TRUE(relay.relay_until(s, &RecordingRelay::asked, RTS_ON, asked)) << relay.asked;
  // The far side's bytes on the screen: the session is up end to end.
  bool up = false;
  for (int i = 0; i < 40 && !up; ++i) {
    write_fd(pty.far(), "ping", pumping(s));
    for (int k = 0; k < 50 && !up; ++k) {
      relay.pass(s);
      up = shows(s, "ping", 1);
    }
  }
  ASSERT_TRUE(up) << s.screen_text();

  // Each key's commands, in order: a toggle, a toggle back, a pulse, a break.
  const struct { char key; std::vector<std::string> commands; } steps[] = {
      {'d', {DTR_OFF}}, {'d', {DTR_ON}}, {'t', {DTR_OFF, DTR_ON}}, {'b', {BREAK_ON, BREAK_OFF}}};
  for (const auto& step : steps) {
    s.send(keys::alt(step.key));
    for (const std::string& c : step.commands)
      EXPECT_TRUE(relay.relay_until(s, &RecordingRelay::asked, c, asked)) << step.key << ": " << c << " after " << relay.asked;
  }
  const std::string BREAK_ON_ANSWER = "fffa2c6905fff0";  // the server's SET-CONTROL answer: break on
  EXPECT_TRUE(relay.relay_until(s, &RecordingRelay::answered, BREAK_ON_ANSWER, answered)) << relay.answered;

  set_rate_and_stop(s, "921600", '1');
  EXPECT_TRUE(relay.relay_until(s, &RecordingRelay::asked, "fffa2c01000e1000fff0", asked)) << relay.asked;
  EXPECT_TRUE(relay.relay_until(s, &RecordingRelay::answered, "fffa2c65000e1000fff0", answered)) << relay.answered;
  bool fast = false;
  for (int i = 0; i < 50 && !fast; ++i) {
    fast = stty_speed(stty_of(pty.served())) == 921600;
    for (int k = 0; k < 20; ++k) relay.pass(s);
  }
  EXPECT_TRUE(fast) << stty_of(pty.served());
  EXPECT_TRUE(shows(s, "03F8,921600,N,8,1", 3000)) << s.screen_text();
  exit_monitor(s);
}
