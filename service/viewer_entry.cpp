// The viewer's entry: the export to pcapng is a mode of its command line
// that runs without the hosted PC; anything else starts the viewer. Apart
// from run_program, so that only the viewer's executable takes in the
// export and the capture readers it borrows from the viewer.
#include "service/viewer_entry.h"

#include <cstdio>

#include "pc/program_entry.h"
#include "service/command_line.h"
#include "service/pcapng_export.h"
#include "service/run_program.h"

namespace hosted {

int run_viewer_program(int argc, char** argv) {
  ParseResult parsed = parse_command_line(argc, argv, MachineKind::viewer, stdout, stderr);
  if (!parsed.run) {
    std::fflush(stdout);
    return parsed.status;
  }
  const CommandLine& cl = command_line();
  if (!cl.pcap.pcapng.empty()) return export_pcapng(cl.pcap.pcapng, cl.capture_file, cl.pcap.link, stderr);
  return run_parsed(argc, argv, MachineKind::viewer);
}

}  // namespace hosted
