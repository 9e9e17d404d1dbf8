// The line report as JSON, for the events socket and the broker's state.
#include "service/line_json.h"

#include <cstdio>

#include "common/time_text.h"
#include "pc/uart_board.h"
#include "platform/line_state.h"

namespace hosted {

// Builds JSON by joining strings. line_report_fields reads a UART's current settings and modem
// lines into a list of members without braces, and line_state_json sets that list between the time
// and the state. Free text goes through json_text; numbers and flags are printed directly.
std::string json_text(const std::string& text) {
  std::string out;
  // Unsigned, because where char is signed a byte from 0x80 up would be negative, pass the c <
  // 0x20 test and be escaped.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string seconds_text(uint64_t unix_us) {
  char text[32];
  epoch_seconds_text(unix_us, text, sizeof text);
  return text;
}

std::string line_report_fields(uint16_t addr) {
  Uart* u = addr ? uart_at(addr) : nullptr;
  if (!u) return {};
  LineReport r;
  line_report(addr, &r);
  ModemInputs in = u->backend().modem_inputs();
  auto flag = [](bool on) { return on ? "true" : "false"; };
  char format[24];
  // A parity of 0 is written as N: 8 data bits, parity 0 and 1 stop bit give 8N1.
  std::snprintf(format, sizeof format, "%d%c%d", r.data_bits, r.parity ? r.parity : 'N', r.stop_bits);
  char rest[200];
  std::snprintf(rest, sizeof rest,
                ",\"rate\":%u,\"format\":\"%s\",\"dtr\":%s,\"rts\":%s,\"cts\":%s,\"dsr\":%s,\"ri\":%s,\"cd\":%s",
                static_cast<unsigned>(r.rate), format, flag(r.dtr), flag(r.rts), flag(in.cts), flag(in.dsr), flag(in.ri),
                flag(in.cd));
  return "\"wiring\":\"" + json_text(r.wiring) + "\",\"reason\":\"" + json_text(r.why) + "\"" + rest;
}

// fields goes in unescaped, so it must already be JSON members; when it is empty its comma is left
// out too, since two commas in a row would not parse.
std::string line_state_json(int port, uint64_t unix_us, const std::string& fields, const char* state,
                            const std::string& text) {
  return "{\"port\":\"COM" + std::to_string(port + 1) + "\",\"time\":" + seconds_text(unix_us) +
         (fields.empty() ? "" : ",") + fields +
         ",\"state\":\"" + json_text(state) + "\",\"text\":\"" + json_text(text) + "\"}";
}

}  // namespace hosted
