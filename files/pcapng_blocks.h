// The blocks of a pcapng file as Wireshark reads them, little-endian: the
// section header, one interface description per port, and one enhanced
// packet per frame. Both the viewer's export and the monitor's live stream
// write through these, so the two produce the same file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace hosted {

// The link types written: the line's bytes alone (user link type 0, 147),
// or the RTAC serial header before them (250), which carries an event type
// and the modem lines.
enum class PcapLink { user, rtac };

constexpr uint16_t LINKTYPE_USER0 = 147;
constexpr uint16_t LINKTYPE_RTAC_SERIAL = 250;
// The RTAC serial header's length and its event types used here.
constexpr size_t RTAC_HEADER_BYTES = 12;
constexpr uint8_t RTAC_DATA_RX = 0x02;
constexpr uint8_t RTAC_FRAMING_ERROR = 0x07;
constexpr uint8_t RTAC_PARITY_ERROR = 0x08;
constexpr uint8_t RTAC_BREAK = 0x09;
// Its control-line bits.
constexpr uint8_t RTAC_CTS = 0x01, RTAC_DCD = 0x02, RTAC_DSR = 0x04, RTAC_RTS = 0x08, RTAC_DTR = 0x10,
                  RTAC_RING = 0x20;

// The longest packet written: longer runs of a port's bytes are cut.
constexpr size_t PCAP_MAX_PACKET = 65535;

uint16_t link_type_number(PcapLink link);

// A section header block of unknown section length, appended to out.
void put_section_header(std::string& out);

// An interface description block: link type, microsecond timestamps, the
// name (COM1 ...) and, when not empty, a description.
void put_interface(std::string& out, PcapLink link, const std::string& name, const std::string& description);

// An enhanced packet block on interface id at time_us (microseconds since
// 1970): the bytes, after an RTAC header with event and lines for rtac.
void put_packet(std::string& out, PcapLink link, uint32_t interface_id, uint64_t time_us, const uint8_t* data,
                size_t length, uint8_t event, uint8_t lines);

// How many bytes put_packet appends for length bytes of data.
size_t packet_block_bytes(PcapLink link, size_t length);

}  // namespace hosted
