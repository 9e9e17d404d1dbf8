// The command lines of the monitor and the viewer.
#include "service/command_line.h"

#include <cctype>
#include <cstring>

#include "lines/tap_wiring.h"

#ifndef TAPLINE_VERSION
#define TAPLINE_VERSION "0.0.0"
#endif

namespace hosted {
namespace {

// Built on first use: test programs start the hosted PC from their own
// static initialisers, before this file's globals would be.
CommandLine& parsed_line() {
  static CommandLine parsed;
  return parsed;
}

// Ports that the default addresses and IRQs provide for command-line wirings.
constexpr std::size_t default_port_count = 4;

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
    "\n"
    "Options:\n"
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
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Press F12 in the monitor for its keys. See tapline(1) and tapline.ports(5).\n";

const char viewer_help[] =
    "Usage: taprdr [OPTION]... [CAPTURE]\n"
    "View a capture file of tapline, coloured by port.\n"
    "Without CAPTURE a chooser lists the *.TXT files of the current directory.\n"
    "Use ./NAME or -- NAME for a capture whose name starts with '-'.\n"
    "\n"
    "Options:\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Press F1 in the viewer for its keys. See taprdr(1).\n";

void usage_line(MachineKind kind, std::FILE* err) {
  if (kind == MachineKind::monitor)
    std::fputs("Usage: tapline [--ports FILE] [--config FILE] [--tap LINE[=LINK]] [--no-times] [--headless]\n"
               "               [--log-dir DIR] [--rotate SIZE] [--rotate-every TIME] [--socket DIR] [WIRING]...\n"
               "Try 'tapline --help' for more.\n",
               err);
  else
    std::fputs("Usage: taprdr [CAPTURE]\nTry 'taprdr --help' for more.\n", err);
}

bool add_tap(const std::string& value, CommandLine& cl) {
  TapWiring tap;
  size_t eq = value.find('=');
  tap.line = value.substr(0, eq);
  tap.link = eq == std::string::npos ? default_tap_link(tap.line) : value.substr(eq + 1);
  if (tap.line.empty() || tap.link.empty()) return false;
  cl.taps.push_back(tap);
  return true;
}

bool fail(MachineKind kind, std::FILE* err, const std::string& what) {
  std::fprintf(err, "%s: %s\n", kind == MachineKind::monitor ? "tapline" : "taprdr", what.c_str());
  usage_line(kind, err);
  return false;
}

// One option that takes a value: --name VALUE or --name=VALUE.
bool option_value(const std::string& arg, const char* name, int& i, int argc, char** argv, std::string& value,
                  bool& matched) {
  size_t n = std::strlen(name);
  matched = false;
  if (arg.compare(0, n, name) != 0) return true;
  if (arg.size() == n) {
    matched = true;
    if (i + 1 >= argc) return false;
    value = argv[++i];
    return true;
  }
  if (arg[n] != '=') return true;
  matched = true;
  value = arg.substr(n + 1);
  return true;
}

bool apply_monitor_option(const std::string& name, const std::string& value, CommandLine& cl, MachineKind kind,
                          std::FILE* err) {
  if (value.empty()) return fail(kind, err, "option " + name + " needs a value");
  if (name == "--ports") cl.ports_file = value;
  else if (name == "--config") cl.config_file = value;
  else if (name == "--log-dir") cl.log_dir = value;
  else if (name == "--socket") cl.socket_dir = value;
  else if (name == "--tap") {
    if (!add_tap(value, cl)) return fail(kind, err, "--tap needs LINE or LINE=LINK");
  } else if (name == "--rotate") {
    if (!parse_size(value, cl.rotate_bytes) || cl.rotate_bytes == 0)
      return fail(kind, err, "not a size: '" + value + "' (for example 100M)");
  } else if (name == "--rotate-every") {
    if (!parse_duration(value, cl.rotate_seconds) || cl.rotate_seconds == 0)
      return fail(kind, err, "not a duration: '" + value + "' (for example 1h)");
  }
  return true;
}

bool parse_monitor_args(int argc, char** argv, CommandLine& cl, std::FILE* err) {
  static const char* const valued[] = {"--ports", "--config", "--tap", "--log-dir", "--rotate-every", "--rotate",
                                       "--socket"};
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      cl.wirings.push_back(arg);
      continue;
    }
    if (arg == "--") { options_done = true; continue; }
    if (arg == "--no-times") { cl.times = false; continue; }
    if (arg == "--headless") { cl.headless = true; continue; }
    bool matched = false;
    for (const char* name : valued) {
      std::string value;
      if (!option_value(arg, name, i, argc, argv, value, matched))
        return fail(MachineKind::monitor, err, std::string("option ") + name + " needs a value");
      if (!matched) continue;
      if (!apply_monitor_option(name, value, cl, MachineKind::monitor, err)) return false;
      break;
    }
    if (!matched) return fail(MachineKind::monitor, err, "unknown option '" + arg + "'");
  }
  if (!cl.ports_file.empty() && (!cl.wirings.empty() || !cl.taps.empty()))
    return fail(MachineKind::monitor, err, "--ports cannot be combined with wirings or --tap");
  if (cl.taps.size() * 2 + cl.wirings.size() > default_port_count)
    return fail(MachineKind::monitor, err, "at most four ports (a tap takes two)");
  bool headless_only = !cl.log_dir.empty() || cl.rotate_bytes || cl.rotate_seconds;
  if (headless_only && !cl.headless)
    return fail(MachineKind::monitor, err, "--log-dir, --rotate and --rotate-every need --headless");
  return true;
}

bool parse_viewer_args(int argc, char** argv, CommandLine& cl, std::FILE* err) {
  bool options_done = false;
  bool have_file = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!options_done && arg == "--") { options_done = true; continue; }
    if (!options_done && arg.size() > 1 && arg[0] == '-')
      return fail(MachineKind::viewer, err, "unknown option '" + arg + "'");
    if (have_file) return fail(MachineKind::viewer, err, "only one capture file at a time");
    cl.capture_file = arg;
    have_file = true;
  }
  return true;
}

}  // namespace

// The decimal number a size or duration starts with, and what follows it.
static bool leading_number(const std::string& text, std::uint64_t& value, std::string& rest) {
  size_t i = 0;
  value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  rest = text.substr(i);
  return i > 0;
}

ParseResult parse_command_line(int argc, char** argv, MachineKind kind, std::FILE* out, std::FILE* err) {
  parsed_line() = CommandLine{};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kind == MachineKind::monitor ? monitor_help : viewer_help, out);
      return {false, 0};
    }
    if (arg == "--version") {
      std::fprintf(out, "%s %s\n", kind == MachineKind::monitor ? "tapline" : "taprdr", program_version());
      return {false, 0};
    }
  }
  CommandLine cl;
  bool ok = kind == MachineKind::monitor ? parse_monitor_args(argc, argv, cl, err)
                                         : parse_viewer_args(argc, argv, cl, err);
  if (!ok) return {false, 2};
  parsed_line() = cl;
  return {true, 0};
}

const CommandLine& command_line() { return parsed_line(); }
CommandLine& command_line_for_tests() { return parsed_line(); }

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
  if (value > UINT64_MAX / unit) return false;
  bytes = value * unit;
  return true;
}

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
