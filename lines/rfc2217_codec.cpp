// Telnet framing and COM-PORT-OPTION commands for the RFC 2217 client.
// Option negotiation follows the usual rules that keep two ends from looping:
// a request is answered only when it changes an option's state, and our own
// offers are remembered as pending until the server agrees or refuses.
#include "lines/rfc2217_codec.h"

namespace hosted {

using namespace telnet;

namespace {
// Longest subnegotiation kept; a longer one (a chatty signature) is cut, the
// parse still runs to its end.
constexpr size_t SUB_MAX = 512;

void put_escaped(std::vector<uint8_t>& out, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] == IAC) out.push_back(IAC);
  }
}

uint8_t parity_code(char parity) {
  switch (parity) {
    case 'O': return 2;
    case 'E': return 3;
    case 'M': return 4;
    case 'S': return 5;
    default: return 1;
  }
}
}  // namespace

bool Rfc2217Codec::we_accept(uint8_t option) {
  return option == OPT_BINARY || option == OPT_SGA || option == OPT_COM_PORT;
}

// Never ECHO: a server echoing our bytes back would inject data the remote
// port never received.
bool Rfc2217Codec::they_may(uint8_t option) {
  return option == OPT_BINARY || option == OPT_SGA || option == OPT_COM_PORT;
}

void Rfc2217Codec::begin_session() {
  *this = Rfc2217Codec();
  send_verb(WILL, OPT_COM_PORT);
  us_[OPT_COM_PORT] = WANT_YES;
  for (uint8_t option : {OPT_BINARY, OPT_SGA}) {
    send_verb(WILL, option);
    us_[option] = WANT_YES;
    send_verb(DO, option);
    them_[option] = WANT_YES;
  }
}

void Rfc2217Codec::send_verb(uint8_t verb, uint8_t option) {
  out_.insert(out_.end(), {IAC, verb, option});
}

void Rfc2217Codec::receive(const uint8_t* bytes, size_t n, Rfc2217Events& events) {
  auto flush = [&] {
    if (!data_.empty()) events.on_data(data_.data(), data_.size());
    data_.clear();
  };
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    switch (parse_) {
      case DATA:
        if (b == IAC) parse_ = CMD;
        else data_.push_back(b);
        break;
      case CMD:
        command_byte(b);
        break;
      case OPTION:
        flush();
        command(verb_, b, events);
        parse_ = DATA;
        break;
      case SUB_OPTION:
        sub_option_ = b;
        sub_.clear();
        sub_overflow_ = false;
        parse_ = SUB;
        break;
      case SUB:
        if (b == IAC) {
          parse_ = SUB_IAC;
        } else if (sub_.size() < SUB_MAX) {
          sub_.push_back(b);
        } else {
          sub_overflow_ = true;
        }
        break;
      case SUB_IAC:
        if (b == IAC) {
          if (sub_.size() < SUB_MAX) sub_.push_back(IAC);
          parse_ = SUB;
          break;
        }
        flush();
        subnegotiation(events);
        parse_ = DATA;
        // IAC followed by anything but SE ends the subnegotiation too; the
        // byte is then read as the command it starts.
        if (b != SE) command_byte(b);
        break;
    }
  }
  flush();
}

// The byte after an IAC.
void Rfc2217Codec::command_byte(uint8_t b) {
  if (b == IAC) {
    data_.push_back(IAC);
    parse_ = DATA;
  } else if (b >= WILL) {
    verb_ = b;
    parse_ = OPTION;
  } else if (b == SB) {
    parse_ = SUB_OPTION;
  } else {
    parse_ = DATA;  // NOP, GA, DM, a stray SE...: nothing for a serial line
  }
}

