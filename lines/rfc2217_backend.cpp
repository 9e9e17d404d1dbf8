// The RFC 2217 client backend: a non-blocking TCP connection to a serial
// server, read and written as every descriptor line is (lines/fd_backend.h:
// the reading thread, the stamps, the output queue), with the Telnet
// COM-PORT-OPTION codec as a filter between the connection's bytes and the
// line's, and the reconnect cycle. Nothing here waits for the server:
// settings are sent and forgotten (some servers answer some commands late,
// differently or never), and a lost connection drops the lines and is tried
// again on the retry grid, with the line settings and DTR/RTS sent again
// once the server takes port commands.
#include "lines/rfc2217_backend.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/machine.h"
#include "lines/fd_backend.h"
#include "lines/line_failures.h"
#include "lines/rfc2217_codec.h"
#include "lines/tcp_connector.h"

namespace hosted {

namespace {

constexpr uint64_t CONNECT_TIMEOUT_US = 3000000;
// Room past the data limit for the port commands, which are never cut.
constexpr size_t COMMAND_ROOM = 4096;
// Line conditions passed on to the UART from NOTIFY-LINESTATE.
constexpr uint8_t LINE_CONDITIONS = LINE_OVERRUN | LINE_PARITY | LINE_FRAMING | LINE_BREAK;

class Rfc2217Backend final : public FdBackend, private Rfc2217Events {
 public:
  Rfc2217Backend(std::string host, std::string port)
      : FdBackend(wiring_name(host, port), OUTPUT_LIMIT + COMMAND_ROOM),
        host_(std::move(host)),
        port_(std::move(port)),
        connector_(CONNECT_TIMEOUT_US) {
    fd_is_socket_ = true;
    health_.set(LineHealth::waiting, "connecting");
  }
  // The UART may be going away with us: it hears nothing more.
  ~Rfc2217Backend() override {
    sink_ = nullptr;
    stop();
  }

  void start() override;
  void stop() override;
  void add_fds(std::vector<pollfd>& fds) override;
  void service(const pollfd* fds, size_t n, uint64_t now_us) override;
  uint64_t next_due_us() const override;
  void transmit(uint8_t byte) override;
  void apply_settings(const LineSettings& settings) override;
  void set_modem_outputs(bool dtr, bool rts) override;
  size_t output_pending() const override {
    return FdBackend::output_pending() + codec_.output().size() + codec_.held_bytes();
  }
  std::string report() const override;

 private:
  enum State { STOPPED, WAITING, RESOLVING, CONNECTING, CONNECTED };

  static std::string wiring_name(const std::string& host, const std::string& port) {
    bool v6 = host.find(':') != std::string::npos;
    return "rfc2217:" + (v6 ? "[" + host + "]" : host) + ":" + port;
  }
  void attempt(uint64_t now);
  void follow(TcpConnector::Step step, uint64_t now);
  std::string failure_text() const;
  void connected();
  // The connection's bytes through the codec, with the read's stamp.
  void deliver(const uint8_t* bytes, size_t n, uint64_t stamp) override;
  void take_codec_output();
  void lost(const std::string& reason, const std::string& words, uint64_t now);
  // The modem inputs the UART sees for the session as it stands.
  ModemInputs session_inputs() const;

  void on_data(const uint8_t* bytes, size_t n) override;
  void on_modem_state(uint8_t state) override;
  void on_line_state(uint8_t state) override;
  void on_com_port(bool agreed) override;

  std::string host_, port_;
  State state_ = STOPPED;
  uint64_t due_ = NEVER;  // the next attempt while waiting
  TcpConnector connector_;

  Rfc2217Codec codec_;
  uint64_t stamp_ = NEVER;  // the stamp of the read being decoded
  LineSettings settings_;
  bool have_settings_ = false;
  bool dtr_ = false, rts_ = false;
  // What this session last sent, so only changes go out.
  LineSettings sent_settings_;
  bool settings_sent_ = false;
  bool sent_dtr_ = false, sent_rts_ = false;
  bool controls_sent_ = false;

