// Exclusive use of a serial device: an advisory flock on the open descriptor
// (as other serial programs on Linux take) and a UUCP lock file in the lock
// directory, so two programs never read one line and each lose bytes.
#pragma once
#include <string>

namespace hosted {

class DeviceLock {
 public:
  DeviceLock() = default;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock() { release(); }

  // Called right after the device at `path` was opened as `fd`. Returns false
  // when another program holds it (a live UUCP lock or a flock); `why` then
  // says so, with the holder's PID and name where the system tells them and
  // the usual suspects when the device is a USB adapter. The caller closes fd.
  // words, when given, gets the same in a few words ("held by picocom (812)").
  bool acquire(const std::string& path, int fd, std::string& why, std::string* words = nullptr);
  // Removes our UUCP lock file (the flock goes with the descriptor).
  void release();

 private:
  std::string uucp_file_;  // the lock file we created, empty when none
};

// The lock file name for a device path: "LCK.." + the device's name under
// /dev with '/' turned into '_' (symbolic links resolved first).
std::string uucp_lock_name(const std::string& path);

// Where UUCP lock files live (/var/lock); tests point it elsewhere.
void set_uucp_lock_directory(const std::string& dir);

// The text for a device another program holds: "busy, held by process 812
// (name)", the holder found from `pid` when known (0: looked for among the
// processes that have the device open), with the usual suspects added for a
// USB adapter. For an open refused with EBUSY as well as for a lock.
std::string busy_report(const std::string& path, long pid);
// The holder of a device: pid when known (above 0), else a process found
// with the device open; 0 when none is found.
long device_holder(const std::string& path, long pid);
// A holder in a few words for the status row: "held by picocom (812)".
std::string busy_words(long pid);

// A hint for a device that vanished or is held by a system service: names
// the usual suspects when the device is a USB adapter, empty otherwise.
std::string usb_adapter_hint(const std::string& path);

}  // namespace hosted
