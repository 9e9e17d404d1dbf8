// The raw TCP line. Names are looked up without blocking (getaddrinfo_a),
// the connection is made without blocking, and a refused or lost connection
// is tried again every second. CTS, DSR and CD are on while connected.
#include "hosted/serial/tcp_backend.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosted/machine.h"
#include "hosted/serial/fd_backend.h"

namespace hosted {
namespace {

constexpr uint64_t LOOKUP_CHECK_US = 10'000;

class TcpBackend final : public FdBackend {
 public:
  TcpBackend(std::string wiring, std::string host, std::string port)
      : FdBackend(std::move(wiring)), host_(std::move(host)), port_(std::move(port)) {}
  ~TcpBackend() override { stop(); }

  void start() override { look_up(now_us()); }
  void stop() override;
  void add_fds(std::vector<pollfd>& fds) override;
  void service(const pollfd* fds, size_t n, uint64_t now) override;
  uint64_t next_due_us() const override { return state_ == UP ? output_due() : due_; }
  void transmit(uint8_t byte) override {
    if (state_ == UP) queue_out(byte);  // no connection: the byte goes nowhere
  }
  void apply_settings(const LineSettings&) override {}
  void set_modem_outputs(bool, bool) override {}

 private:
  enum State { WAITING, LOOKING_UP, CONNECTING, UP };
  void look_up(uint64_t now);
  void check_lookup(uint64_t now);
  void try_address(uint64_t now);
  void finish_connect(uint64_t now);
  void fail(const std::string& why, uint64_t now);
  void free_addresses();

  std::string host_, port_;
  State state_ = WAITING;
  uint64_t due_ = NEVER;
  gaicb request_{};
  addrinfo hints_{};
  addrinfo* addresses_ = nullptr;  // owned: from getaddrinfo or the lookup
  addrinfo* next_ = nullptr;       // the address to try next
};

void TcpBackend::free_addresses() {
  if (addresses_) freeaddrinfo(addresses_);
  addresses_ = next_ = nullptr;
  request_.ar_result = nullptr;
}

void TcpBackend::stop() {
  if (state_ == LOOKING_UP) {
    if (gai_cancel(&request_) == EAI_NOTCANCELED) {
      const gaicb* list[] = {&request_};
      gai_suspend(list, 1, nullptr);
    }
    if (request_.ar_result) freeaddrinfo(request_.ar_result);
    request_.ar_result = nullptr;
  }
  free_addresses();
  close_fd();
  state_ = WAITING;
  due_ = NEVER;
}

void TcpBackend::look_up(uint64_t now) {
  free_addresses();
  hints_ = addrinfo{};
  hints_.ai_socktype = SOCK_STREAM;
  hints_.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  // A numeric address needs no lookup; a name is looked up in the background.
  if (getaddrinfo(host_.c_str(), port_.c_str(), &hints_, &addresses_) == 0) {
    next_ = addresses_;
    return try_address(now);
  }
  addresses_ = nullptr;
  hints_.ai_flags = AI_NUMERICSERV;
  request_ = gaicb{};
  request_.ar_name = host_.c_str();
  request_.ar_service = port_.c_str();
  request_.ar_request = &hints_;
  gaicb* list[] = {&request_};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return fail("cannot look up " + host_, now);
  state_ = LOOKING_UP;
  due_ = now + LOOKUP_CHECK_US;
}

void TcpBackend::check_lookup(uint64_t now) {
  int r = gai_error(&request_);
  if (r == EAI_INPROGRESS) {
    due_ = now + LOOKUP_CHECK_US;
    return;
  }
  if (r != 0) {
    if (request_.ar_result) freeaddrinfo(request_.ar_result);
    request_.ar_result = nullptr;
    return fail("cannot find " + host_ + ": " + gai_strerror(r), now);
  }
  addresses_ = next_ = request_.ar_result;
  request_.ar_result = nullptr;
  try_address(now);
}

void TcpBackend::try_address(uint64_t now) {
  while (next_) {
    addrinfo* a = next_;
    next_ = next_->ai_next;
    fd_ = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd_ < 0) continue;
    if (connect(fd_, a->ai_addr, a->ai_addrlen) == 0) return finish_connect(now);
    if (errno == EINPROGRESS) {
      state_ = CONNECTING;
      due_ = NEVER;
      return;
    }
    close_fd();
  }
  fail("cannot connect to " + host_ + ":" + port_ + ": " + errno_text(errno), now);
}

void TcpBackend::finish_connect(uint64_t) {
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  state_ = UP;
  due_ = NEVER;
  note_up();
  ModemInputs in;
  in.cts = in.dsr = in.cd = true;
  set_inputs(in);
}

void TcpBackend::fail(const std::string& why, uint64_t now) {
  if (state_ == UP) note_lost(why);
  else note_failure(why);
  close_fd();
  free_addresses();
  set_inputs({});
  state_ = WAITING;
  due_ = next_on_grid(now, RETRY_EVERY_US);
}

void TcpBackend::add_fds(std::vector<pollfd>& fds) {
  if (state_ == CONNECTING) fds.push_back({fd_, POLLOUT, 0});
  else if (state_ == UP) add_fd(fds);
}

void TcpBackend::service(const pollfd* fds, size_t n, uint64_t now) {
  short ev = n > 0 ? fds[0].revents : 0;
  switch (state_) {
    case WAITING:
      if (now >= due_) look_up(now);
      return;
    case LOOKING_UP:
      if (now >= due_) check_lookup(now);
      return;
    case CONNECTING: {
      if (!ev) return;
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err == 0) return finish_connect(now);
      close_fd();
      errno = err;
      return try_address(now);
    }
    case UP:
      if ((input_to_read(ev) || (ev & (POLLHUP | POLLERR))) && pump_in() == Flow::closed)
        return fail("the peer closed the connection", now);
      if (flush_output(ev) == Flow::closed) return fail("the connection broke", now);
      return;
  }
}

}  // namespace

bool split_host_port(const std::string& target, std::string& host, std::string& port) {
  size_t colon;
  // An IPv6 address holds colons itself, so brackets mark its end: "[::1]:80" gives host "::1" and
  // port "80". Without brackets the last colon divides.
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
  // At most five digits get here, so stoul cannot overflow; the range refuses 0 and 65536 to
  // 99999.
  unsigned long number = std::stoul(port);
  return number >= 1 && number <= 65535;
}

// Only checks the target and builds the object; no lookup or connect begins before start().
std::unique_ptr<LineBackend> make_tcp_backend(const std::string& target, std::string& error) {
  std::string host, port;
  if (!split_host_port(target, host, port)) {
    error = "expected tcp:HOST:PORT";
    return nullptr;
  }
  return std::make_unique<TcpBackend>("tcp:" + target, host, port);
}

}  // namespace hosted
