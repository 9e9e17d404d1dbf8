// The fast-rate call of the hosted UARTs: the rate goes into the UART model,
// which paces its line at it and hands it to the line's backend.
#include "platform/line_rate.h"

#include <cstdio>
#include <string>

#include "pc/uart_board.h"

int uart_fast_rate(uint16_t addr, int32_t rate, char* why, size_t room) {
  hosted::Uart* uart = hosted::uart_at(addr);
  std::string reason;
  if (!uart) reason = "no UART at this address";
  else if (rate <= 0) reason = "not a rate";
  else reason = uart->set_fast_rate(static_cast<uint32_t>(rate));
  if (reason.empty()) return 0;
  if (room) std::snprintf(why, room, "%s", reason.c_str());
  return 1;
}
