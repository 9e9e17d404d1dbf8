// Fuzz target: arbitrary text as a broker URL (the --mqtt option and the
// remote-line wiring) and as a topic prefix. Nothing may crash; an accepted
// URL has a host of allowed characters and a port in range.
#include <cstdint>
#include <string>

#include "service/mqtt_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  hosted::MqttUrl url;
  std::string error;
  if (hosted::parse_mqtt_url(text, url, error)) {
    if (url.host.empty() || url.port < 1 || url.port > 65535) __builtin_trap();
    if (url.host.find_first_of("@/ \n") != std::string::npos) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  error.clear();
  if (!hosted::valid_topic_prefix(text, error) && error.empty()) __builtin_trap();
  return 0;
}
