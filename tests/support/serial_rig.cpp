// Building the scripted serial machine of the tests.
#include "tests/support/serial_rig.h"

#include <memory>
#include <stdexcept>

#include "pc/machine.h"
#include "pc/uart_board.h"
#include "tests/support/fresh_machine.h"

namespace testing_support {

// Builds a fresh machine whose UARTs each own a scripted backend, and gives tests access to them
// by index. An unknown index or another kind of backend throws, so a wrong test setup stops there.
void serial_rig(std::initializer_list<UartSpec> uarts) {
  fresh_machine();
  for (const UartSpec& u : uarts) hosted::install_uart(u.base, u.irq, std::make_unique<hosted::ScriptedBackend>());
}

void serial_rig_builtin() { serial_rig({{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 5}, {0x2E8, 2}}); }

hosted::Uart& rig_uart(size_t index) {
  hosted::Uart* u = hosted::uart_number(index);
  if (!u) throw std::out_of_range("no such UART in the rig");
  return *u;
}

hosted::ScriptedBackend& scripted_line(size_t index) {
  auto* line = dynamic_cast<hosted::ScriptedBackend*>(&rig_uart(index).backend());
  if (!line) throw std::logic_error("UART not on a scripted line");
  return *line;
}

void run_for(uint64_t us, uint64_t step_us) {
  while (us > 0) {
    // The last step is the remainder: 2500 us in steps of 1000 advances 1000, 1000, 500. step_us
    // must be above 0.
    uint64_t step = us < step_us ? us : step_us;
    hosted::advance_clock(step);
    us -= step;
  }
}

}  // namespace testing_support
