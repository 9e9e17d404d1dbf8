// Broker URLs, topic prefixes and the credentials file.
#include "service/mqtt_url.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lines/line_health.h"

namespace hosted {

namespace {

// Turns text from the command line and from a file into checked broker settings, with a reason in
// error for whatever it refuses. A URL is cut in steps: the scheme sets TLS and the default port,
// the first '/' splits off the path, and what stands before it is split into host and port.
// Credentials go from a checked file descriptor into a string and then through the text parser,
// which can also be called by itself. The parsers clear their result first, so a refused input may
// leave it partly filled. The functions share no state.
bool parse_port(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

bool parse_mqtt_url(const std::string& text, MqttUrl& url, std::string& error) {
  url = MqttUrl{};
  std::string rest;
  if (text.rfind("mqtt://", 0) == 0) {
    rest = text.substr(7);
  } else if (text.rfind("mqtts://", 0) == 0) {
    url.tls = true;
    url.port = MQTTS_PORT;
    rest = text.substr(8);
  } else {
    error = "\"" + text + "\" is not a broker URL (mqtt://HOST[:PORT] or mqtts://HOST[:PORT])";
    return false;
  }
  // Without a slash this is npos, and the substr below then takes the whole rest as the authority.
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) url.path = rest.substr(slash + 1);
  // Only the part before the first '/' is searched, so an '@' in the path is allowed.
  if (authority.find('@') != std::string::npos) {
    error = "credentials do not go in the URL (they would show to every user); use --mqtt-auth FILE";
    return false;
  }
  std::string port_text;
  // The brackets keep the colons of an IPv6 address apart from the one before the port. Without
  // them "fe80::1" would be cut at its first colon, and ":1" refused as a port.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) {
      error = "\"" + text + "\": an IPv6 address needs its closing ]";
      return false;
    }
    url.host = authority.substr(1, close - 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        error = "\"" + text + "\": expected :PORT after the address";
        return false;
      }
      port_text = after.substr(1);
      if (!parse_port(port_text, url.port)) {
        error = "\"" + text + "\": bad port \"" + port_text + "\" (1 to 65535)";
        return false;
      }
    }
    for (char c : url.host)
      if (!(c == ':' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
        error = "\"" + text + "\": bad IPv6 address";
        return false;
      }
  } else {
    // The first colon ends the name. A colon with nothing after it ("host:") is refused as a bad
    // port, not read as the default.
    size_t colon = authority.find(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
      port_text = authority.substr(colon + 1);
      if (!parse_port(port_text, url.port)) {
        error = "\"" + text + "\": bad port \"" + port_text + "\" (1 to 65535)";
        return false;
      }
    }
    for (char c : url.host)
      if (!host_char(c)) {
        error = "\"" + text + "\": bad host name";
        return false;
      }
  }
  if (url.host.empty()) {
    error = "\"" + text + "\": no host";
    return false;
  }
  if (url.host.size() > 253) {
    error = "\"" + text + "\": host name too long";
    return false;
  }
  return true;
}

bool valid_topic_prefix(const std::string& prefix, std::string& error) {
  if (prefix.empty()) {
    error = "empty topic";
    return false;
  }
  if (prefix.size() > 1024) {
    error = "topic longer than 1024 bytes";
    return false;
  }
  // The explicit length 3 puts the NUL into the search set; built from the literal alone, the
  // string would end before it.
  if (prefix.find_first_of(std::string("+#\0", 3)) != std::string::npos) {
    error = "topic \"" + prefix + "\" holds a wildcard (+ or #) or a NUL byte";
    return false;
  }
  if (prefix.front() == '/' || prefix.back() == '/') {
    error = "topic \"" + prefix + "\" begins or ends with /";
    return false;
  }
  return true;
}

bool parse_mqtt_credentials(const std::string& text, MqttCredentials& out, std::string& error) {
  out = MqttCredentials{};
  if (text.find('\0') != std::string::npos) {
    error = "holds a NUL byte";
    return false;
  }
  std::string lines[2];
  size_t start = 0;
  // k counts lines, and start moves past each newline. A newline at the very end therefore begins
  // no further line.
  for (int k = 0; start < text.size(); ++k) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // One empty line after the password is let through when it ends the text: "u\np\n\n" passes,
    // "u\np\n\nx" does not.
    if (k >= 2) {
      if (line.empty() && start >= text.size()) break;
      error = "more than two lines (the user name, then the password)";
      return false;
    }
    lines[k] = line;
  }
  if (lines[0].empty()) {
    error = "no user name on its first line";
    return false;
  }
  // MQTT sends each of these with a two-byte length, so 65535 is the longest that fits.
  if (lines[0].size() > 65535 || lines[1].size() > 65535) {
    error = "a line longer than 65535 bytes";
    return false;
  }
  out.username = lines[0];
  out.password = lines[1];
  return true;
}

bool read_mqtt_credentials(const std::string& path, MqttCredentials& out, std::string& error) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the open
  // from waiting on a FIFO that has no writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": " + errno_words(errno);
    return false;
  }
  struct stat st;
  // The checks ask the open descriptor, not the path, so they judge the very file that is read
  // below.
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) error = path + ": " + errno_words(errno);
  else if (!S_ISREG(st.st_mode)) error = path + ": not a regular file";
  else if (st.st_uid != ::geteuid()) error = path + ": belongs to another user";
  else if (st.st_mode & 077) error = path + ": readable or writable by its group or others; make it 0600 (chmod 600)";
  else if (st.st_size > 4096) error = path + ": larger than 4 KB";
  // Text in error marks a failed check here, so the caller must pass error in empty.
  ok = ok && error.empty();
  std::string text;
  if (ok) {
    // The loop stops once text holds more than 4096 bytes, which bounds the read even if the file
    // grows after its size was checked.
    char buf[4097];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() <= 4096) text.append(buf, static_cast<size_t>(n));
    if (n < 0) {
      error = path + ": " + errno_words(errno);
      ok = false;
    }
  }
  ::close(fd);
  if (ok && !parse_mqtt_credentials(text, out, error)) {
    error = path + ": " + error;
    ok = false;
  }
  std::memset(text.data(), 0, text.size());
  return ok;
}

}  // namespace hosted
