// The command lines of the monitor and the viewer.
#include "service/command_line.h"

#include <cctype>
#include <cstring>

#include "lines/tap_wiring.h"
#include "service/option_reader.h"
#include "service/pcap_options.h"

#ifndef TAPLINE_VERSION
// Stands in only when the build passes no TAPLINE_VERSION of its own; program_version() returns
// whichever value is in force, and --version prints it.
#define TAPLINE_VERSION "0.0.0"
#endif

namespace hosted {
namespace {

// Built on first use: test programs start the hosted PC from their own
// static initialisers, before this file's globals would be.
CommandLine& parsed_line() {
  // The one result for the whole process: parse_command_line() writes it and command_line() hands
  // out a reference to it, so a reference taken earlier sees the values of a later parse.
  static CommandLine parsed;
  return parsed;
}

// Ports that the default addresses and IRQs provide for command-line wirings.
constexpr std::size_t default_port_count = 4;

// PCAP_MONITOR_HELP is joined in by the compiler, which works only while that macro is a string
// literal. The text goes out through fputs, so a percent sign in it needs no doubling.
const char monitor_help[] =
    "Usage: tapline [OPTION]... [WIRING]...\n"
    "Watch up to four serial lines at once.\n"
    "\n"
    "Each WIRING is wired to COM1 onwards at the default addresses and IRQs,\n"
    "in place of the wiring file:\n"
    "  /dev/ttyUSB0          a serial device (any path)\n"
    "  pty:NAME              a pseudo-terminal published as the link NAME here\n"
    "  tcp:HOST:PORT         a raw TCP peer\n"
    "  rfc2217:HOST:PORT     a remote serial port (RFC 2217)\n"
    "  mqtt://HOST[:PORT]/PREFIX/COMn  another monitor's port, through a broker\n"
    "A WIRING (here or in the wiring file) may carry its port's line settings\n"
    "for this run after commas: /dev/ttyUSB0,rate=115200,format=8E1,flow=H\n"
    "\n"
    "Options:\n"
    "  -b, --baud RATE       run every port at RATE for this run (9600, 115200, 1000000)\n"
    "      --format DPS      data bits, parity and stop bits for this run (8N1, 7E1)\n"
    "      --flow N|X|H      flow control for this run: none, XON/XOFF or RTS/CTS\n"
    "                        (a wiring's own settings win; taps keep their own)\n"
    "  --ports FILE          read the wiring from FILE\n"
    "  --config FILE         keep the settings in FILE\n"
    "  --tap LINE[=LINK]     put a tap between an application and LINE: the\n"
    "                        application opens LINK (default: the line's name\n"
    "                        with .tap); one port hears the line, the next the\n"
    "                        application; taps take the first ports\n"
    "  --no-times            write no time files beside the captures\n"
    "  --headless            run without a terminal, capturing every port\n"
    "  --log-dir DIR         where --headless writes its captures\n"
    "  --rotate SIZE         start a new set of captures after SIZE (500K, 100M, 2G)\n"
    "  --rotate-every TIME   start a new set of captures every TIME (90s, 10m, 1h, 1d)\n"
    "  --socket DIR          publish a Unix socket per port (and DIR/events)\n"
    PCAP_MONITOR_HELP
    "  --mqtt URL            publish every port on an MQTT broker (mqtt://HOST[:PORT],\n"
    "                        mqtts://HOST[:PORT] for TLS)\n"
    "  --mqtt-topic PREFIX   the topics' prefix (default tapline/HOSTNAME)\n"
    "  --mqtt-ca FILE        the CA certificates that sign the broker's (mqtts://)\n"
    "  --mqtt-auth FILE      the user name and password, one a line (mode 0600);\n"
    "                        these two serve remote lines as well\n"
    "  --mqtt-tx             send what is published on PREFIX/COMn/tx on the line\n"
    "  --mqtt-qos N          0 (default) or 1 (at least once)\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Press F12 in the monitor for its keys. See tapline(1) and tapline.ports(5).\n";

const char viewer_help[] =
    "Usage: taprdr [OPTION]... [CAPTURE]...\n"
    "View a capture file of tapline, coloured by port.\n"
    "One CAPTURE is opened (.TXT added to a name without a '.'); without one, or\n"
    "with several, a chooser lists the *.TXT files of the current directory.\n"
    "Every other word is a name, also one starting with '-' (-x opens -x.TXT);\n"
    "use ./NAME or -- NAME for a capture named like an option.\n"
    "\n"
    "Options:\n"
    "  --config FILE         keep the colour settings in FILE\n"
    PCAP_VIEWER_HELP
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Press F1 in the viewer for its keys. See taprdr(1).\n";

// The short reminder that fail() prints under its message. An option added to a table has to be
// added here and to the long help by hand, since neither text is made from the table.
void usage_line(MachineKind kind, std::FILE* err) {
  if (kind == MachineKind::monitor)
    std::fputs("Usage: tapline [-b RATE] [--format DPS] [--flow N|X|H] [--ports FILE] [--config FILE]\n"
               "               [--tap LINE[=LINK]] [--no-times] [--headless] [--log-dir DIR] [--rotate SIZE]\n"
               "               [--rotate-every TIME] [--socket DIR]\n"
               "               [--mqtt URL [--mqtt-topic PREFIX] [--mqtt-ca FILE] [--mqtt-auth FILE]\n"
               "                [--mqtt-tx] [--mqtt-qos N]] [WIRING[,OPTION]...]...\n"
               "Try 'tapline --help' for more.\n",
               err);
  else
    std::fputs("Usage: taprdr [--config FILE] [CAPTURE]...\n"
               "       taprdr --pcapng OUT [--pcap-link user|rtac] CAPTURE\n"
               "Try 'taprdr --help' for more.\n",
               err);
}

// Splits at the first '=', so "/dev/ttyUSB0=app" gives the line /dev/ttyUSB0 and the link app.
// Without '=' the whole value is the line and the link gets its default name. "=app" and
// "/dev/ttyUSB0=" leave one half empty and are refused, with nothing added to cl.
bool add_tap(const std::string& value, CommandLine& cl) {
  TapWiring tap;
  size_t eq = value.find('=');
  tap.line = value.substr(0, eq);
  tap.link = eq == std::string::npos ? default_tap_link(tap.line) : value.substr(eq + 1);
  if (tap.line.empty() || tap.link.empty()) return false;
  cl.taps.push_back(tap);
  return true;
}

// Returns false in every case, so that a caller can report and give up in one statement, "return
// fail(...)".
bool fail(MachineKind kind, std::FILE* err, const std::string& what) {
  std::fprintf(err, "%s: %s\n", kind == MachineKind::monitor ? "tapline" : "taprdr", what.c_str());
  usage_line(kind, err);
  return false;
}

// The options of each program, and the index of each in its table.
enum MonitorOption {
  // Each value is the row of its option in monitor_options, so both lists must keep the same
  // order: a row put in the middle of one alone makes every later option act as its neighbour.
  M_HELP, M_VERSION, M_PORTS, M_CONFIG, M_TAP, M_NO_TIMES, M_HEADLESS, M_LOG_DIR, M_ROTATE, M_ROTATE_EVERY,
  M_SOCKET, M_BAUD, M_FORMAT, M_FLOW,
  // the broker output's
  M_MQTT, M_MQTT_TOPIC, M_MQTT_CA, M_MQTT_AUTH, M_MQTT_TX, M_MQTT_QOS
};
// Each row holds the long name, the short letter (0 for none) and whether a value follows.
// apply_monitor_option() also takes the names for its messages from here.
const std::vector<OptionRule> monitor_options = {
    {"--help", 'h', false},    {"--version", 0, false},  {"--ports", 0, true},        {"--config", 0, true},
    {"--tap", 0, true},        {"--no-times", 0, false}, {"--headless", 0, false},    {"--log-dir", 0, true},
    {"--rotate", 0, true},     {"--rotate-every", 0, true}, {"--socket", 0, true},    {"--baud", 'b', true},
    {"--format", 0, true},     {"--flow", 0, true},
    // the broker output's
    {"--mqtt", 0, true},       {"--mqtt-topic", 0, true}, {"--mqtt-ca", 0, true},    {"--mqtt-auth", 0, true},
    {"--mqtt-tx", 0, false},   {"--mqtt-qos", 0, true},
};
// The rows of viewer_options, under the same rule of equal order as the monitor's pair.
enum ViewerOption { V_HELP, V_VERSION, V_CONFIG };
const std::vector<OptionRule> viewer_options = {{"--help", 'h', false}, {"--version", 0, false}, {"--config", 0, true}};
// parse_command_line() looks for M_HELP and M_VERSION whichever program is running, which is right
// only while both enumerations agree. This compares the enumerators; the rows themselves are not
// checked.
static_assert(int{M_HELP} == int{V_HELP} && int{M_VERSION} == int{V_VERSION}, "help and version stand first in both tables");

// Each program's table with the options for Wireshark after its own: an
// item past a program's own options is one of those.
// Built on first use, as the parsed line is.
const std::vector<OptionRule>& monitor_table() {
  static const std::vector<OptionRule> table = with_pcap_options(monitor_options, MachineKind::monitor);
  return table;
}
const std::vector<OptionRule>& viewer_table() {
  static const std::vector<OptionRule> table = with_pcap_options(viewer_options, MachineKind::viewer);
  return table;
}

bool apply_pcap_item(MachineKind kind, const ArgItem& item, CommandLine& cl, std::FILE* err) {
  // The count of the program's own rows is where the Wireshark options begin. With the monitor's
  // 20 rows, rule 22 of the joined table becomes option 2 here. The count must come from the
  // program's own table, not from the joined one.
  size_t own = kind == MachineKind::monitor ? monitor_options.size() : viewer_options.size();
  std::string error;
  if (!apply_pcap_option(kind, item.rule - static_cast<int>(own), item.value, cl, error))
    return fail(kind, err, error);
  return true;
}

bool is_pcap_item(MachineKind kind, const ArgItem& item) {
  size_t own = kind == MachineKind::monitor ? monitor_options.size() : viewer_options.size();
  // Compared as int: in an unsigned comparison a negative rule would turn into a huge number and
  // count as a Wireshark option.
  return item.rule >= static_cast<int>(own);
}

bool check_pcap(MachineKind kind, CommandLine& cl, std::FILE* err) {
  std::string error;
  // fail() runs only when the check has failed, and its false then becomes the result.
  return check_pcap_options(kind, cl, error) || fail(kind, err, error);
}
// ---- the broker output's options ----

// The broker's options. The URL, the files and the topic are checked when
// the output starts: a fault there is said and the monitor goes on without
// the broker; only what cannot be meant at all is a usage error here.
bool apply_mqtt_option(int option, const std::string& value, CommandLine& cl, std::FILE* err) {
  MqttOptions& m = cl.mqtt;
  // An option given twice keeps its last value. A number without a case here changes nothing and
  // is accepted.
  switch (option) {
    case M_MQTT: m.url = value; break;
    case M_MQTT_TOPIC: m.topic = value; break;
    case M_MQTT_CA: m.ca_file = value; break;
    case M_MQTT_AUTH: m.auth_file = value; break;
    case M_MQTT_TX: m.tx = true; break;
    case M_MQTT_QOS:
      // The whole text is compared, so "01" and "2" are both refused, and the subtraction below
      // can only give 0 or 1.
      if (value != "0" && value != "1") return fail(MachineKind::monitor, err, "--mqtt-qos is 0 or 1, not '" + value + "'");
      m.qos = value[0] - '0';
      break;
  }
  return true;
}

bool check_mqtt_options(const CommandLine& cl, std::FILE* err) {
  // Runs after every option has been read, so --mqtt-topic may stand before --mqtt on the command
  // line.
  const MqttOptions& m = cl.mqtt;
  // The CA, the credentials and the QoS serve remote lines as well.
  if ((!m.topic.empty() || m.tx) && m.url.empty())
    return fail(MachineKind::monitor, err, "--mqtt-topic and --mqtt-tx need --mqtt");
  return true;
}

// ---- end of the broker output's options ----

bool apply_monitor_option(int option, const std::string& value, CommandLine& cl, std::FILE* err) {
  // option must be a row of monitor_options. Operands and Wireshark options have to be sorted out
  // by the caller first, because their numbers would index outside this table.
  const std::string name = monitor_options[static_cast<size_t>(option)].name;
  // An empty value is refused because the later checks read an empty string as "not given": an
  // empty --ports, for example, would slip past the test against wirings.
  if (monitor_options[static_cast<size_t>(option)].takes_value && value.empty())
    return fail(MachineKind::monitor, err, "option " + name + " needs a value");
  LineOptions& line = cl.line_options;
  switch (option) {
    case M_PORTS: cl.ports_file = value; break;
    case M_CONFIG: cl.config_file = value; break;
    case M_LOG_DIR: cl.log_dir = value; break;
    case M_SOCKET: cl.socket_dir = value; break;
    case M_NO_TIMES: cl.times = false; break;
    case M_HEADLESS: cl.headless = true; break;
    // Taps add up, one for each --tap, while a repeated --ports or --config replaces the earlier
    // value.
    case M_TAP:
      if (!add_tap(value, cl)) return fail(MachineKind::monitor, err, "--tap needs LINE or LINE=LINK");
      break;
    case M_ROTATE:
      // Zero is refused as well, since a rotate_bytes of 0 means that no --rotate was given. The
      // same holds for rotate_seconds below.
      if (!parse_size(value, cl.rotate_bytes) || cl.rotate_bytes == 0)
        return fail(MachineKind::monitor, err, "not a size: '" + value + "' (for example 100M)");
      break;
    case M_ROTATE_EVERY:
      if (!parse_duration(value, cl.rotate_seconds) || cl.rotate_seconds == 0)
        return fail(MachineKind::monitor, err, "not a duration: '" + value + "' (for example 1h)");
      break;
    case M_BAUD:
      if (!parse_line_rate(value, line.rate))
        return fail(MachineKind::monitor, err, "--baud '" + value + "': expected " + LINE_RATE_RULE);
      break;
    case M_FORMAT:
      // One value fills three fields: 8E1 stands for 8 data bits, even parity and 1 stop bit.
      if (!parse_line_format(value, "NOE", true, line.data_bits, line.parity, line.stop_bits))
        return fail(MachineKind::monitor, err, "--format '" + value + "': expected " + LINE_FORMAT_RULE);
      break;
    case M_FLOW:
      if (!parse_line_flow(value, line.flow))
        return fail(MachineKind::monitor, err, "--flow '" + value + "': expected " + LINE_FLOW_RULE);
      break;
    // Whatever has no case above goes on to the broker's options, so a new monitor option without
    // a case here is accepted there without effect.
    default: return apply_mqtt_option(option, value, cl, err);
  }
  return true;
}

bool parse_monitor_args(int argc, char** argv, CommandLine& cl, std::FILE* err) {
  std::vector<ArgItem> items;
  std::string error;
  // An unknown option is an error here, whereas the viewer takes it as a capture name.
  if (!read_arguments(argc, argv, monitor_table(), Unknown::refused, items, error))
    return fail(MachineKind::monitor, err, error);
  for (const ArgItem& item : items) {
    // Operands are tested first because OPERAND is a marker and not a row of the table. The first
    // item that fails ends the parse, so one run reports one mistake.
    if (item.rule == OPERAND) cl.wirings.push_back(item.value);
    else if (is_pcap_item(MachineKind::monitor, item)) {
      if (!apply_pcap_item(MachineKind::monitor, item, cl, err)) return false;
    } else if (!apply_monitor_option(item.rule, item.value, cl, err)) return false;
  }
  // The rules between options wait until all items are in, so the order of the words does not
  // matter. Wirings and taps take the place of the wiring file, so naming a file beside them would
  // be contradictory.
  if (!cl.ports_file.empty() && (!cl.wirings.empty() || !cl.taps.empty()))
    return fail(MachineKind::monitor, err, "--ports cannot be combined with wirings or --tap");
  // A tap needs one port for the line and one for the application. One tap and two wirings make 2
  // + 2 = 4 and pass; two taps and one wiring make 5 and are refused.
  if (cl.taps.size() * 2 + cl.wirings.size() > default_port_count)
    return fail(MachineKind::monitor, err,
                "at most four ports (a tap takes two); " +
                    std::to_string(cl.taps.size() * 2 + cl.wirings.size()) + " were given");
  if (!check_pcap(MachineKind::monitor, cl, err)) return false;
  // Works from the values, not from a record of which options were seen, which is why empty and
  // zero values had to be refused earlier.
  bool headless_only = !cl.log_dir.empty() || cl.rotate_bytes || cl.rotate_seconds;
  if (headless_only && !cl.headless)
    return fail(MachineKind::monitor, err, "--log-dir, --rotate and --rotate-every need --headless");
  return check_mqtt_options(cl, err);
}

// The viewer's words are capture names, as its start-up takes them: exactly
// one name is opened, none or several offer the chooser. Only the viewer's
// own options are read as options, so "-x" names the capture "-x.TXT".
bool parse_viewer_args(int argc, char** argv, CommandLine& cl, std::FILE* err) {
  std::vector<ArgItem> items;
  std::string error;
  // Unknown::operand lets a word such as "-x" come back as an operand instead of an error.
  if (!read_arguments(argc, argv, viewer_table(), Unknown::operand, items, error))
    return fail(MachineKind::viewer, err, error);
  std::vector<std::string> names;
  for (const ArgItem& item : items) {
    if (item.rule == OPERAND) {
      names.push_back(item.value);
    } else if (item.rule == V_CONFIG) {
      if (item.value.empty()) return fail(MachineKind::viewer, err, "option --config needs a value");
      // Of several --config options the last one counts.
      cl.config_file = item.value;
    } else if (is_pcap_item(MachineKind::viewer, item) && !apply_pcap_item(MachineKind::viewer, item, cl, err)) {
      return false;
    }
  }
  // Set before the check below, so that the check can see whether a single capture was named.
  cl.capture_file = names.size() == 1 ? names[0] : "";
  return check_pcap(MachineKind::viewer, cl, err);
}

}  // namespace

// The decimal number a size or duration starts with, and what follows it.
static bool leading_number(const std::string& text, std::uint64_t& value, std::string& rest) {
  // Splits "100M" into 100 and "M". A text without a leading digit, such as "M", fails; one
  // without a suffix leaves rest empty.
  size_t i = 0;
  value = 0;
  // The cast is needed because isdigit is undefined for a negative char, which a byte above 127
  // can be.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Tested before the multiplication, leaving room for any next digit: the largest value let
    // through is 1844674407370955160, and ten times that plus 9 still fits. The last few 64-bit
    // numbers, from 18446744073709551610 on, are refused too.
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  rest = text.substr(i);
  return i > 0;
}

ParseResult parse_command_line(int argc, char** argv, MachineKind kind, std::FILE* out, std::FILE* err) {
  // Back to the defaults first, so that nothing of an earlier parse remains when this one ends in
  // help, version or an error.
  parsed_line() = CommandLine{};
  const std::vector<OptionRule>& rules = kind == MachineKind::monitor ? monitor_table() : viewer_table();
  // Looked for before any option is applied: when either is found, the parsers below are not
  // reached and their complaints do not appear.
  int asked = first_asked(argc, argv, rules, {M_HELP, M_VERSION});
  if (asked == M_HELP) {
    std::fputs(kind == MachineKind::monitor ? monitor_help : viewer_help, out);
    return {false, 0};
  }
  if (asked == M_VERSION) {
    std::fprintf(out, "%s %s\n", kind == MachineKind::monitor ? "tapline" : "taprdr", program_version());
    return {false, 0};
  }
  // Filled in a local object and stored only on success, so command_line() does not show a
  // half-read line. A usage error returns status 2, help and version return 0, and only a true
  // first field means that the program should go on.
  CommandLine cl;
  bool ok = kind == MachineKind::monitor ? parse_monitor_args(argc, argv, cl, err)
                                         : parse_viewer_args(argc, argv, cl, err);
  if (!ok) return {false, 2};
  parsed_line() = cl;
  return {true, 0};
}

// Gives the defaults until a parse has succeeded.
const CommandLine& command_line() { return parsed_line(); }

// Units are powers of 1024: "500K" is 512000 bytes, and a bare number counts bytes. The suffix
// must be exactly one letter, so "5KB" is refused. On failure bytes is left as it was; zero is
// accepted here and turned down by the caller.
bool parse_size(const std::string& text, std::uint64_t& bytes) {
  std::uint64_t value = 0;
  std::string rest;
  if (!leading_number(text, value, rest)) return false;
  std::uint64_t unit = 1;
  if (rest == "K" || rest == "k") unit = 1ull << 10;
  else if (rest == "M" || rest == "m") unit = 1ull << 20;
  else if (rest == "G" || rest == "g") unit = 1ull << 30;
  else if (rest == "T" || rest == "t") unit = 1ull << 40;
  else if (!rest.empty()) return false;
  // Dividing the limit avoids the overflow that multiplying first would cause: 16777215T still
  // fits, 16777216T would be 2^64 and is refused.
  if (value > UINT64_MAX / unit) return false;
  bytes = value * unit;
  return true;
}

// One number with at most one unit: "90s" and "90" are both 90 and "10m" is 600, but "1h30m"
// leaves "h30m" and is refused. Unlike sizes, the units are lower case only. On failure seconds is
// left as it was.
bool parse_duration(const std::string& text, std::uint64_t& seconds) {
  std::uint64_t value = 0;
  std::string rest;
  if (!leading_number(text, value, rest)) return false;
  std::uint64_t unit = 1;
  if (rest == "m") unit = 60;
  else if (rest == "h") unit = 3600;
  else if (rest == "d") unit = 86400;
  else if (!rest.empty() && rest != "s") return false;
  if (value > UINT64_MAX / unit) return false;
  seconds = value * unit;
  return true;
}

const char* program_version() { return TAPLINE_VERSION; }

}  // namespace hosted
