// Reading pcapng files back with the real tshark, as a user would: one row
// of fields per packet, and the Modbus RTU setting the manual gives.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

// The user link type setting that decodes link type 147 as Modbus RTU.
extern const char* const modbus_rtu_setting;

struct TsharkResult {
  int status = -1;
  std::string errors;                          // its standard error, the root warning left out
  std::vector<std::vector<std::string>> rows;  // one per packet, a field each
};

// tshark -r file [-o setting] -T fields -e field... (file may be a FIFO:
// tshark then reads it as it is written, until its writer closes it).
TsharkResult tshark_fields(const std::string& file, const std::vector<std::string>& fields,
                           const std::string& setting = "");

// One packet as tshark shows it: its interface's name, its time in
// microseconds since 1970, its bytes (link type 147).
struct PcapPacket {
  std::string interface;
  uint64_t time_us = 0;
  std::string bytes;
  bool operator==(const PcapPacket&) const = default;
};
// Every packet of file; errors gets tshark's complaints (nothing when it
// read the file cleanly).
std::vector<PcapPacket> tshark_packets(const std::string& file, std::string* errors = nullptr);

// A packet's bytes from tshark's "data" field (hexadecimal) or an empty
// vector.
std::vector<uint8_t> hex_bytes(const std::string& hex);

std::ostream& operator<<(std::ostream& o, const PcapPacket& p);

// A Modbus RTU frame: unit, function and data, then the CRC (low byte first).
std::string modbus_frame(uint8_t unit, uint8_t function, const std::string& data);
// The CRC of a Modbus RTU frame as tshark shows it ("0x1234": the two CRC
// bytes, low byte first on the line, read as a little-endian number).
std::string modbus_crc_text(const std::string& frame);

}  // namespace testing_support
