// A minimal interrupt-driven UART driver for tests and benchmarks of the
// serial hardware: the usual service loop (serve until the identification
// register reports nothing, then end the interrupt), a 128-byte receive
// queue and a transmit source per port.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct TestPort {
  uint16_t base = 0;
  int irq = 0;
  uint8_t rxq[128] = {};
  size_t rx_head = 0, rx_count = 0;  // the receive queue
  uint64_t rx_total = 0, rx_dropped = 0;
  std::string to_send;                // bytes still to transmit
  size_t sent = 0;
  uint64_t interrupts = 0;            // service routine entries
  size_t rx_in_last_interrupt = 0;    // bytes received by the latest entry
  std::vector<size_t> rx_per_interrupt;  // recorded when record_bursts is set
  bool record_bursts = false;
  uint8_t last_lsr = 0, last_msr = 0;
};

// Starts port index (0 to 3) on the UART at base: divisor, line control,
// MCR 0x0F, IER 0x0F, unmasked at its controller, routine on its vector.
TestPort& test_port_start(int index, uint16_t base, int irq, uint16_t divisor, uint8_t lcr = 0x03);
TestPort& test_port(int index);
// Queues bytes to transmit and turns the transmit interrupt on.
void test_port_send(int index, const std::string& bytes);
// Takes every byte from the port's receive queue (the foreground's part).
std::string test_port_drain(int index);

}  // namespace testing_support
