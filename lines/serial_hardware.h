// The monitor's serial hardware as a whole: the UARTs of the wiring file (or
// the built-in wiring), each wired to its line backend.
#pragma once
#include <cstdio>
#include <string>

namespace hosted {

// Takes the wiring of the command line, or reads the wiring file (the one
// --ports names, else the current directory's, the one in exe_dir, the one
// in the user's settings directory), or takes the built-in wiring, and
// builds and maps every UART with its backend. Returns false with a message
// (the file, line number and reason) when the wiring cannot be used.
bool serial_boot(const std::string& exe_dir, std::string& error);
// Closes every backend and removes what they published (pseudo-terminal links).
void serial_shutdown();
// Writes the backends' failures, with their reasons, to a stream.
void serial_report(std::FILE* out);

}  // namespace hosted
