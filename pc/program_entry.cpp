// The hosted PC's start and end around a program.
#include "pc/program_entry.h"

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "service/command_line.h"
#include "terminal/console_state.h"
#include "pc/machine.h"
#include "pc/process.h"
#include "service/live_stream.h"
#include "service/mqtt_output.h"
#include "service/port_sockets.h"
#include "files/regular_file.h"
#include "lines/serial_hardware.h"
#include "files/settings_place.h"
#include "terminal/terminal.h"
#include "terminal/terminal_signals.h"
#include "service/unattended.h"
#include "platform/process.h"
#include "platform/unattended.h"

namespace hosted {
namespace {

void on_shutdown_signal(int sig) { note_signal(sig); }
void on_new_set_signal(int) { note_new_set_signal(); }

// Every signal whose default ends the process without a fault is recorded
// and acted on at the next delivery point, where the program's shutdown
// routine closes its files in the order of a normal exit and the terminal
// is given back. The fault signals are the terminal's (terminal_signals).
// SIGPIPE and SIGXFSZ are ignored: a write then fails with an error that
// the writer handles (a capture past the file size limit stops with "file
// too large" and the monitor goes on). Unattended, SIGHUP asks for a new set
// of captures (as log rotation does) rather than ending the program: there
// is no terminal to hang up.
void install_signals(bool unattended_run) {
  struct sigaction sa {};
  sa.sa_handler = on_shutdown_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
                  SIGPWR, SIGSTKFLT})
    sigaction(sig, &sa, nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &sa, nullptr);
  if (unattended_run) {
    sa.sa_handler = on_new_set_signal;
    sigaction(SIGHUP, &sa, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::string executable_path(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  char* real = realpath(argv0, nullptr);
  std::string path = real ? real : argv0;
  std::free(real);
  return path;
}

// The lines' failures at the end. Unattended, each is a log line with the
// time in front, as every other line of the run.
void report_lines(bool unattended_run) {
  if (!unattended_run) {
    serial_report(stderr);
    return;
  }
  char* text = nullptr;
  size_t size = 0;
  std::FILE* report = open_memstream(&text, &size);
  if (!report) return serial_report(stderr);
  serial_report(report);
  std::fclose(report);
  std::string lines(text, size);
  std::free(text);
  for (size_t start = 0, nl; (nl = lines.find('\n', start)) != std::string::npos; start = nl + 1)
    log_line(lines.substr(start, nl - start).c_str());
}

void finish(MachineKind kind) {
  terminal_close();
  ConsoleState& c = console();
  c.owns_terminal = false;
  if (!c.held_output.empty()) {
    std::fputs(c.held_output.c_str(), stdout);
    std::fflush(stdout);
    c.held_output.clear();
  }
  if (kind == MachineKind::monitor) {
    live_stream_close();
    mqtt_output_close();
    sockets_close();
    report_lines(command_line().headless);
    serial_shutdown();
  }
}

}  // namespace

std::string own_path(const char* argv0) {
  std::string path = executable_path(argv0);
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.find('.') == std::string::npos) path += ".exe";
  return path;
}

int run_hosted(int argc, char** argv, MachineKind kind, int (*main_function)(int, char**)) {
  machine_reset(false);
  const CommandLine& options = command_line();
  bool unattended_run = kind == MachineKind::monitor && options.headless;
  install_signals(unattended_run);
  std::string exe = own_path(argc > 0 ? argv[0] : "program");
  std::string dir = exe.substr(0, exe.rfind('/') + 1);
  std::string self = place_settings(exe);
  if (kind == MachineKind::monitor) {
    std::string error;
    bool ready = !unattended_run || unattended_prepare(options.log_dir.c_str(), error);
    ready = ready && serial_boot(dir, error);
    ready = ready && (options.socket_dir.empty() || sockets_open(options.socket_dir, 4, error));
    ready = ready && (options.pcap.pcapng.empty() ||
                      live_stream_open({options.pcap.pcapng, options.pcap.link, options.pcap.frame_gap_us}, error));
    // A broker that cannot be used is said, and monitoring goes on.
    std::string mqtt_error;
    if (ready) mqtt_output_open(options.mqtt, mqtt_error);
    if (!ready) {
      std::fprintf(stderr, "tapline: %s\n", error.c_str());
      live_stream_close();
      sockets_close();
      serial_shutdown();
      return 2;
    }
  }
  if (!unattended_run) terminal_open();
  else fault_signals_install();
  // Only a regular file is read as settings (nothing else can make the
  // program wait); anything else leaves the defaults, and says so at exit.
  if (std::string why = not_regular_reason(settings_file()); !why.empty()) {
    std::string line = std::string(kind == MachineKind::monitor ? "tapline" : "taprdr") + ": settings file " +
                       settings_file() + " " + why + "; the default settings were used";
    print_error_line(line.c_str());
  }
  std::vector<char*> args(argv, argv + argc);
  if (args.empty()) args.push_back(nullptr);
  std::vector<char> self_buf(self.begin(), self.end());
  self_buf.push_back('\0');
  args[0] = self_buf.data();
  args.push_back(nullptr);
  int status = 0;
  try {
    status = main_function(argc > 0 ? argc : 1, args.data());
  } catch (const ProgramExit& e) {
    status = e.status;
  } catch (...) {
    run_shutdown_handler();  // files closed as at a shutdown signal
    finish(kind);  // the terminal back before the exception ends the process
    throw;
  }
  finish(kind);
  return status;
}

}  // namespace hosted
