// tapports: lists the serial devices of this machine, or writes a wiring
// file for the monitor that wires them to COM1 onwards.
#include <cstdio>
#include <string>
#include <vector>

#include "port_info.h"
#include "port_list.h"
#include "port_text.h"
#include "service/option_reader.h"

namespace {

// The exit statuses promised at the end of HELP_TEXT; scripts may rely on the numbers, so change
// both together.
enum Status { LISTED = 0, NONE_FOUND = 1, USAGE = 2, ENUMERATION_FAILED = 3 };

const char HELP_TEXT[] =
    "Usage: tapports [--wiring] | --help | --version\n"
    "Lists the serial devices of this machine: device path, /dev/serial/by-id/ link,\n"
    "USB vendor and product ids, manufacturer, product and serial number, or the\n"
    "kind of a port that is not on USB; a device you may not open is shown with\n"
    "the group that would let you.\n"
    "\n"
    "  --wiring   print a tapline.ports that wires the devices to COM1 onwards at\n"
    "             0x3F8/4, 0x2F8/3, 0x3E8/5 and 0x2E8/2, by their stable links\n"
    "             where they have them (tapports --wiring > tapline.ports)\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "\n"
    "Exit status: 0 devices were found, 1 no serial device was found,\n"
    "2 the command line was wrong, 3 the devices could not be listed.\n";

}  // namespace

int main(int argc, char** argv) {
  // Each value is the index of its option in `rules`, so both must keep the same order.
  enum { WIRING, HELP, VERSION };
  const std::vector<hosted::OptionRule> rules = {{"--wiring", 0, false}, {"--help", 'h', false}, {"--version", 0, false}};
  // Help and version are answered here, before read_arguments can refuse the command line and
  // before any device is looked up.
  int asked = hosted::first_asked(argc, argv, rules, {HELP, VERSION});
  if (asked == HELP) {
    std::fputs(HELP_TEXT, stdout);
    return LISTED;
  }
  if (asked == VERSION) {
    std::printf("tapports %s\n", TAPLINE_VERSION);
    return LISTED;
  }
  std::vector<hosted::ArgItem> items;
  std::string usage_error;
  if (!hosted::read_arguments(argc, argv, rules, hosted::Unknown::refused, items, usage_error)) {
    // Usage errors go to stderr, so a redirected wiring file never receives the help text.
    std::fprintf(stderr, "tapports: %s\n%s", usage_error.c_str(), HELP_TEXT);
    return USAGE;
  }
  bool wiring = false;
  for (const hosted::ArgItem& item : items) {
    // tapports takes no operands; the first one ends the run before the devices are enumerated.
    if (item.rule == hosted::OPERAND) {
      std::fprintf(stderr, "tapports: unexpected argument \"%s\"\n%s", item.value.c_str(), HELP_TEXT);
      return USAGE;
    }
    // Repeating --wiring changes nothing.
    wiring = wiring || item.rule == WIRING;
  }

  std::vector<tapports::PortInfo> ports;
  std::string error;
  // A failed enumeration is kept apart from an empty one: it prints nothing on stdout and has its
  // own status.
  if (!tapports::list_ports(ports, error)) {
    std::fprintf(stderr, "tapports: %s\n", error.c_str());
    return ENUMERATION_FAILED;
  }
  // Printed even when no device was found: the listing is then empty, while the wiring text still
  // has its heading and a comment saying so. The temporary string lives until fputs returns, which
  // keeps c_str() valid.
  std::fputs((wiring ? tapports::wiring_text(ports) : tapports::listing_text(ports)).c_str(), stdout);
  if (ports.empty()) {
    // On stderr, so it stays out of a file made with --wiring.
    std::fputs("tapports: no serial devices found\n", stderr);
    return NONE_FOUND;
  }
  return LISTED;
}
