// Fuzz target: arbitrary bytes as the broker credentials file. Nothing may
// crash; accepted credentials have a user name and no line break or NUL.
#include <cstdint>
#include <string>

#include "service/mqtt_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  hosted::MqttCredentials c;
  std::string error;
  if (hosted::parse_mqtt_credentials(text, c, error)) {
    if (c.username.empty()) __builtin_trap();
    for (const std::string* s : {&c.username, &c.password})
      if (s->find_first_of(std::string("\n\0", 2)) != std::string::npos) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
