// The byte level of a Telnet COM-PORT-OPTION client, with no I/O of its own:
// it turns what the server sent into data and events, answers the server's
// option negotiation, and encodes data (0xFF doubled) and port commands into
// an output buffer that its owner writes to the connection.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lines/line_backend.h"

namespace hosted {

namespace telnet {
enum : uint8_t {
  SE = 240, NOP = 241, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255,
  OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3, OPT_COM_PORT = 44,
};
// Client command codes of the COM-PORT option; the server's are these + 100.
enum : uint8_t {
  CPO_SIGNATURE = 0, CPO_SET_BAUDRATE = 1, CPO_SET_DATASIZE = 2, CPO_SET_PARITY = 3,
  CPO_SET_STOPSIZE = 4, CPO_SET_CONTROL = 5, CPO_NOTIFY_LINESTATE = 6,
  CPO_NOTIFY_MODEMSTATE = 7, CPO_FLOWCONTROL_SUSPEND = 8, CPO_FLOWCONTROL_RESUME = 9,
  CPO_SET_LINESTATE_MASK = 10, CPO_SET_MODEMSTATE_MASK = 11, CPO_PURGE_DATA = 12,
  CPO_SERVER = 100,
};
// SET-CONTROL values.
enum : uint8_t {
  CTL_NO_FLOW = 1, CTL_HARDWARE_FLOW = 3, CTL_BREAK_ON = 5, CTL_BREAK_OFF = 6, CTL_DTR_ON = 8, CTL_DTR_OFF = 9,
  CTL_RTS_ON = 11, CTL_RTS_OFF = 12, CTL_NO_FLOW_IN = 14, CTL_HARDWARE_FLOW_IN = 16,
};
}  // namespace telnet

// What the decoder found, in stream order.
class Rfc2217Events {
 public:
  virtual ~Rfc2217Events() = default;
  virtual void on_data(const uint8_t* bytes, size_t n) = 0;
  // NOTIFY-MODEMSTATE: the remote port's modem status (UART MSR bits).
  virtual void on_modem_state(uint8_t state) = 0;
  // NOTIFY-LINESTATE: the remote port's line status (UART LSR bits).
  virtual void on_line_state(uint8_t state) = 0;
  // The server agreed to (true) or refused (false) taking port commands.
  virtual void on_com_port(bool agreed) = 0;
  // An acknowledgement: the value the server has in use for a command.
  virtual void on_ack(uint8_t client_code, const std::vector<uint8_t>& value) {
    (void)client_code;
    (void)value;
  }
};

class Rfc2217Codec {
 public:
  // A new connection: option states cleared, the opening offers queued
  // (WILL COM-PORT-OPTION, BINARY both ways, SGA both ways).
  void begin_session();

  // Bytes from the server, in any split.
  void receive(const uint8_t* bytes, size_t n, Rfc2217Events& events);

  // Data for the remote port (held while the server asked for a pause).
  void send_data(const uint8_t* bytes, size_t n);
  // The four format commands in the order the protocol recommends; the rate
  // is left out while it is 0 (0 would be a query).
  void send_settings(const LineSettings& s);
  void send_control(uint8_t value);
  void send_modem_state_mask(uint8_t mask);
  void send_line_state_mask(uint8_t mask);

  bool com_port_agreed() const { return us_[telnet::OPT_COM_PORT] == YES; }
  bool flow_suspended() const { return suspended_; }

  // Bytes ready for the connection; the owner drops what it wrote.
  const std::vector<uint8_t>& output() const { return out_; }
  void consumed(size_t n);
  size_t held_bytes() const { return held_.size(); }

 private:
  enum OptState : uint8_t { NO, YES, WANT_YES };
  enum Parse : uint8_t { DATA, CMD, OPTION, SUB_OPTION, SUB, SUB_IAC };

  void command_byte(uint8_t b);
  void command(uint8_t verb, uint8_t option, Rfc2217Events& events);
  void subnegotiation(Rfc2217Events& events);
  void send_verb(uint8_t verb, uint8_t option);
  void send_com_port(uint8_t code, const uint8_t* value, size_t n);
  static bool we_accept(uint8_t option);
  static bool they_may(uint8_t option);

  OptState us_[256] = {};    // options on our side (WILL/WONT)
  OptState them_[256] = {};  // options on the server's side (DO/DONT)
  Parse parse_ = DATA;
  uint8_t verb_ = 0;
  uint8_t sub_option_ = 0;
  bool sub_overflow_ = false;
  std::vector<uint8_t> sub_;
  std::vector<uint8_t> data_;  // data decoded in one receive call, not yet delivered
  std::vector<uint8_t> out_;
  std::vector<uint8_t> held_;
  bool suspended_ = false;
};

}  // namespace hosted
