// Broker URLs, topic prefixes and the credentials file as the monitor reads
// them from its command line and its wiring.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "lines/mqtt_backend.h"
#include "lines/wiring_file.h"
#include "service/mqtt_url.h"
#include "tests/support/scratch_dir.h"

namespace {

using hosted::MqttUrl;
using testing_support::ScratchDir;

// Each row is one URL with the verdict and parts expected of it. The accepted rows without a port
// fix the defaults, 1883 for mqtt and 8883 for mqtts, and the refused ones pin the port's edges:
// 0, 65536, trailing letters and a colon with nothing after it.
TEST(MqttUrl, AcceptsTheFormsAndRefusesWhatIsNotOne) {
  struct Case {
    const char* text;
    bool ok;
    bool tls;
    const char* host;
    int port;
    const char* path;
    // Only a piece of the message is matched, so the wording around it can change without breaking
    // the row.
    const char* error_part;
  } cases[] = {
      {"mqtt://localhost", true, false, "localhost", 1883, "", ""},
      {"mqtt://broker.lab:1884", true, false, "broker.lab", 1884, "", ""},
      {"mqtts://10.0.0.2", true, true, "10.0.0.2", 8883, "", ""},
      {"mqtts://[::1]:8884", true, true, "::1", 8884, "", ""},
      {"mqtt://h:1883/tapline/bench/COM2", true, false, "h", 1883, "tapline/bench/COM2", ""},
      {"mqtt://h/", true, false, "h", 1883, "", ""},
      {"http://h", false, false, "", 0, "", "not a broker URL"},
      {"mqtt://", false, false, "", 0, "", "no host"},
      {"mqtt://:1883", false, false, "", 0, "", "no host"},
      {"mqtt://h:0", false, false, "", 0, "", "bad port"},
      {"mqtt://h:65536", false, false, "", 0, "", "bad port"},
      {"mqtt://h:12x", false, false, "", 0, "", "bad port"},
      {"mqtt://h:", false, false, "", 0, "", "bad port"},
      {"mqtt://user:secret@h", false, false, "", 0, "", "--mqtt-auth"},
      {"mqtt://h o", false, false, "", 0, "", "bad host"},
      {"mqtt://[::1", false, false, "", 0, "", "closing ]"},
      {"mqtt://[zz]", false, false, "", 0, "", "bad IPv6"},
      {"mqtt://[::1]x", false, false, "", 0, "", "expected :PORT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MqttUrl url;
    std::string error;
    // A wrong verdict ends the whole test here, since the checks below read fields that mean
    // something only after a successful parse.
    ASSERT_EQ(hosted::parse_mqtt_url(c.text, url, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(url.tls, c.tls);
    // The brackets of an IPv6 address are not part of the host: "[::1]:8884" gives "::1" and port
    // 8884.
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
  }
}

TEST(MqttUrl, TopicPrefixesHoldNoWildcardsAndNoEmptyEnds) {
  std::string error;
  EXPECT_TRUE(hosted::valid_topic_prefix("tapline/bench-3", error));
  // The explicit length 3 keeps the zero byte inside the string; built from the literal alone it
  // would be just "a", a valid prefix.
  for (std::string bad : {std::string(), std::string("a/+/b"), std::string("a/#"), std::string("/a"), std::string("a/"),
                          std::string("a\0b", 3), std::string(1025, 'x')}) {
    // Emptied each round, so that a message left by the previous bad prefix cannot satisfy the
    // check below.
    error.clear();
    EXPECT_FALSE(hosted::valid_topic_prefix(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(MqttCredentials, UserNameThenPasswordAndNothingMore) {
  struct Case {
    // A std::string, because the last row holds a zero byte: its six bytes are "lab", the zero,
    // "x" and the newline, and a plain C string would end after "lab".
    std::string text;
    bool ok;
    const char* user;
    const char* password;
  } cases[] = {
      {"lab\nsecret\n", true, "lab", "secret"},
      {"lab\nsecret", true, "lab", "secret"},
      {"lab\r\nse cret\r\n", true, "lab", "se cret"},
      {"lab\n", true, "lab", ""},
      {"lab", true, "lab", ""},
      {"", false, "", ""},
      {"\nsecret\n", false, "", ""},
      {"lab\nsecret\nmore\n", false, "", ""},
      {std::string("lab\0x\n", 6), false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    hosted::MqttCredentials got;
    std::string error;
    ASSERT_EQ(hosted::parse_mqtt_credentials(c.text, got, error), c.ok) << error;
    // A refused text is judged by its verdict alone; what the parser left in the user name and
    // password is not checked.
    if (!c.ok) continue;
    EXPECT_EQ(got.username, c.user);
    EXPECT_EQ(got.password, c.password);
  }
}

// Only a file of this user that nobody else may read holds credentials.
TEST(MqttCredentials, TheFileMustBeItsOwnersAlone) {
  ScratchDir dir;
  std::string path = dir.file("auth");
  // The content parses as user "lab" with password "s", so a refusal below comes from the mode and
  // not from the text.
  testing_support::write_bytes(path, {'l', 'a', 'b', '\n', 's', '\n'});
  struct Case {
    mode_t mode;
    bool ok;
  } cases[] = {{0600, true}, {0400, true}, {0640, false}, {0604, false}, {0660, false}, {0620, false}};
  for (const Case& c : cases) {
    // The trace prints the mode in decimal: 0640 shows up as 416.
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    hosted::MqttCredentials got;
    std::string error;
    EXPECT_EQ(hosted::read_mqtt_credentials(path, got, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    }
  }
  std::string error;
  hosted::MqttCredentials got;
  EXPECT_FALSE(hosted::read_mqtt_credentials(dir.file("absent"), got, error));
  EXPECT_NE(error.find("no such file"), std::string::npos) << error;
  ::symlink(path.c_str(), dir.file("link").c_str());
  ::chmod(path.c_str(), 0600);
  // The loop left the file at 0620; with 0600 restored, the link is the only reason left to refuse
  // it.
  EXPECT_FALSE(hosted::read_mqtt_credentials(dir.file("link"), got, error)) << "a link is not followed";
  EXPECT_FALSE(hosted::read_mqtt_credentials(dir.path(), got, error));
}

TEST(MqttUrl, ARemoteLineNamesTheMonitorsPrefixAndPort) {
  struct Case {
    const char* wiring;
    bool ok;
  } cases[] = {
      {"mqtt://broker/tapline/bench/COM1", true},  {"mqtts://broker:8884/lab/COM12", true},
      {"mqtt://broker/COM1", false},                {"mqtt://broker/tapline/bench", false},
      {"mqtt://broker/tapline/+/COM1", false},      {"mqtt://broker/tapline/bench/COMx", false},
      {"mqtt://broker", false},                     {"mqtt://u:p@broker/lab/COM1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wiring);
    // An empty result means the wiring is accepted. The last path segment must be COM and a
    // number, with a valid prefix before it: "tapline/bench/COM1" splits into "tapline/bench" and
    // COM1, while "COM1" alone has no prefix.
    EXPECT_EQ(hosted::check_wiring(c.wiring).empty(), c.ok) << hosted::check_wiring(c.wiring);
    std::string error;
    // The same table goes through the factory, so the check and the construction must agree on
    // every row.
    EXPECT_EQ(hosted::make_mqtt_backend(c.wiring, error) != nullptr, c.ok) << error;
  }
}

}  // namespace
