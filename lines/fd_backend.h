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
#include "lines/line_reader.h"
#include "lines/output_queue.h"

namespace hosted {

class FdBackend : public LineBackend {
 public:
  // output_cap: the most output held for a slow peer.
  explicit FdBackend(std::string wiring, size_t output_cap = OUTPUT_LIMIT)
      : wiring_(std::move(wiring)), out_(output_cap) {}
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
  const LineFailures& failures() const { return failures_; }
  // Hands the UART what has arrived, as much as its wire takes, each read
  // with its stamp. The reading thread reads the descriptor (see
  // lines/line_reader.h) from the first round it is in; without that
  // thread the descriptor is read here.
  Flow pump_in();
  // Hands what one read gave to the UART, with the read's stamp (NEVER: the
  // bytes arrive now); a backend whose reads carry more than the line's
  // bytes (marks of receive errors) takes them out here.
  virtual void deliver(const uint8_t* bytes, size_t n, uint64_t stamp_ns) { sink_->line_received_at(bytes, n, stamp_ns); }
  // Writes what is queued, as much as the descriptor takes.
  Flow pump_out();
  // At each poll round: writes what the UART handed over since the last
  // one, unless the descriptor is full (then POLLOUT says when to go on).
  Flow flush_output(short revents);
  // When queued output wants a poll round (the next 1 ms tick), or NEVER.
  uint64_t output_due() const;
  void queue_out(uint8_t byte) { queue_out(&byte, 1); }
  void queue_out(const uint8_t* bytes, size_t n);
  size_t output_room() const { return out_.room(); }
  // Bytes the queue dropped at its cap.
  uint64_t output_dropped() const { return out_.dropped(); }
  void drop_output();
  size_t output_pending() const override { return out_.pending(); }
  // The descriptor's entry for this round's wait, with the events wanted:
  // always exactly one while the line is open, so that an entry a backend
  // adds after it (a device's modem-line waiter) keeps its place. Input is
  // the reading thread's: the entry waits for room to write, or is a blank
  // (-1) that poll passes over. Without the thread it waits for input
  // whenever the UART's wire has room.
  void add_fd(std::vector<pollfd>& fds);
  // Whether the service should hand bytes over: the reading thread has some
  // (or the end), or the descriptor reported input.
  bool input_to_read(short revents) const { return (revents & POLLIN) || reader_.ready(); }
  // The reading thread takes the descriptor from now on (the line is up);
  // the next round's entry starts it too, for a backend that did not.
  void start_reading() {
    if (fd_ >= 0 && uses_reader()) reader_.start(fd_);
  }
  // The reading thread lets go of the descriptor (a pseudo-terminal nobody
  // holds) until it is started again.
  void stop_reading() { reader_.stop(); }
  void close_fd();

  int fd_ = -1;
  bool fd_is_socket_ = false;  // written with send(2): a peer gone raises no SIGPIPE
  ModemInputs inputs_{};
  std::string wiring_;

 private:
  bool uses_reader() const { return !sink_ || !sink_->line_served_by_own_thread(); }
  ReadSlot reader_;
  OutputQueue out_;
  bool out_blocked_ = false;  // the last write was refused: wait for POLLOUT
  uint64_t out_due_ = 0;      // the poll round that writes what is queued
  LineFailures failures_;
};

// "Permission denied" and the like for an errno value.
std::string errno_text(int err);

}  // namespace hosted
