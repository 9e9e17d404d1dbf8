// Placeholder until the client lands: an rfc2217 wiring is refused.
#include "hosted/serial/rfc2217_backend.h"

namespace hosted {

std::unique_ptr<LineBackend> make_rfc2217_backend(const std::string&, std::string& error) {
  error = "rfc2217 ports are not available yet";
  return nullptr;
}

}  // namespace hosted
