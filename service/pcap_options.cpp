// The options for Wireshark. Wireshark calls an extcap program with
// "--name VALUE" and "--name=VALUE" alike, adds --extcap-version to its
// first call and may pass a capture filter; those two are taken and left
// unused.
#include "service/pcap_options.h"

namespace hosted {
namespace {

// Defines the Wireshark options, stores their values and checks how they fit together. Each
// enumerator is the index of its row in the monitor's table, so the two must keep the same order.
// The viewer's table is a copy of the first two rows, which lets one switch serve both programs. A
// program appends the table to its own, applies the options one by one, and runs the check after
// the last, because the check looks at combinations and also fills in settings.
enum PcapOption {
  P_PCAPNG, P_LINK,  // both programs
  P_FRAME_GAP, P_WIRING, P_INTERFACES, P_DLTS, P_CONFIG, P_CAPTURE, P_INTERFACE, P_FIFO, P_VERSION, P_FILTER
};

// Built on first use: test programs read command lines from their own
// static initialisers.
const std::vector<OptionRule>& monitor_rules() {
  static const std::vector<OptionRule> rules = {
    {"--pcapng", 0, true},           {"--pcap-link", 0, true},          {"--frame-gap", 0, true},
    {"--wiring", 0, true},           {"--extcap-interfaces", 0, false}, {"--extcap-dlts", 0, false},
    {"--extcap-config", 0, false},   {"--capture", 0, false},           {"--extcap-interface", 0, true},
    {"--fifo", 0, true},             {"--extcap-version", 0, true},     {"--extcap-capture-filter", 0, true},
  };
  return rules;
}
// The viewer's: the first two.
const std::vector<OptionRule>& viewer_rules() {
  static const std::vector<OptionRule> rules(monitor_rules().begin(), monitor_rules().begin() + 2);
  return rules;
}

bool parse_link(const std::string& value, PcapLink& link) {
  if (value == "user" || value == "147") link = PcapLink::user;
  else if (value == "rtac" || value == "250") link = PcapLink::rtac;
  else return false;
  return true;
}

// "12" gives 12000; "0", "3.5" and the empty string are refused. Six digits at most keep the
// result below 1000000000 microseconds. gap_us is left alone on failure.
bool parse_gap(const std::string& value, std::uint64_t& gap_us) {
  std::uint64_t ms = 0;
  if (value.empty() || value.size() > 6) return false;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    ms = ms * 10 + static_cast<unsigned>(c - '0');
  }
  if (ms == 0) return false;
  gap_us = ms * 1000;
  return true;
}

}  // namespace

const std::vector<OptionRule>& pcap_option_rules(MachineKind kind) {
  return kind == MachineKind::monitor ? monitor_rules() : viewer_rules();
}

// The rows of base keep their indexes, and row k of these options lands at base.size() + k. That
// offset must be taken off again before apply_pcap_option is called.
std::vector<OptionRule> with_pcap_options(const std::vector<OptionRule>& base, MachineKind kind) {
  std::vector<OptionRule> all = base;
  const std::vector<OptionRule>& more = pcap_option_rules(kind);
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

bool apply_pcap_option(MachineKind, int index, const std::string& value, CommandLine& cl, std::string& error) {
  PcapOptions& pcap = cl.pcap;
  // The monitor's table serves the viewer too, as its rows are the same first ones. index is not
  // checked here and must lie within the table.
  const OptionRule& rule = monitor_rules()[static_cast<size_t>(index)];
  // Catches the empty value that "--fifo=" gives. Only the capture filter may be empty, since it
  // is not used.
  if (rule.takes_value && value.empty() && index != P_FILTER)
    return error = std::string("option ") + rule.name + " needs a value", false;
  switch (index) {
    case P_PCAPNG: pcap.pcapng = value; break;
    case P_LINK:
      if (!parse_link(value, pcap.link)) return error = "--pcap-link takes user or rtac", false;
      break;
    case P_FRAME_GAP:
      if (!parse_gap(value, pcap.frame_gap_us)) return error = "--frame-gap takes whole milliseconds, at least 1", false;
      break;
    case P_WIRING: cl.wirings.push_back(value); break;
    // The four extcap calls write the same field, so the last one given wins.
    case P_INTERFACES: pcap.extcap = ExtcapCall::interfaces; break;
    case P_DLTS: pcap.extcap = ExtcapCall::dlts; break;
    case P_CONFIG: pcap.extcap = ExtcapCall::config; break;
    case P_CAPTURE: pcap.extcap = ExtcapCall::capture; break;
    case P_INTERFACE: pcap.extcap_interface = value; break;
    case P_FIFO: pcap.fifo = value; break;
    default: break;  // sent by Wireshark, nothing to act on
  }
  return true;
}

bool check_pcap_options(MachineKind kind, CommandLine& cl, std::string& error) {
  PcapOptions& p = cl.pcap;
  if (kind == MachineKind::viewer) {
    // Only a link other than user is refused here, so "--pcap-link user" without --pcapng passes.
    if (p.pcapng.empty() && p.link != PcapLink::user) return error = "--pcap-link goes with --pcapng", false;
    if (!p.pcapng.empty() && cl.capture_file.empty()) return error = "--pcapng needs one CAPTURE to export", false;
    return true;
  }
  if (p.extcap == ExtcapCall::capture) {
    if (p.fifo.empty()) return error = "--capture needs --fifo PATH", false;
    if (!p.pcapng.empty()) return error = "--capture writes to its --fifo, not to --pcapng", false;
    // From here on the FIFO is the ordinary pcapng target. This has to follow the test for a
    // --pcapng of its own, and a second run of the check on the same cl would fail that test.
    p.pcapng = p.fifo;
    cl.headless = true;
  } else if (!p.fifo.empty()) {
    return error = "--fifo goes with --capture", false;
  }
  // Comes after the capture branch has set headless, so a capture whose --fifo is "-" passes.
  if (p.pcapng == "-" && !cl.headless) return error = "--pcapng - (standard output) needs --headless", false;
  return true;
}

}  // namespace hosted
