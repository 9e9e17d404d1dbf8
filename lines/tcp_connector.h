// Opening a TCP connection without ever blocking the poll loop, for the
// backends that talk to a network peer. A numeric address is connected to at
// once; a name is looked up in the background (getaddrinfo_a) and polled.
// Each address found is tried in turn with a non-blocking connect, given up
// after a deadline when the owner sets one.
#pragma once
#include <netdb.h>

#include <cstdint>
#include <string>

namespace hosted {

class TcpConnector {
 public:
  enum class Step { idle, looking_up, connecting, connected, failed };
  // Why the attempt failed; code is the resolver's code for lookup_failed,
  // the errno value of the last address tried for connect_failed (0 when
  // there was no address to try).
  enum class Failure { none, lookup_not_started, lookup_failed, connect_failed };

  // connect_timeout_us: how long one address may take to connect; 0 leaves
  // it to the kernel.
  explicit TcpConnector(uint64_t connect_timeout_us = 0) : connect_timeout_us_(connect_timeout_us) {}
  TcpConnector(const TcpConnector&) = delete;
  TcpConnector& operator=(const TcpConnector&) = delete;
  ~TcpConnector() { reset(); }

  // Ends any attempt under way and begins a new one.
  Step start(const std::string& host, const std::string& port, uint64_t now);
  // The attempt's next move: the lookup is looked at when due; the socket's
  // events (from a wait for POLLOUT on socket()) or its deadline end the
  // try of the current address, and the next one is tried when it failed.
  // A socket that connected at once is confirmed here the same way.
  Step service(short revents, uint64_t now);
  // When service wants to run without events: the next look at the lookup,
  // the connect deadline, or NEVER.
  uint64_t due() const { return due_; }
  // The socket being connected, to wait for it to become writable.
  int socket() const { return fd_; }
  // Once connected: the socket is the caller's from now on.
  int take_socket();
  Failure failure() const { return failure_; }
  int failure_code() const { return code_; }
  // The failure in a few words for the status row: "refused",
  // "unreachable", "host not found", "no answer".
  std::string failure_words() const;
  // Cancels a running lookup (waiting for it when it cannot be cancelled),
  // frees the addresses and closes a socket not handed over.
  void reset();

 private:
  Step check_lookup(uint64_t now);
  Step check_connect(uint64_t now);
  Step give_up(int err, uint64_t now);
  Step try_next(uint64_t now);
  Step fail(Failure why, int code);
  void free_addresses();
  void close_socket();

  uint64_t connect_timeout_us_;
  uint64_t due_ = UINT64_MAX;  // NEVER
  std::string host_, port_;  // the lookup reads them until it ends
  addrinfo hints_{};
  gaicb request_{};
  bool lookup_live_ = false;
  addrinfo* addresses_ = nullptr;  // owned: from getaddrinfo or the lookup
  addrinfo* next_ = nullptr;       // the address to try next
  int fd_ = -1;
  int last_errno_ = 0;
  Step step_ = Step::idle;
  Failure failure_ = Failure::none;
  int code_ = 0;
};

// Whether a connected socket is connected to itself. A connect to a port of
// this machine that nobody listens on can pick that very port as its own
// source port and meet itself (a simultaneous open): the "peer" would then
// hear back everything sent, and the port stays taken from the program that
// means to listen there. Such a connection counts as refused.
bool connected_to_itself(int fd);

}  // namespace hosted
