// The list of fitted UARTs and their place in the machine.
#include "pc/uart_board.h"

#include <vector>

#include "pc/device_reset.h"
#include "pc/machine.h"

namespace hosted {
namespace {

std::vector<std::unique_ptr<Uart>>& board() {
  static auto* list = new std::vector<std::unique_ptr<Uart>>;
  return *list;
}

// A machine reset takes the board out with everything else.
struct ResetRegistrar {
  ResetRegistrar() { register_device_reset(remove_all_uarts); }
} registrar;

}  // namespace

Uart& install_uart(uint16_t base, int irq, std::unique_ptr<LineBackend> backend) {
  unsigned source = static_cast<unsigned>(board().size() % 31) + 1;
  board().push_back(std::make_unique<Uart>(base, irq, std::move(backend), source));
  Uart& uart = *board().back();
  map_io(base, 8, &uart);
  add_participant(&uart);
  uart.backend().start();
  return uart;
}

void remove_all_uarts() {
  auto& list = board();
  for (auto& uart : list) {
    remove_participant(uart.get());
    unmap_io(uart->base(), 8);
    uart->backend().stop();
  }
  list.clear();
}

size_t uart_count() { return board().size(); }

Uart* uart_number(size_t index) { return index < board().size() ? board()[index].get() : nullptr; }

Uart* uart_at(uint16_t base) {
  for (auto& uart : board())
    if (uart->base() == base) return uart.get();
  return nullptr;
}

}  // namespace hosted
