// The port sockets beside a person at the terminal: a socket client gets
// what the port shows, and what it writes goes out on the port while the
// screen goes on as usual.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/capture_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socket_client.h"
#include "tests/support/term_session.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

TEST(SocketsOnTerminal, AClientSharesAPortWithThePersonAtTheKeys) {
  ScratchDir dir;
  TermOptions o = monitor_copy_in(dir.path(), 2, 115200, "NN");
  o.args = {"--socket", "socks"};
  TermSession s(o);
  ASSERT_TRUE(s.wait_for_text("Alt-X Exit"));
  int client = connect_to(dir.file("socks/COM2"));
  ASSERT_GE(client, 0);
  LinePeer peer(dir.file("COM2"));
  // The first byte through shows the client is accepted and the line held.
  std::string got;
  ASSERT_TRUE(s.wait_until([&](const TermSession&) {
    peer.send_now("x");
    peer.step();
    read_available(client, got);
    return !got.empty();
  }));
  peer.send_now("hello");
  peer.step();
  ASSERT_TRUE(s.wait_until([&](const TermSession& t) {
    read_available(client, got);
    return got.size() >= 5 && got.substr(got.size() - 5) == "hello" &&
           t.screen_text().find("hello") != std::string::npos;
  })) << s.screen_text();
  // The client writes on COM2 while COM1 is the selected port: its bytes go
  // out on COM2.
  ASSERT_EQ(::write(client, "from-client", 11), 11);
  std::string at_peer;
  ASSERT_TRUE(s.wait_until([&](const TermSession&) {
    at_peer += peer.take_received();
    return at_peer == "from-client";
  })) << at_peer;
  ::close(client);
  s.send(keys::alt('x'));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
  EXPECT_FALSE(fs::exists(dir.file("socks/COM2"))) << "removed at exit";
}

}  // namespace
