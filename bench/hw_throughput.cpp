// Bytes per second through the serial hardware model: four UARTs at 115200
// on scripted lines, each served by a minimal interrupt routine into a
// 128-byte queue and echoed back out, with the virtual clock moved on as
// fast as the model goes (no waiting for line time).
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/smoke.h"
#include "pc/machine.h"
#include "tests/support/serial_rig.h"
#include "tests/support/uart_test_driver.h"

using namespace testing_support;

namespace {

struct Result {
  double rx_per_s, tx_per_s, line_seconds;
};

Result run(uint64_t step_us, uint64_t line_ms) {
  serial_rig_builtin();
  const int irqs[] = {4, 3, 5, 2};
  for (int i = 0; i < 4; ++i) test_port_start(i, rig_uart(static_cast<size_t>(i)).base(), irqs[i], 1);
  const std::string chunk(4096, 'u');
  auto t0 = std::chrono::steady_clock::now();
  for (uint64_t t = 0; t < line_ms * 1000; t += step_us) {
    for (int i = 0; i < 4; ++i) {
      if (rig_uart(static_cast<size_t>(i)).state().wire.size() < 256) scripted_line(static_cast<size_t>(i)).push_rx(chunk);
      std::string got = test_port_drain(i);
      if (!got.empty()) test_port_send(i, got);
      scripted_line(static_cast<size_t>(i)).tx.clear();
    }
    hosted::advance_clock(step_us);
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  uint64_t rx = 0, tx = 0;
  for (int i = 0; i < 4; ++i) {
    rx += test_port(i).rx_total;
    tx += test_port(i).sent;
  }
  return {static_cast<double>(rx) / wall, static_cast<double>(tx) / wall, static_cast<double>(line_ms) / 1000 / wall};
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = take_smoke_flag(argc, argv);
  std::printf("4 UARTs at 115200 8N1, minimal service routine, 128-byte queues, echo back\n");
  bool moved = true;
  for (uint64_t step : {1000u, 5000u}) {
    Result r = run(step, smoke ? 2000 : 20000);
    moved = moved && r.rx_per_s > 0 && r.tx_per_s > 0;
    std::printf("clock step %4llu us: received %.0f bytes/s, transmitted %.0f bytes/s (all four ports); "
                "%.1f s of line time per second\n",
                static_cast<unsigned long long>(step), r.rx_per_s, r.tx_per_s, r.line_seconds);
  }
  hosted::machine_reset(true);
  return moved ? 0 : 1;
}
