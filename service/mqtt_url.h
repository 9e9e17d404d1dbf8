// Where an MQTT broker is and what the monitor needs to reach it: the
// broker's URL (mqtt://HOST[:PORT] or mqtts://HOST[:PORT], an optional
// /PATH after it for a remote line's topic) and the credentials file.
#pragma once
#include <string>

namespace hosted {

constexpr int MQTT_PORT = 1883;
constexpr int MQTTS_PORT = 8883;

struct MqttUrl {
  bool tls = false;
  std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
  int port = MQTT_PORT;
  std::string path;  // what follows the first '/' after the host (no leading '/'); empty for none
};

// Parses text; false with a reason in plain words when it is not a broker
// URL. Credentials in the URL (user:password@) are refused: they would show
// in the process list; they belong in the credentials file.
bool parse_mqtt_url(const std::string& text, MqttUrl& url, std::string& error);

// A topic name or prefix the monitor publishes under: not empty, no '+'
// or '#' (wildcards), no NUL, at most 1024 bytes, no empty level at its ends.
bool valid_topic_prefix(const std::string& prefix, std::string& error);

struct MqttCredentials {
  std::string username;
  std::string password;
};

// The credentials file: its first line is the user name, its second the
// password (may be absent); a final newline is optional, a "\r" before it
// is taken off. Any further line is refused, as is an empty user name or a
// NUL byte.
bool parse_mqtt_credentials(const std::string& text, MqttCredentials& out, std::string& error);

// Reads the credentials file at path: a regular file of this user that
// neither its group nor others can read or write (mode 0600 or 0400), at
// most 4 KB. Refuses anything else with the reason.
bool read_mqtt_credentials(const std::string& path, MqttCredentials& out, std::string& error);

}  // namespace hosted
