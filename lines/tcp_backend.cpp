// The raw TCP line. Names are looked up without blocking (getaddrinfo_a),
// the connection is made without blocking, and a refused or lost connection
// is tried again every second. CTS, DSR and CD are on while connected.
#include "lines/tcp_backend.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/machine.h"
#include "lines/fd_backend.h"
#include "lines/tcp_connector.h"

namespace hosted {
namespace {

// The kernel may take minutes to give up on a peer that never answers; the
// user is told after this.
constexpr uint64_t SLOW_CONNECT_US = 3'000'000;

class TcpBackend final : public FdBackend {
 public:
  TcpBackend(std::string wiring, std::string host, std::string port)
      : FdBackend(std::move(wiring)), host_(std::move(host)), port_(std::move(port)) {
    fd_is_socket_ = true;
    health_.set(LineHealth::waiting, "connecting");
  }
  ~TcpBackend() override { stop(); }

  void start() override { look_up(now_us()); }
  void stop() override;
  void add_fds(std::vector<pollfd>& fds) override;
  void service(const pollfd* fds, size_t n, uint64_t now) override;
  uint64_t next_due_us() const override;
  void transmit(uint8_t byte) override {
    if (state_ == UP) queue_out(byte);  // no connection: the byte goes nowhere
  }
  void apply_settings(const LineSettings&) override {}
  void set_modem_outputs(bool, bool) override {}

 private:
  enum State { WAITING, LOOKING_UP, CONNECTING, UP };
  void look_up(uint64_t now) {
    slow_at_ = now + SLOW_CONNECT_US;
    follow(connector_.start(host_, port_, now), now);
  }
  void follow(TcpConnector::Step step, uint64_t now);
  std::string failure_text() const;
  void finish_connect(uint64_t now);
  void fail(const std::string& why, const std::string& words, uint64_t now);

  std::string host_, port_;
  State state_ = WAITING;
  uint64_t due_ = NEVER;  // the next try while waiting
  uint64_t slow_at_ = NEVER;  // an attempt still going then is told as unanswered
  TcpConnector connector_;  // no connect deadline of its own
};

void TcpBackend::stop() {
  connector_.reset();
  close_fd();
  state_ = WAITING;
  due_ = slow_at_ = NEVER;
}

uint64_t TcpBackend::next_due_us() const {
  if (state_ == UP) return output_due();
  return state_ == WAITING ? due_ : std::min(connector_.due(), slow_at_);
}

// Where the attempt stands after each move of the connector; a socket that
// connected at once is taken at once.
void TcpBackend::follow(TcpConnector::Step step, uint64_t now) {
  if (step == TcpConnector::Step::connected) {
    fd_ = connector_.take_socket();
    return finish_connect(now);
  }
  if (step == TcpConnector::Step::looking_up) state_ = LOOKING_UP;
  else if (step == TcpConnector::Step::connecting) state_ = CONNECTING;
  else fail(failure_text(), connector_.failure_words(), now);
}

std::string TcpBackend::failure_text() const {
  switch (connector_.failure()) {
    case TcpConnector::Failure::lookup_not_started:
      return "cannot look up " + host_;
    case TcpConnector::Failure::lookup_failed:
      return "cannot find " + host_ + ": " + gai_strerror(connector_.failure_code());
    case TcpConnector::Failure::none:
    case TcpConnector::Failure::connect_failed:
      break;
  }
  return "cannot connect to " + host_ + ":" + port_ + ": " + errno_text(connector_.failure_code());
}

void TcpBackend::finish_connect(uint64_t) {
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  state_ = UP;
  start_reading();
  due_ = slow_at_ = NEVER;
  health_.set(LineHealth::working);
  note_up();
  ModemInputs in;
  in.cts = in.dsr = in.cd = true;
  set_inputs(in);
}

void TcpBackend::fail(const std::string& why, const std::string& words, uint64_t now) {
  if (state_ == UP) note_lost(why);
  else note_failure(why);
  health_.set(LineHealth::down, words);
  close_fd();
  connector_.reset();
  set_inputs({});
  state_ = WAITING;
  due_ = retry_due_us(now);
  slow_at_ = NEVER;
}

void TcpBackend::add_fds(std::vector<pollfd>& fds) {
  if (state_ == CONNECTING) fds.push_back({connector_.socket(), POLLOUT, 0});
  else if (state_ == UP) add_fd(fds);
}

void TcpBackend::service(const pollfd* fds, size_t n, uint64_t now) {
  short ev = n > 0 ? fds[0].revents : 0;
  switch (state_) {
    case WAITING:
      if (now >= due_) look_up(now);
      return;
    case LOOKING_UP:
    case CONNECTING:
      if (now >= slow_at_) {
        slow_at_ = NEVER;
        health_.set(LineHealth::down, "no answer");
      }
      return follow(connector_.service(ev, now), now);
    case UP:
      if ((input_to_read(ev) || (ev & (POLLHUP | POLLERR))) && pump_in() == Flow::closed)
        return fail("the peer closed the connection", "closed by the peer", now);
      if (flush_output(ev) == Flow::closed) return fail("the connection broke", "the connection broke", now);
      return;
  }
}

}  // namespace

bool split_host_port(const std::string& target, std::string& host, std::string& port) {
  size_t colon;
  if (!target.empty() && target[0] == '[') {
    size_t close = target.find(']');
    if (close == std::string::npos || close + 1 >= target.size() || target[close + 1] != ':') return false;
    host = target.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = target.rfind(':');
    if (colon == std::string::npos) return false;
    host = target.substr(0, colon);
  }
  port = target.substr(colon + 1);
  if (host.empty() || port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  unsigned long number = std::stoul(port);
  return number >= 1 && number <= 65535;
}

std::unique_ptr<LineBackend> make_tcp_backend(const std::string& target, std::string& error) {
  std::string host, port;
  if (!split_host_port(target, host, port)) {
    error = "expected tcp:HOST:PORT";
    return nullptr;
  }
  return std::make_unique<TcpBackend>("tcp:" + target, host, port);
}

}  // namespace hosted
