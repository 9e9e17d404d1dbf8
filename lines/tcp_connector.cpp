// The non-blocking lookup and connect shared by the network line backends.
#include "lines/tcp_connector.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/machine.h"
#include "lines/line_health.h"

namespace hosted {

std::string TcpConnector::failure_words() const {
  switch (failure_) {
    case Failure::none: return {};
    case Failure::lookup_not_started: return "cannot look up " + host_;
    case Failure::lookup_failed:
      return code_ == EAI_NONAME || code_ == EAI_NODATA ? "host not found" : "cannot look up " + host_;
    case Failure::connect_failed: break;
  }
  switch (code_) {
    case 0: return "no address for " + host_;
    case ECONNREFUSED: return "refused";
    case EHOSTUNREACH:
    case ENETUNREACH: return "unreachable";
    case ETIMEDOUT: return "no answer";
    default: break;
  }
  return errno_words(code_);
}

// How often a running lookup is looked at.
constexpr uint64_t LOOKUP_CHECK_US = 10'000;

TcpConnector::Step TcpConnector::start(const std::string& host, const std::string& port, uint64_t now) {
  reset();
  host_ = host;
  port_ = port;
  hints_ = addrinfo{};
  hints_.ai_family = AF_UNSPEC;
  hints_.ai_socktype = SOCK_STREAM;
  hints_.ai_flags = AI_NUMERICSERV;
  // A numeric address needs no lookup; a name is looked up in the background.
  addrinfo numeric = hints_;
  numeric.ai_flags |= AI_NUMERICHOST;
  if (getaddrinfo(host_.c_str(), port_.c_str(), &numeric, &addresses_) == 0) {
    next_ = addresses_;
    return try_next(now);
  }
  addresses_ = nullptr;
  request_ = gaicb{};
  request_.ar_name = host_.c_str();
  request_.ar_service = port_.c_str();
  request_.ar_request = &hints_;
  gaicb* list[1] = {&request_};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return fail(Failure::lookup_not_started, 0);
  lookup_live_ = true;
  due_ = now + LOOKUP_CHECK_US;
  return step_ = Step::looking_up;
}

TcpConnector::Step TcpConnector::service(short revents, uint64_t now) {
  switch (step_) {
    case Step::looking_up:
      return now >= due_ ? check_lookup(now) : step_;
    case Step::connecting:
    case Step::connected:
      if (revents) return check_connect(now);
      if (now >= due_) return give_up(ETIMEDOUT, now);
      return Step::connecting;  // still waiting for the socket
    case Step::idle:
    case Step::failed:
      break;
  }
  return step_;
}

TcpConnector::Step TcpConnector::check_lookup(uint64_t now) {
  int r = gai_error(&request_);
  if (r == EAI_INPROGRESS) {
    due_ = now + LOOKUP_CHECK_US;
    return step_;
  }
  lookup_live_ = false;
  if (r != 0) {
    if (request_.ar_result) freeaddrinfo(request_.ar_result);
    request_.ar_result = nullptr;
    return fail(Failure::lookup_failed, r);
  }
  addresses_ = next_ = request_.ar_result;
  request_.ar_result = nullptr;
  return try_next(now);
}

TcpConnector::Step TcpConnector::try_next(uint64_t now) {
  while (next_) {
    addrinfo* a = next_;
    next_ = a->ai_next;
    fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd_ < 0) {
      last_errno_ = errno;
      continue;
    }
    due_ = connect_timeout_us_ ? now + connect_timeout_us_ : NEVER;
    if (connect(fd_, a->ai_addr, a->ai_addrlen) == 0) {
      if (!connected_to_itself(fd_)) return step_ = Step::connected;
      errno = ECONNREFUSED;
    }
    if (errno == EINPROGRESS) return step_ = Step::connecting;
    last_errno_ = errno;
    close_socket();
  }
  return fail(Failure::connect_failed, last_errno_);
}

TcpConnector::Step TcpConnector::check_connect(uint64_t now) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err == 0 && !connected_to_itself(fd_)) return step_ = Step::connected;
  return give_up(err == 0 ? ECONNREFUSED : err, now);
}

TcpConnector::Step TcpConnector::give_up(int err, uint64_t now) {
  last_errno_ = err;
  close_socket();
  return try_next(now);
}

bool connected_to_itself(int fd) {
  sockaddr_storage own{}, peer{};
  socklen_t own_len = sizeof own, peer_len = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_len) != 0) return false;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) return false;
  return own_len == peer_len && std::memcmp(&own, &peer, own_len) == 0;
}

int TcpConnector::take_socket() {
  int fd = fd_;
  fd_ = -1;
  free_addresses();
  due_ = NEVER;
  step_ = Step::idle;
  return fd;
}

TcpConnector::Step TcpConnector::fail(Failure why, int code) {
  close_socket();
  free_addresses();
  failure_ = why;
  code_ = code;
  due_ = NEVER;
  return step_ = Step::failed;
}

void TcpConnector::reset() {
  if (lookup_live_) {
    // A lookup still running in the resolver's thread must end before its
    // record goes; cancel it, or wait for it if it cannot be cancelled.
    if (gai_cancel(&request_) == EAI_NOTCANCELED) {
      const gaicb* list[1] = {&request_};
      while (gai_error(&request_) == EAI_INPROGRESS) gai_suspend(list, 1, nullptr);
    }
    if (gai_error(&request_) == 0 && request_.ar_result) freeaddrinfo(request_.ar_result);
    request_.ar_result = nullptr;
    lookup_live_ = false;
  }
  close_socket();
  free_addresses();
  last_errno_ = 0;
  due_ = NEVER;
  step_ = Step::idle;
  failure_ = Failure::none;
  code_ = 0;
}

void TcpConnector::free_addresses() {
  if (addresses_) freeaddrinfo(addresses_);
  addresses_ = next_ = nullptr;
}

void TcpConnector::close_socket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace hosted
