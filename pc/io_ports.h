// The I/O address space: which device decodes each of the 65536 port
// addresses that inp() and outp() (platform/io_ports.h) reach.
#pragma once
#include <cstdint>

namespace hosted {

// A device decoding some I/O addresses.
class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t io_read(uint16_t port) = 0;
  virtual void io_write(uint16_t port, uint8_t value) = 0;
};

void map_io(uint16_t first, uint16_t count, IoDevice* device);
void unmap_io(uint16_t first, uint16_t count);
// Every address decoded by nobody (reads 0xFF, writes are lost).
void clear_io_map();

}  // namespace hosted
