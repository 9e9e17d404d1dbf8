// The monitor's serial hardware as a whole: the UARTs of the wiring file (or
// the built-in wiring), each wired to its line backend.
#pragma once
#include <cstdio>
#include <string>

namespace hosted {

// Reads the wiring file (current directory, then exe_dir) or takes the
// built-in wiring, and builds and maps every UART with its backend. Returns
// false with a message (line number and reason) when the file cannot be used.
bool serial_boot(const std::string& exe_dir, std::string& error);
// Closes every backend and removes what they published (pseudo-terminal links).
void serial_shutdown();
// Writes the backends' failures, with their reasons, to a stream.
void serial_report(std::FILE* out);

}  // namespace hosted
