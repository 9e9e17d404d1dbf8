// The programs' entry: the command line is read first (help, version and
// usage errors end here, before any terminal or line is touched), then the
// hosted PC runs the program's own program_main with its own path and, for
// the viewer, the capture named. Kept apart from run_hosted so that test
// programs, which bring their own main function, need no program_main.
#include "service/run_program.h"

#include <csignal>
#include <cstdio>
#include <vector>

#include "service/command_line.h"
#include "service/extcap.h"
#include "platform/process.h"

namespace hosted {

int run_program(int argc, char** argv, MachineKind kind) {
  ParseResult parsed = parse_command_line(argc, argv, kind, stdout, stderr);
  if (!parsed.run) {
    std::fflush(stdout);
    return parsed.status;
  }
  if (kind == MachineKind::monitor && extcap_query(command_line(), stdout)) {
    std::fflush(stdout);
    return 0;
  }
  int status = run_parsed(argc, argv, kind);
  // Wireshark ends an extcap capture with SIGTERM: that is its normal end.
  if (kind == MachineKind::monitor && command_line().pcap.extcap == ExtcapCall::capture && status == 128 + SIGTERM)
    status = 0;
  return status;
}

int run_parsed(int argc, char** argv, MachineKind kind) {
  static char fallback_name[] = "program";
  std::vector<char*> args{argc > 0 && argv[0] ? argv[0] : fallback_name};
  std::string capture = command_line().capture_file;
  if (kind == MachineKind::viewer && !capture.empty()) args.push_back(capture.data());
  args.push_back(nullptr);
  return run_hosted(static_cast<int>(args.size()) - 1, args.data(), kind, program_main);
}

}  // namespace hosted
