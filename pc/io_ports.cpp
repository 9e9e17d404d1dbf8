// The I/O address space and the platform's port operations over it. An
// outp() is a delivery point: a write may raise an interrupt the program
// must see before its next instruction.
#include "pc/io_ports.h"

#include <algorithm>
#include <iterator>

#include "pc/machine.h"
#include "platform/io_ports.h"

namespace hosted {
namespace {

// Constant-initialised, so that a port access costs no guard check.
constinit IoDevice* io_map[65536] = {};

}  // namespace

void map_io(uint16_t first, uint16_t count, IoDevice* device) {
  for (uint32_t a = first; a < static_cast<uint32_t>(first) + count && a < 65536; ++a) io_map[a] = device;
}

void unmap_io(uint16_t first, uint16_t count) { map_io(first, count, nullptr); }

void clear_io_map() { std::fill(std::begin(io_map), std::end(io_map), nullptr); }

}  // namespace hosted

uint8_t inp(uint16_t port) {
  hosted::IoDevice* d = hosted::io_map[port];
  return d ? d->io_read(port) : 0xFF;
}

void outp(uint16_t port, uint8_t value) {
  hosted::IoDevice* d = hosted::io_map[port];
  if (d) d->io_write(port, value);
  hosted::delivery_point();
}
