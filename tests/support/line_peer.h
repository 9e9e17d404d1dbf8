// The far end of one of the monitor's ports: the pseudo-terminal that the
// hosted PC publishes as COMn, opened raw by a test or benchmark that plays
// the peer. It sends a byte stream paced at a line rate and keeps every
// byte it sent, so what the monitor captured can be compared with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace testing_support {

class LinePeer {
 public:
  // Opens the link (raw, non-blocking); throws when it cannot.
  explicit LinePeer(const std::string& link);
  ~LinePeer();
  LinePeer(const LinePeer&) = delete;
  LinePeer& operator=(const LinePeer&) = delete;

  int fd() const { return fd_; }
  // Starts sending: random bytes (never XON or XOFF with no_flow_bytes) at
  // bytes_per_second from now on.
  void start_random(uint32_t seed, double bytes_per_second, bool no_flow_bytes);
  // Queues fixed bytes to be sent at once (no pacing).
  void send_now(const std::string& bytes);
  // Writes what is due by now; returns the bytes written by this call.
  size_t step();
  void stop_sending() { sending_ = false; }
  // Bytes generated at the rate but not yet taken by the terminal (its
  // reader is slower than the rate).
  size_t backlog() const { return pending_.size() - pending_pos_; }
  // Every byte the terminal took so far, in order.
  const std::vector<uint8_t>& sent() const { return sent_; }
  // Reads and returns what the monitor transmitted since the last call.
  std::string take_received();
  // Bytes written but not yet read by the other side of the terminal.
  int unread_by_monitor() const;

 private:
  int fd_ = -1;
  bool sending_ = false;
  bool no_flow_bytes_ = false;
  double rate_ = 0;
  double start_s_ = 0;
  std::mt19937 rng_;
  std::vector<uint8_t> sent_;
  std::vector<uint8_t> pending_;  // generated; from pending_pos_ on not yet taken by the terminal
  size_t pending_pos_ = 0;
  size_t generated_ = 0;
};

// Seconds on a monotonic clock.
double monotonic_seconds();

// The merged capture split by its tag file: one stream per port digit.
// Returns false when the two differ in length or a tag is not "0" to "3".
bool split_merged(const std::vector<uint8_t>& merged, const std::vector<uint8_t>& tags,
                  std::vector<uint8_t> out[4]);

}  // namespace testing_support
