// What tapports knows about one serial device, and the two steps that make
// its output: gathering the devices and writing them out as text.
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

// The machine's serial devices, USB adapters first, each kind by name.
// Returns false with a reason when the enumeration itself failed.
bool list_ports(std::vector<PortInfo>& ports, std::string& error);

// The listing for people.
std::string listing_text(const std::vector<PortInfo>& ports);
// A wiring file for the monitor: the devices on COM1 onwards at the usual
// addresses and IRQs, by their stable links where they have one.
std::string wiring_text(const std::vector<PortInfo>& ports);

}  // namespace tapports
