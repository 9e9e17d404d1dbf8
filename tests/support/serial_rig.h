// A fresh machine with UARTs on scripted lines, for tests of the serial
// hardware and of the driver that programs it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "tests/support/scripted_backend.h"
#include "pc/uart.h"

namespace testing_support {

struct UartSpec {
  uint16_t base;
  int irq;
};

// fresh_machine() (virtual clock at 0, zeroed tables), then one UART per
// entry, in order, each wired to its own scripted backend.
void serial_rig(std::initializer_list<UartSpec> uarts);
// The machine's usual four: 0x3F8/4, 0x2F8/3, 0x3E8/5, 0x2E8/2.
void serial_rig_builtin();

// The scripted line and the UART of the index-th UART of the rig.
hosted::ScriptedBackend& scripted_line(size_t index);
hosted::Uart& rig_uart(size_t index);

// Moves the virtual clock on by us, in steps of at most step_us, with a
// delivery point after each step (as a busy program would hit them).
void run_for(uint64_t us, uint64_t step_us = 1000);

}  // namespace testing_support
