// What tapports knows about one serial device: what port_list.h gathers and
// port_text.h writes out.
#pragma once
#include <string>
#include <vector>

namespace tapports {

struct PortInfo {
  std::string path;          // "/dev/ttyUSB0"
  std::string by_id;         // its /dev/serial/by-id/ link, empty when none
  std::string by_path;       // its /dev/serial/by-path/ link, empty when none
  std::string kind;          // "USB", "Bluetooth" or "native"
  std::string description;
  int usb_vid = -1, usb_pid = -1;
  std::string manufacturer, product, serial;
  // Empty when we may read and write it; otherwise why not, with the group
  // that would grant it when that is the reason.
  std::string access_problem;
};

}  // namespace tapports
