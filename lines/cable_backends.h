// Lines that stay inside the machine: a loopback plug on one UART, and a
// null-modem cable between two UARTs of this machine.
#pragma once
#include <memory>

#include "lines/line_backend.h"

namespace hosted {

// Transmit to receive, RTS to CTS, DTR to DSR and CD.
std::unique_ptr<LineBackend> make_loopback_backend();

// One end of a null-modem cable. Two ends are joined with join_null_modem:
// each one's transmit is the other's receive, DTR drives the other's DSR
// and CD, RTS its CTS, and a break reaches the other side as a break.
std::unique_ptr<LineBackend> make_null_modem_end(const std::string& wiring);
// False when either is not a null-modem end.
bool join_null_modem(LineBackend& a, LineBackend& b);

}  // namespace hosted