void Rfc2217Codec::command(uint8_t verb, uint8_t option, Rfc2217Events& events) {
  bool on_our_side = verb == DO || verb == DONT;
  OptState& state = on_our_side ? us_[option] : them_[option];
  bool asked_on = verb == DO || verb == WILL;
  uint8_t yes = on_our_side ? WILL : DO;
  uint8_t no = on_our_side ? WONT : DONT;
  bool acceptable = on_our_side ? we_accept(option) : they_may(option);
  OptState before = state;

  if (asked_on) {
    if (state == NO) {
      if (acceptable) {
        state = YES;
        send_verb(yes, option);
      } else {
        send_verb(no, option);
      }
    } else if (state == WANT_YES) {
      state = YES;
    }
  } else {
    if (state == YES) send_verb(no, option);
    state = NO;
  }

  if (on_our_side && option == OPT_COM_PORT) {
    if (state == YES && before != YES) events.on_com_port(true);
    if (state == NO && before != NO) events.on_com_port(false);
  }
}

void Rfc2217Codec::subnegotiation(Rfc2217Events& events) {
  if (sub_option_ != OPT_COM_PORT || sub_.empty()) return;
  uint8_t code = sub_[0];
  uint8_t first = sub_.size() > 1 ? sub_[1] : 0;
  switch (code) {
    case CPO_SERVER + CPO_NOTIFY_MODEMSTATE:
      if (sub_.size() > 1) events.on_modem_state(first);
      return;
    case CPO_SERVER + CPO_NOTIFY_LINESTATE:
      if (sub_.size() > 1) events.on_line_state(first);
      return;
    case CPO_SERVER + CPO_FLOWCONTROL_SUSPEND:
      suspended_ = true;
      return;
    case CPO_SERVER + CPO_FLOWCONTROL_RESUME:
      suspended_ = false;
      out_.insert(out_.end(), held_.begin(), held_.end());
      held_.clear();
      return;
    default:
      if (code >= CPO_SERVER + CPO_SIGNATURE && code <= CPO_SERVER + CPO_PURGE_DATA && !sub_overflow_) {
        events.on_ack(code - CPO_SERVER, std::vector<uint8_t>(sub_.begin() + 1, sub_.end()));
      }
      return;
  }
}

void Rfc2217Codec::send_com_port(uint8_t code, const uint8_t* value, size_t n) {
  out_.insert(out_.end(), {IAC, SB, OPT_COM_PORT});
  put_escaped(out_, &code, 1);
  put_escaped(out_, value, n);
  out_.insert(out_.end(), {IAC, SE});
}

void Rfc2217Codec::send_data(const uint8_t* bytes, size_t n) {
  put_escaped(suspended_ ? held_ : out_, bytes, n);
}

void Rfc2217Codec::send_settings(const LineSettings& s) {
  if (s.rate != 0) {
    uint8_t rate[4] = {uint8_t(s.rate >> 24), uint8_t(s.rate >> 16), uint8_t(s.rate >> 8), uint8_t(s.rate)};
    send_com_port(CPO_SET_BAUDRATE, rate, 4);
  }
  uint8_t size = uint8_t(s.data_bits);
  send_com_port(CPO_SET_DATASIZE, &size, 1);
  uint8_t parity = parity_code(s.parity);
  send_com_port(CPO_SET_PARITY, &parity, 1);
  // Two stop bits with five data bits are one and a half on the wire; the
  // server's UART does the same with its "2", and some servers ignore "1.5".
  uint8_t stop = s.stop_bits == 2 ? 2 : 1;
  send_com_port(CPO_SET_STOPSIZE, &stop, 1);
}

void Rfc2217Codec::send_control(uint8_t value) { send_com_port(CPO_SET_CONTROL, &value, 1); }

void Rfc2217Codec::send_modem_state_mask(uint8_t mask) {
  send_com_port(CPO_SET_MODEMSTATE_MASK, &mask, 1);
}

void Rfc2217Codec::send_line_state_mask(uint8_t mask) {
  send_com_port(CPO_SET_LINESTATE_MASK, &mask, 1);
}

void Rfc2217Codec::consumed(size_t n) {
  out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(n < out_.size() ? n : out_.size()));
}

}  // namespace hosted
