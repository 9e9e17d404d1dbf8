// The Telnet COM-PORT-OPTION codec over byte sequences: negotiation replies,
// data escaping both ways, subnegotiations in any split, port commands.
#include "lines/rfc2217_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using hosted::LineSettings;
using hosted::Rfc2217Codec;
using Bytes = std::vector<uint8_t>;

std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}
std::string hex(const Bytes& v) { return hex(v.data(), v.size()); }

// Every event as text, data runs merged so that the log does not depend on
// how the input was split.
struct Log : hosted::Rfc2217Events {
  std::vector<std::string> events;
  void on_data(const uint8_t* p, size_t n) override {
    if (!events.empty() && events.back().rfind("data ", 0) == 0) events.back() += hex(p, n);
    else events.push_back("data " + hex(p, n));
  }
  void on_modem_state(uint8_t s) override { events.push_back("modem " + hex(&s, 1)); }
  void on_line_state(uint8_t s) override { events.push_back("line " + hex(&s, 1)); }
  void on_com_port(bool agreed) override { events.push_back(agreed ? "com-port on" : "com-port off"); }
  void on_ack(uint8_t code, const Bytes& value) override {
    events.push_back("ack " + std::to_string(code) + " " + hex(value));
  }
};

// A codec after the opening offers, with its output drained.
struct Session {
  Rfc2217Codec codec;
  Log log;
  Session() {
    codec.begin_session();
    codec.consumed(codec.output().size());
  }
  std::string feed(const Bytes& in) {
    codec.receive(in.data(), in.size(), log);
    return take();
  }
  std::string take() {
    std::string out = hex(codec.output());
    codec.consumed(codec.output().size());
    return out;
  }
};

// What one server sends on connect: WILL SGA, DO SGA, WILL ECHO, DONT ECHO,
// DO BINARY, WILL BINARY, DO COM-PORT-OPTION.
const Bytes SERVER_OPENING = {0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE, 0x01,
                              0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C};

TEST(Rfc2217Codec, OpensWithComPortBinaryAndSga) {
  Rfc2217Codec codec;
  codec.begin_session();
  EXPECT_EQ(hex(codec.output()), "fffb2c" "fffb00" "fffd00" "fffb03" "fffd03");
  EXPECT_FALSE(codec.com_port_agreed());
}

TEST(Rfc2217Codec, ServerOpeningIsAcceptedWithoutEchoAndWithoutLoops) {
  Session s;
  // Our offers were pending, so the server's agreement needs no answer; only
  // its offer to echo is refused.
  EXPECT_EQ(s.feed(SERVER_OPENING), "fffe01");
  EXPECT_TRUE(s.codec.com_port_agreed());
  EXPECT_EQ(s.log.events, std::vector<std::string>{"com-port on"});
  // The same requests again change nothing and get no answer.
  EXPECT_EQ(s.feed({0xFF, 0xFD, 0x2C, 0xFF, 0xFB, 0x00, 0xFF, 0xFE, 0x01}), "");
  EXPECT_EQ(s.log.events.size(), 1u);
}

TEST(Rfc2217Codec, RefusesUnknownOptionsAndFollowsWithdrawals) {
  struct Case {
    Bytes in;
    std::string reply;
  } cases[] = {
      {{0xFF, 0xFD, 0x18}, "fffc18"},  // DO TERMINAL-TYPE: WONT
      {{0xFF, 0xFB, 0x05}, "fffe05"},  // WILL STATUS: DONT
      {{0xFF, 0xFB, 0x01}, "fffe01"},  // WILL ECHO: DONT
      {{0xFF, 0xFD, 0x01}, "fffc01"},  // DO ECHO: WONT
      {{0xFF, 0xFC, 0x22}, ""},        // WONT of something never on: nothing
  };
  for (const Case& c : cases) {
    Session s;
    s.feed(SERVER_OPENING);
    EXPECT_EQ(s.feed(c.in), c.reply) << hex(c.in);
  }

  Session s;
  s.feed(SERVER_OPENING);
  // An agreed option switched off is confirmed once.
  EXPECT_EQ(s.feed({0xFF, 0xFE, 0x00}), "fffc00");
  EXPECT_EQ(s.feed({0xFF, 0xFE, 0x00}), "");
  EXPECT_EQ(s.feed({0xFF, 0xFC, 0x03}), "fffe03");
  // Port commands withdrawn.
  EXPECT_EQ(s.feed({0xFF, 0xFE, 0x2C}), "fffc2c");
  EXPECT_FALSE(s.codec.com_port_agreed());
  EXPECT_EQ(s.log.events.back(), "com-port off");
}

TEST(Rfc2217Codec, RefusalOfOurOfferIsReported) {
  Session s;
  EXPECT_EQ(s.feed({0xFF, 0xFE, 0x2C}), "");
  EXPECT_EQ(s.log.events, std::vector<std::string>{"com-port off"});
}

