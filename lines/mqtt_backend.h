// A remote line: another monitor's port heard through an MQTT broker
// ("mqtt://HOST[:PORT]/PREFIX/COMn", "mqtts://..."). What that port
// received (PREFIX/COMn/rx) arrives on this line, paced at the remote
// line's rate and format (from its retained PREFIX/COMn/state), with
// repeats after a redelivery dropped by their count n; what this port
// sends is published on PREFIX/COMn/tx (heard there only by a monitor
// started with --mqtt-tx); the modem lines are the remote port's.
#pragma once
#include <memory>
#include <string>

#include "lines/line_backend.h"

namespace hosted {

bool is_mqtt_wiring(const std::string& w);
// Empty when w is a remote-line wiring the monitor can use, else why not.
std::string check_mqtt_wiring(const std::string& w);
// The broker's CA and credentials are those of --mqtt-ca and --mqtt-auth.
std::unique_ptr<LineBackend> make_mqtt_backend(const std::string& w, std::string& error);

}  // namespace hosted
