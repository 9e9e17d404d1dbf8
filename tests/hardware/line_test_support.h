// Helpers of the line backend tests: a scratch directory as the current
// directory, waiting on the real clock, and a UART driven by polling.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "tests/support/scratch_dir.h"

namespace line_tests {

// Makes a fresh directory the current one for the test's lifetime.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return dir_.path(); }

 private:
  testing_support::ScratchDir dir_;
  std::string old_;
};

// Runs poll rounds (real clock) until cond holds or ms pass.
bool wait_until(const std::function<bool()>& cond, int ms = 3000);
// Programs divisor and line control, raises DTR and RTS, no interrupts.
void uart_setup(uint16_t base, uint16_t divisor, uint8_t lcr);
// Sends bytes, each once the holding register is empty.
bool uart_send(uint16_t base, const std::string& bytes);
// Collects received bytes until `want` of them came or ms passed.
std::string uart_receive(uint16_t base, size_t want, int ms = 3000);
// Reads from a descriptor until `want` bytes came or ms passed.
std::string fd_receive(int fd, size_t want, int ms = 3000);
// Output of a shell command.
std::string run_command(const std::string& cmd);

}  // namespace line_tests