// One stream with every construct, fed whole and then split at each point:
// the events must not depend on where reads end.
TEST(Rfc2217Codec, DecodingDoesNotDependOnHowReadsAreSplit) {
  const Bytes stream = {
      0x41, 0xFF, 0xFF, 0x42,                                // data with a doubled 0xFF
      0xFF, 0xFA, 0x2C, 0x6B, 0xB0, 0xFF, 0xF0,              // NOTIFY-MODEMSTATE CD DSR CTS
      0x43, 0xFF, 0xF1, 0x44,                                // a NOP between data bytes
      0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x01, 0xC1, 0xFF, 0xFF, 0xFF, 0xF0,  // rate ack 115199
      0xFF, 0xFA, 0x2C, 0x6A, 0x10, 0xFF, 0xF0,              // NOTIFY-LINESTATE break
      0xFF, 0xFA, 0x2C, 0x6B, 0xFF, 0xFF, 0xFF, 0xF0,        // modem state 0xFF
      0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0,                    // another option's subnegotiation
      0xFF,                                                  // data 0xFF, doubled
      0xFF, 0x45,
  };
  const std::vector<std::string> expected = {
      "data 41ff42", "modem b0", "data 4344", "ack 1 0001c1ff", "line 10", "modem ff", "data ff45",
  };
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    Session s;
    s.codec.receive(stream.data(), cut, s.log);
    s.codec.receive(stream.data() + cut, stream.size() - cut, s.log);
    EXPECT_EQ(s.log.events, expected) << "split at " << cut;
  }
  Session bytewise;
  for (uint8_t b : stream) bytewise.codec.receive(&b, 1, bytewise.log);
  EXPECT_EQ(bytewise.log.events, expected);
}

TEST(Rfc2217Codec, EitherFormOfMaskReplyIsTaken) {
  Session s;
  // A NOTIFY in reply to a mask command, and the mask acknowledgement proper.
  s.feed({0xFF, 0xFA, 0x2C, 0x6B, 0x00, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x6F, 0xFF, 0xFF, 0xFF, 0xF0,
          0xFF, 0xFA, 0x2C, 0x6A, 0x00, 0xFF, 0xF0});
  EXPECT_EQ(s.log.events, (std::vector<std::string>{"modem 00", "ack 11 ff", "line 00"}));
}

TEST(Rfc2217Codec, IacInsideSubnegotiationEndsItAndStartsACommand) {
  Session s;
  EXPECT_EQ(s.feed({0xFF, 0xFA, 0x2C, 0x6B, 0x30, 0xFF, 0xFB, 0x01, 0x46}), "fffe01");
  EXPECT_EQ(s.log.events, (std::vector<std::string>{"modem 30", "data 46"}));
}

TEST(Rfc2217Codec, OverlongSubnegotiationIsCutAndParsingGoesOn) {
  Session s;
  Bytes in = {0xFF, 0xFA, 0x2C, 0x64};  // a signature of 5000 bytes
  in.insert(in.end(), 5000, 'x');
  in.insert(in.end(), {0xFF, 0xF0, 0x47, 0xFF, 0xFA, 0x2C, 0x6B, 0x20, 0xFF, 0xF0});
  s.feed(in);
  EXPECT_EQ(s.log.events, (std::vector<std::string>{"data 47", "modem 20"}));
}

TEST(Rfc2217Codec, EncodesDataAndPortCommands) {
  Session s;
  const Bytes data = {0x41, 0xFF, 0x00, 0xFF, 0xFF};
  s.codec.send_data(data.data(), data.size());
  EXPECT_EQ(s.take(), "41ffff00ffffffff");

  LineSettings ls;
  ls.rate = 115199;  // 0xFF inside a value is doubled too
  ls.data_bits = 7;
  ls.parity = 'E';
  ls.stop_bits = 2;
  s.codec.send_settings(ls);
  EXPECT_EQ(s.take(), "fffa2c010001c1ffffff" "f0" "fffa2c0207fff0" "fffa2c0303fff0" "fffa2c0402fff0");

  struct {
    char parity;
    const char* code;
  } parities[] = {{'N', "01"}, {'O', "02"}, {'E', "03"}, {'M', "04"}, {'S', "05"}};
  for (auto p : parities) {
    ls.rate = 0;  // no rate command while the divisor is 0
    ls.data_bits = 8;
    ls.parity = p.parity;
    ls.stop_bits = 1;
    s.codec.send_settings(ls);
    EXPECT_EQ(s.take(), std::string("fffa2c0208fff0fffa2c03") + p.code + "fff0fffa2c0401fff0") << p.parity;
  }

  s.codec.send_control(hosted::telnet::CTL_DTR_ON);
  s.codec.send_modem_state_mask(0xFF);
  EXPECT_EQ(s.take(), "fffa2c0508fff0" "fffa2c0bfffffff0");
}

TEST(Rfc2217Codec, FlowControlSuspendHoldsDataButNotCommands) {
  Session s;
  s.feed({0xFF, 0xFA, 0x2C, 0x6C, 0xFF, 0xF0});  // FLOWCONTROL-SUSPEND
  const Bytes a = {0x31, 0xFF};
  s.codec.send_data(a.data(), a.size());
  s.codec.send_control(hosted::telnet::CTL_RTS_OFF);
  EXPECT_EQ(s.take(), "fffa2c050cfff0");
  EXPECT_EQ(s.codec.held_bytes(), 3u);
  EXPECT_EQ(s.feed({0xFF, 0xFA, 0x2C, 0x6D, 0xFF, 0xF0}), "31ffff");  // FLOWCONTROL-RESUME
  const Bytes b = {0x32};
  s.codec.send_data(b.data(), b.size());
  EXPECT_EQ(s.take(), "32");
}

}  // namespace
