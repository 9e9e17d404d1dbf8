// Placeholder until the UART model and line backends land: no UART is wired,
// so every port address reads 0xFF.
#include "hosted/serial_hardware.h"

namespace hosted {

bool serial_boot(const std::string&, std::string&) { return true; }
void serial_shutdown() {}
void serial_report(std::FILE*) {}

}  // namespace hosted
