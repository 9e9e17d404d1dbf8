// The line backend for the wiring "rfc2217:HOST:PORT": a Telnet COM-PORT-OPTION
// client that carries the UART's line settings and DTR/RTS to a serial server
// and brings the remote port's data and modem lines back.
#pragma once
#include <memory>
#include <string>

#include "lines/line_backend.h"

namespace hosted {

// `target` is the wiring text after "rfc2217:": HOST:PORT, or [IPV6]:PORT.
// Returns null with a reason in `error` when it is not a host and a port.
std::unique_ptr<LineBackend> make_rfc2217_backend(const std::string& target, std::string& error);

}  // namespace hosted
