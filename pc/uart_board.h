// The UARTs fitted to the machine: each one mapped at its base address,
// driving its interrupt line and polled as a participant, with the line
// backend it is wired to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "lines/line_backend.h"
#include "pc/uart.h"

namespace hosted {

// Fits a UART at base (8 addresses) on interrupt line irq, wired to backend,
// and starts the backend. The UART stays until remove_all_uarts().
Uart& install_uart(uint16_t base, int irq, std::unique_ptr<LineBackend> backend);
// Stops every backend (removing what they published) and takes the UARTs out.
void remove_all_uarts();

size_t uart_count();
// In the order they were fitted; nullptr past the end.
Uart* uart_number(size_t index);
Uart* uart_at(uint16_t base);

}  // namespace hosted
