// The test broker and the command-line clients.
#include "tests/support/mqtt_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "service/mqtt_client.h"
#include "tests/support/headless_run.h"
#include "tests/support/peer_usage.h"

namespace testing_support {
namespace {

// Runs a private mosquitto broker on the loopback address and talks to it through the mosquitto
// command-line clients. The broker object writes its configuration, and any certificates or
// passwords, before starting the process; subscribers and publishers then take their connection
// arguments from it. A subscriber's client writes to a file, which is read again at each query.
// Call wait_ready() before publishing what a test expects to see, since a message sent before the
// subscription stands can be missed.
bool run_quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool listening(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Waits until the process is gone, then sets the caller's pid to -1, so a second call does
// nothing.
void end(pid_t& pid, int sig) {
  if (pid <= 0) return;
  ::kill(pid, sig);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

std::string from_hex(const std::string& hex) {
  std::string out;
  // Two digits make one byte, so "4f4b" gives "OK"; an odd last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

// why is set only when the result is false.
bool mqtt_tests_can_run(std::string& why) {
  if (!hosted::mqtt_available()) {
    why = "built without MQTT (libmosquitto-dev)";
    return false;
  }
  if (std::system("command -v mosquitto >/dev/null 2>&1 && command -v mosquitto_sub >/dev/null 2>&1") != 0) {
    why = "no mosquitto here (apt-get install mosquitto mosquitto-clients)";
    return false;
  }
  return true;
}

// Binding to port 0 lets the kernel pick a port, which getsockname then reads back.
int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

MqttBroker::MqttBroker(const std::string& dir, const BrokerOptions& options) : dir_(dir), options_(options) {
  // The number is kept in port_, so a broker stopped and started again comes back at the same
  // address.
  port_ = options.port ? options.port : free_loopback_port();
  std::ostringstream conf;
  conf << "listener " << port_ << " 127.0.0.1\n";
  conf << "persistence false\n";
  // Connections and subscriptions in its log, not every message.
  conf << "log_dest file " << dir_ << "/mosquitto.log\nlog_type error\nlog_type warning\nlog_type notice\nlog_type information\nlog_type subscribe\n";
  // Run as root, the broker would switch to its own user and could not read
  // the test's files.
  if (passwd* pw = ::getpwuid(::geteuid())) conf << "user " << pw->pw_name << "\n";
  // To mosquitto, 0 means no limit here.
  if (options.unlimited_queue) conf << "max_queued_messages 0\nmax_inflight_messages 0\n";
  if (options.tls) {
    std::string d = dir_ + "/";
    std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // openssl reads it.
    std::ofstream(d + "server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    // The order matters: the self-signed CA comes first, then the server's key and request, and
    // last the CA signs that request with the names from server.ext. The first failure skips the
    // rest.
    bool made = run_quiet("openssl req -x509" + ec + " -keyout " + d + "ca.key -out " + d +
                          "ca.crt -days 2 -subj /CN=tapline-test-ca") &&
                run_quiet("openssl req" + ec + " -keyout " + d + "server.key -out " + d +
                          "server.csr -subj /CN=localhost") &&
                run_quiet("openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.crt -CAkey " + d +
                          "ca.key -CAcreateserial -out " + d + "server.crt -days 2 -extfile " + d + "server.ext");
    if (!made) throw std::runtime_error("openssl could not make the test CA");
    conf << "cafile " << d << "ca.crt\ncertfile " << d << "server.crt\nkeyfile " << d << "server.key\n";
  }
  if (!options.user.empty()) {
    std::string file = dir_ + "/passwords";
    // -c creates the password file anew and -b takes the password from the command line, so
    // nothing is prompted for.
    if (!run_quiet("mosquitto_passwd -b -c " + file + " " + options.user + " " + options.password))
      throw std::runtime_error("mosquitto_passwd failed");
    conf << "allow_anonymous false\npassword_file " << file << "\n";
  } else {
    conf << "allow_anonymous true\n";
  }
  std::ofstream(dir_ + "/mosquitto.conf") << conf.str();
  if (!start()) throw std::runtime_error("the broker did not start");
}

MqttBroker::~MqttBroker() { stop(); }

// Does nothing while a process is held. After stop() or kill_now() it runs the broker again with
// the same configuration file, and true means that the port accepts connections.
bool MqttBroker::start() {
  if (pid_ > 0) return true;
  pid_ = spawn_logged({"mosquitto", "-c", dir_ + "/mosquitto.conf"}, dir_ + "/mosquitto.out");
  return wait_for(5, [&] { return listening(port_); });
}

std::string MqttBroker::log() const {
  std::ifstream in(dir_ + "/mosquitto.log");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// SIGKILL gives the broker no chance to close its connections in order, as a crash would; stop()
// asks with SIGTERM. Both return after the process has ended.
void MqttBroker::kill_now() { end(pid_, SIGKILL); }
void MqttBroker::stop() { end(pid_, SIGTERM); }

std::string MqttBroker::url() const {
  return (options_.tls ? "mqtts://localhost:" : "mqtt://127.0.0.1:") + std::to_string(port_);
}

// Shared by all the clients here, so a change to the broker's TLS or password options reaches each
// of them.
std::vector<std::string> MqttBroker::client_args() const {
  std::vector<std::string> a{"-V", "mqttv5", "-h", options_.tls ? "localhost" : "127.0.0.1", "-p", std::to_string(port_)};
  if (options_.tls) a.insert(a.end(), {"--cafile", ca_file()});
  if (!options_.user.empty()) a.insert(a.end(), {"-u", options_.user, "-P", options_.password});
  return a;
}

MqttSubscriber::MqttSubscriber(const MqttBroker& broker, const std::string& dir, const std::string& topic)
    : broker_(broker) {
  static int count = 0;
  // The process id separates test programs running side by side and the counter separates
  // subscribers within one, so output files and probe topics do not collide.
  std::string id = std::to_string(::getpid()) + "-" + std::to_string(++count);
  out_ = dir + "/sub-" + id + ".out";
  probe_ = "probe/" + id;
  std::vector<std::string> args{"mosquitto_sub"};
  for (const std::string& a : broker.client_args()) args.push_back(a);
  // Each message becomes one line of topic, payload in hex and user properties. The hex keeps
  // spaces and newlines in a payload from breaking the line format that messages() parses.
  args.insert(args.end(), {"-t", topic, "-t", probe_, "-F", "%t %x %P"});
  pid_ = spawn_logged(args, out_);
}

MqttSubscriber::~MqttSubscriber() { stop(); }

void MqttSubscriber::stop() { end(pid_, SIGTERM); }

bool MqttSubscriber::wait_ready(double seconds) {
  // The space after the probe topic matters: without it, a probe ending in "-1" would also match
  // one ending in "-10".
  auto heard = [&] {
    std::ifstream in(out_);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(probe_ + " ", 0) == 0) return true;
    return false;
  };
  // A probe sent before the subscription is in place is lost, so each round publishes a new one
  // and listens for 0.2 seconds.
  return wait_for(seconds, [&] {
    mqtt_publish(broker_, probe_, "x");
    return wait_for(0.2, heard);
  });
}

std::vector<MqttReceived> MqttSubscriber::messages() const {
  std::vector<MqttReceived> out;
  std::ifstream in(out_);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  // Only lines ended by a newline count; one still being written is left for a later call.
  for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = all.substr(start, nl - start);
    size_t a = line.find(' ');
    if (a == std::string::npos) continue;
    // In "t 4f4b k:v" the first two spaces separate topic t, payload "OK" and property k with
    // value v. An empty payload leaves the two spaces side by side and decodes to an empty string.
    size_t b = line.find(' ', a + 1);
    MqttReceived m;
    m.topic = line.substr(0, a);
    // The probes from wait_ready() are dropped, so a test sees only its own messages.
    if (m.topic == probe_) continue;
    m.payload = from_hex(line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
    std::istringstream props(b == std::string::npos ? "" : line.substr(b + 1));
    for (std::string p; props >> p;) {
      // The first colon divides name from value, so "a:b:c" gives a the value "b:c".
      size_t colon = p.find(':');
      if (colon != std::string::npos) m.properties[p.substr(0, colon)] = p.substr(colon + 1);
    }
    out.push_back(m);
  }
  return out;
}

// Returns once the client has ended, and true only if it exited with status 0. Options in extra
// come last on its command line.
bool mqtt_publish(const MqttBroker& broker, const std::string& topic, const std::string& payload,
                  const std::vector<std::string>& extra) {
  std::vector<std::string> args{"mosquitto_pub"};
  for (const std::string& a : broker.client_args()) args.push_back(a);
  args.insert(args.end(), {"-t", topic, "-m", payload});
  args.insert(args.end(), extra.begin(), extra.end());
  pid_t pid = spawn_logged(args, "/dev/null");
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string mqtt_retained(const MqttBroker& broker, const std::string& topic) {
  std::string cmd = "mosquitto_sub";
  for (const std::string& a : broker.client_args()) cmd += " '" + a + "'";
  // The client ends after one message or after 2 seconds, so a topic with nothing retained gives
  // an empty string instead of a hang.
  cmd += " -t '" + topic + "' -C 1 -W 2 --retained-only 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  // mosquitto_sub adds a newline after the payload; just that one is removed.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Joins the payloads in the order given, for topics that match exactly, so a stream sent in pieces
// can be compared as a whole.
std::string joined_payloads(const std::vector<MqttReceived>& messages, const std::string& topic) {
  std::string out;
  for (const MqttReceived& m : messages)
    if (m.topic == topic) out += m.payload;
  return out;
}

}  // namespace testing_support
