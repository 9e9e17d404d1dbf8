// The line wired to a raw TCP peer ("tcp:HOST:PORT"): what the UART sends
// goes to the peer as it is, what the peer sends arrives on the line.
#pragma once
#include <memory>
#include <string>

#include "lines/line_backend.h"

namespace hosted {

// target: "HOST:PORT" or "[IPV6]:PORT". Null with a reason when it is not.
std::unique_ptr<LineBackend> make_tcp_backend(const std::string& target, std::string& error);

// Splits "HOST:PORT" / "[V6]:PORT"; false when either part is missing.
bool split_host_port(const std::string& target, std::string& host, std::string& port);

}  // namespace hosted
