// The two UARTs of a virtual tap: the line end hears what the line sends
// the application, the application end what the application sends the
// line. Both only listen unless their wiring lets typed keys in.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "lines/line_backend.h"
#include "lines/tap_wiring.h"

namespace hosted {

// wiring: the whole text ("tap:/dev/ttyUSB0=APP,format=8E1").
std::unique_ptr<LineBackend> make_tap_line_end(const std::string& wiring, std::string& error);
std::unique_ptr<LineBackend> make_tap_app_end(const std::string& wiring, std::string& error);
// Gives the application end the line end's relay. False when they are not
// the two ends of one tap.
bool join_tap(LineBackend& line_end, LineBackend& app_end);

// What a tap port shows the user beside the driver's own texts.
struct TapPortState {
  bool line_side = true;  // hears the line (else the application)
  bool inject = false;    // typed keys are sent
  bool app_holds = false;
  LineSettings settings{};  // as the application set them, with the tap's format
  uint64_t copies_lost = 0;   // bytes the program did not take in time
  uint64_t keys_refused = 0;  // typed bytes not sent (listen-only)
  uint64_t app_dropped = 0;   // the line's bytes an application that did not read lost (line side)
};
// False when backend is not a tap end.
bool tap_port_state(const LineBackend& backend, TapPortState& out);
// A short text for the port's status row: "tap line 57600 8E1 listening",
// "tap app 57600 8N2 lost 1234" (bytes the monitor could not take in time),
// "app not reading: 1234 dropped" (on the line side, once an application
// that does not read has lost some), at most 31 characters.
std::string tap_status_text(const TapPortState& state);

}  // namespace hosted
