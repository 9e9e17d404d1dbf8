// Placeholder until device locking lands: every device is taken.
#include "hosted/serial/device_lock.h"

namespace hosted {

bool DeviceLock::acquire(const std::string&, int, std::string&) { return true; }
void DeviceLock::release() {}
std::string uucp_lock_name(const std::string& path) { return "LCK.." + path; }
void set_uucp_lock_directory(const std::string&) {}
std::string usb_adapter_hint(const std::string&) { return ""; }

}  // namespace hosted
