// What the backends that talk through a descriptor share: the modem inputs
// they show the UART, the bytes waiting to be written, reading no more than
// the UART's wire takes, and the failure text kept for the report at exit.
#pragma once
#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lines/line_backend.h"
#include "lines/line_failures.h"
#include "lines/output_queue.h"

namespace hosted {

class FdBackend : public LineBackend {
 public:
  explicit FdBackend(std::string wiring) : wiring_(std::move(wiring)) {}
  ~FdBackend() override;
  ModemInputs modem_inputs() const override { return inputs_; }
  std::string name() const override { return wiring_; }
  std::string report() const override;

 protected:
  enum class Flow { ok, closed };
  // Shows new modem inputs to the UART (only a change is told).
  void set_inputs(const ModemInputs& in);
  // Keeps a failure for the report: the first one, and how often the line
  // was lost after it had been up.
  void note_failure(const std::string& why) { failures_.failed(why); }
  void note_up() { failures_.up(); }
  void note_lost(const std::string& why) { failures_.lost(why); }
  // Reads what has arrived, as much as the UART's wire takes.
  Flow pump_in();
  // Hands what one read gave to the UART; a backend whose reads carry more
  // than the line's bytes (marks of receive errors) takes them out here.
  virtual void deliver(const uint8_t* bytes, size_t n) { sink_->line_received(bytes, n); }
  // Writes what is queued, as much as the descriptor takes.
  Flow pump_out();
  // At each poll round: writes what the UART handed over since the last
  // one, unless the descriptor is full (then POLLOUT says when to go on).
  Flow flush_output(short revents);
  // When queued output wants a poll round (the next 1 ms tick), or NEVER.
  uint64_t output_due() const;
  void queue_out(uint8_t byte);
  void drop_output();
  size_t output_pending() const override { return out_.pending(); }
  // The descriptor's entry for this round's wait, with the events wanted:
  // always exactly one while the line is open, so that an entry a backend
  // adds after it (a device's modem-line waiter) keeps its place. Input is
  // waited on whenever the UART's wire has room, so bytes are read as soon
  // as the kernel has them; a full wire leaves them with the kernel, and the
  // entry then waits for a hang-up only, unless it waits for room to write.
  void add_fd(std::vector<pollfd>& fds);
  // Whether the service should read: the descriptor reported input.
  static bool input_to_read(short revents) { return (revents & POLLIN) != 0; }
  void close_fd();

  int fd_ = -1;
  ModemInputs inputs_{};
  std::string wiring_;

 private:
  OutputQueue out_;
  bool out_blocked_ = false;  // the last write was refused: wait for POLLOUT
  uint64_t out_due_ = 0;      // the poll round that writes what is queued
  LineFailures failures_;
};

// "Permission denied" and the like for an errno value.
std::string errno_text(int err);

}  // namespace hosted
