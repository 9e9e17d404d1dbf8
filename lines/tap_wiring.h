// The wiring text of a virtual tap. A tap takes two UARTs: one hears the
// line (what the line sends the application), the other hears the
// application (what it sends the line).
//
//   tap:LINE[=LINK][,OPTION]...   the UART that hears the line
//   tap-app:LINK[,inject]         the UART that hears the application
//
// LINE is a device path, tcp:HOST:PORT or rfc2217:HOST:PORT, without a
// comma; LINK is the pseudo-terminal link the application opens in place of
// the line, a plain name in the current directory (the line's last path
// component with ".tap" when not given). Options of the line side:
//   rate=N      the rate until the application sets its own (9600)
//   format=DP[S] data bits 5 to 8 and parity N, O, E, M or S that the line
//               keeps (a pseudo-terminal cannot carry them); a stop bit
//               count 1 or 2 also overrules the application's (8N)
//   dtr=low     DTR stays low (a board whose reset is wired to it)
//   rts=low     RTS stays low
//   inject      typed keys on this port go to the application, as if the
//               line had sent them (on tap-app: to the line, as if the
//               application had sent them); without it a tap only listens
#pragma once
#include <cstdint>
#include <string>

namespace hosted {

struct TapParts {
  std::string line, link;
  uint32_t rate = 9600;
  int data_bits = 8;
  char parity = 'N';
  int stop_bits = 0;  // 0: the application's
  bool dtr_low = false, rts_low = false;
  bool inject = false;
};

struct TapAppParts {
  std::string link;
  bool inject = false;
};

bool is_tap_wiring(const std::string& wiring);
bool is_tap_app_wiring(const std::string& wiring);
// The text after "tap:" / "tap-app:". On an error returns false with the reason.
bool parse_tap(const std::string& text, TapParts& out, std::string& error);
bool parse_tap_app(const std::string& text, TapAppParts& out, std::string& error);
// The link a tap publishes when none is named: the line's last path
// component made a plain file name, with ".tap".
std::string default_tap_link(const std::string& line);

}  // namespace hosted