  uint8_t modem_state_ = 0;
  bool refused_ = false;  // the server will not take port commands

  uint64_t dropped_ = 0;
  bool server_refused_ever_ = false;
};

void Rfc2217Backend::start() {
  if (state_ != STOPPED) return;
  state_ = WAITING;
  attempt(now_us());
}

void Rfc2217Backend::stop() {
  close_fd();
  connector_.reset();
  state_ = STOPPED;
  due_ = NEVER;
  set_inputs({});
}

// A socket that connected at once is still waited on, like one in progress.
void Rfc2217Backend::attempt(uint64_t now) {
  TcpConnector::Step step = connector_.start(host_, port_, now);
  if (step == TcpConnector::Step::connected) state_ = CONNECTING;
  else follow(step, now);
}

// Where the attempt stands after each move of the connector.
void Rfc2217Backend::follow(TcpConnector::Step step, uint64_t now) {
  if (step == TcpConnector::Step::connected) {
    fd_ = connector_.take_socket();
    connected();
  } else if (step == TcpConnector::Step::looking_up) {
    state_ = RESOLVING;
  } else if (step == TcpConnector::Step::connecting) {
    state_ = CONNECTING;
  } else {
    lost(failure_text(), connector_.failure_words(), now);
  }
}

std::string Rfc2217Backend::failure_text() const {
  int code = connector_.failure_code();
  switch (connector_.failure()) {
    case TcpConnector::Failure::lookup_not_started:
      return "cannot look up " + host_;
    case TcpConnector::Failure::lookup_failed:
      return "cannot look up " + host_ + ": " + gai_strerror(code);
    case TcpConnector::Failure::none:
    case TcpConnector::Failure::connect_failed:
      break;
  }
  return code != 0 ? std::string(std::strerror(code)) : "no address for " + host_;
}

void Rfc2217Backend::connected() {
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  state_ = CONNECTED;
  start_reading();
  due_ = NEVER;
  note_up();
  health_.set(LineHealth::working);
  refused_ = false;
  modem_state_ = 0;
  settings_sent_ = controls_sent_ = false;
  codec_.begin_session();
  take_codec_output();
  if (pump_out() == Flow::closed) {
    int e = errno;
    lost(std::strerror(e), errno_words(e), now_us());
  }
}

// The server takes port commands from now on: everything the UART has in
// force goes out, and notifications of every modem line change are asked for.
void Rfc2217Backend::on_com_port(bool agreed) {
  refused_ = !agreed;
  if (!agreed) {
    server_refused_ever_ = true;
    health_.set(LineHealth::fault, "refused port settings");
    set_inputs(session_inputs());
    return;
  }
  codec_.send_control(telnet::CTL_NO_FLOW);
  // The state bits with their deltas, so that lines going off are told too.
  codec_.send_modem_state_mask(0xFF);
  codec_.send_line_state_mask(LINE_CONDITIONS);
  if (have_settings_) apply_settings(settings_);
  set_modem_outputs(dtr_, rts_);
  set_inputs(session_inputs());
}

void Rfc2217Backend::apply_settings(const LineSettings& s) {
  bool break_changed = !settings_sent_ || s.break_on != sent_settings_.break_on;
  // No flow control was asked for at the agreement.
  bool flow_changed = settings_sent_ ? s.rtscts != sent_settings_.rtscts : s.rtscts;
  LineSettings format = s, sent_format = sent_settings_;
  format.break_on = sent_format.break_on = false;
  format.rtscts = sent_format.rtscts = false;
  bool format_changed = !settings_sent_ || !(format == sent_format);
  settings_ = s;
  have_settings_ = true;
  if (state_ != CONNECTED || !codec_.com_port_agreed()) return;
  if (format_changed) codec_.send_settings(s);
  // Flow control both ways: the server's port handshakes with RTS and CTS,
  // or not at all.
  if (flow_changed) {
    codec_.send_control(s.rtscts ? telnet::CTL_HARDWARE_FLOW : telnet::CTL_NO_FLOW);
    codec_.send_control(s.rtscts ? telnet::CTL_HARDWARE_FLOW_IN : telnet::CTL_NO_FLOW_IN);
  }
  if (break_changed && (settings_sent_ || s.break_on))
    codec_.send_control(s.break_on ? telnet::CTL_BREAK_ON : telnet::CTL_BREAK_OFF);
  sent_settings_ = s;
  settings_sent_ = true;
  take_codec_output();
}

void Rfc2217Backend::set_modem_outputs(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  if (state_ != CONNECTED || !codec_.com_port_agreed()) return;
  if (!controls_sent_ || dtr != sent_dtr_) codec_.send_control(dtr ? telnet::CTL_DTR_ON : telnet::CTL_DTR_OFF);
  if (!controls_sent_ || rts != sent_rts_) codec_.send_control(rts ? telnet::CTL_RTS_ON : telnet::CTL_RTS_OFF);
  sent_dtr_ = dtr;
  sent_rts_ = rts;
  controls_sent_ = true;
  take_codec_output();
}

void Rfc2217Backend::transmit(uint8_t byte) {
  // With the connection down the byte goes nowhere, as on an unplugged cable.
  if (state_ != CONNECTED) return;
  if (output_pending() >= OUTPUT_LIMIT) {
    ++dropped_;
    return;
  }
  codec_.send_data(&byte, 1);
  take_codec_output();
}

void Rfc2217Backend::add_fds(std::vector<pollfd>& fds) {
  if (state_ == CONNECTING) fds.push_back({connector_.socket(), POLLOUT, 0});
  else if (state_ == CONNECTED) add_fd(fds);
}

void Rfc2217Backend::service(const pollfd* fds, size_t n, uint64_t now) {
  short ev = n > 0 ? fds[0].revents : 0;
  switch (state_) {
    case STOPPED:
      return;
    case WAITING:
      if (now >= due_) attempt(now);
      return;
    case RESOLVING:
    case CONNECTING:
      follow(connector_.service(ev & (POLLOUT | POLLERR | POLLHUP), now), now);
      return;
    case CONNECTED:
      break;
  }
  // While the UART's wire is full the server's bytes stay with the reading
  // thread, the kernel and the server: nothing read is ever thrown away.
  if ((input_to_read(ev) || (ev & (POLLHUP | POLLERR))) && pump_in() == Flow::closed)
    return lost("the server closed the connection", "closed by the server", now);
  if (flush_output(ev) == Flow::closed) {
    int e = errno;
    lost(std::strerror(e), errno_words(e), now);
  }
}

// A read is decoded as it comes; it never yields more data bytes than it
// has bytes, so the reads, held to the wire's room, never overfill it.
void Rfc2217Backend::deliver(const uint8_t* bytes, size_t n, uint64_t stamp) {
  stamp_ = stamp;
  codec_.receive(bytes, n, *this);
  stamp_ = NEVER;
  take_codec_output();
}

// What the codec made goes onto the queue as a whole: a command or an
// escaped byte is never cut. Data is held under the limit (transmit), so
// only a server that stopped reading long ago sees commands dropped.
void Rfc2217Backend::take_codec_output() {
  size_t n = codec_.output().size();
  if (n == 0) return;
  if (n <= output_room()) queue_out(codec_.output().data(), n);
  else dropped_ += n;
  codec_.consumed(n);
}

// The attempt failed or the connection went: lines drop, what was queued
// for the connection goes with it, and the next attempt is on the retry grid.
void Rfc2217Backend::lost(const std::string& reason, const std::string& words, uint64_t now) {
  health_.set(LineHealth::down, words);
  if (state_ == CONNECTED) note_lost(reason);
  else note_failure(reason);
  close_fd();
  connector_.reset();
  state_ = WAITING;
  due_ = retry_due_us(now);
  set_inputs({});
}

uint64_t Rfc2217Backend::next_due_us() const {
  if (state_ == RESOLVING || state_ == CONNECTING) return connector_.due();
  return state_ == CONNECTED ? output_due() : due_;
}

ModemInputs Rfc2217Backend::session_inputs() const {
  ModemInputs m;
  if (state_ != CONNECTED) return m;
  if (refused_) {
    // A plain Telnet peer: the lines a raw connection shows while it is up.
    m.cts = m.dsr = m.cd = true;
    return m;
  }
  m.cts = modem_state_ & 0x10;
  m.dsr = modem_state_ & 0x20;
  m.ri = modem_state_ & 0x40;
  m.cd = modem_state_ & 0x80;
  return m;
}

void Rfc2217Backend::on_data(const uint8_t* bytes, size_t n) {
  if (sink_) sink_->line_received_at(bytes, n, stamp_);
}

// The notification's delta bits tell of changes between two notifications
// that left a line where it was (a short pulse, a ring that came and went):
// the UART sees such a line flip and flip back, so its own delta bits show
// the change as they would on a local port.
void Rfc2217Backend::on_modem_state(uint8_t state) {
  uint8_t was = modem_state_ & 0xF0, now = state & 0xF0;
  uint8_t unseen = 0;
  if ((state & 0x01) && !((was ^ now) & 0x10)) unseen |= 0x10;
  if ((state & 0x02) && !((was ^ now) & 0x20)) unseen |= 0x20;
  if ((state & 0x08) && !((was ^ now) & 0x80)) unseen |= 0x80;
  if ((state & 0x04) && !(was & 0x40) && !(now & 0x40)) unseen |= 0x40;
  if (unseen) {
    modem_state_ = now ^ unseen;
    set_inputs(session_inputs());
  }
  modem_state_ = now;
  set_inputs(session_inputs());
}

void Rfc2217Backend::on_line_state(uint8_t state) {
  if (sink_ && (state & LINE_CONDITIONS)) sink_->line_condition(state & LINE_CONDITIONS);
}

std::string Rfc2217Backend::report() const {
  const LineFailures& failures = this->failures();
  std::string r = failures.text("cannot connect: ", "connection lost");
  auto add = [&r](const std::string& s) { add_report_part(r, s); };
  if (failures.ever_up() && state_ != CONNECTED && failures.losses() == 0 && !failures.last().empty())
    add("not connected at exit: " + failures.last());
  if (server_refused_ever_) add("the server refused port commands: line settings and modem lines were not carried");
  if (dropped_ + output_dropped() > 0)
    add(std::to_string(dropped_ + output_dropped()) + " bytes not sent: the server stopped reading");
  return r;
}

}  // namespace

std::unique_ptr<LineBackend> make_rfc2217_backend(const std::string& target, std::string& error) {
  std::string host, port;
  if (!target.empty() && target[0] == '[') {
    size_t close = target.find(']');
    if (close == std::string::npos || close + 1 >= target.size() || target[close + 1] != ':') {
      error = "rfc2217 wants [ADDRESS]:PORT for an IPv6 address";
      return nullptr;
    }
    host = target.substr(1, close - 1);
    port = target.substr(close + 2);
  } else {
    size_t colon = target.rfind(':');
    if (colon == std::string::npos || target.find(':') != colon) {
      error = "rfc2217 wants HOST:PORT";
      return nullptr;
    }
    host = target.substr(0, colon);
    port = target.substr(colon + 1);
  }
  bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
  if (host.empty() || !digits || std::stoul(port) < 1 || std::stoul(port) > 65535) {
    error = "rfc2217 wants a host and a port number 1 to 65535";
    return nullptr;
  }
  return std::make_unique<Rfc2217Backend>(host, port);
}

}  // namespace hosted
