// Receive errors marked by the kernel in a device's byte stream (PARMRK):
// the marks taken out, each error with the byte and line status an 8250
// gives, also where a read ends inside a mark.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lines/device_backend.h"
#include "lines/line_backend.h"
#include "lines/parmrk_decode.h"
#include "pc/machine.h"
#include "pc/uart_board.h"
#include "platform/io_ports.h"
#include "tests/hardware/line_test_support.h"
#include "tests/support/socat_pair.h"

namespace {

using hosted::MarkedByte;

// Decoded bytes written as text: a plain byte as two hex digits, a break as
// "BI", a byte with a parity error as "PE" and its two digits.
std::string shown(const std::vector<MarkedByte>& v) {
  std::string s;
  for (const MarkedByte& m : v) {
    char b[8];
    if (m.condition == hosted::LINE_BREAK) std::snprintf(b, sizeof b, "BI ");
    else std::snprintf(b, sizeof b, "%s%02X ", m.condition == hosted::LINE_PARITY ? "PE" : "", m.byte);
    s += b;
  }
  return s;
}

TEST(ParmrkDecode, MarksBecomeLineStatusWithTheirBytes) {
  const struct {
    std::vector<std::vector<uint8_t>> reads;  // the stream as successive reads gave it
    const char* decoded;
  } cases[] = {
      {{{0x41, 0x00, 0x42}}, "41 00 42 "},                        // a plain 0x00 is a byte
      {{{0xFF, 0xFF}}, "FF "},                                    // a received 0xFF comes doubled
      {{{0xFF, 0x00, 0x00}}, "BI "},                              // a break: 0x00 with BI
      {{{0x31, 0xFF, 0x00, 0x41, 0x32}}, "31 PE41 32 "},          // an error byte keeps its value
      {{{0xFF, 0x00, 0xFF}}, "PEFF "},                            // an error on a received 0xFF
      {{{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}}, "FF BI FF "},
      {{{0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00}}, "BI BI "},          // a long break, twice
      {{{0xFF}, {0xFF}}, "FF "},                                  // reads cut the marks anywhere
      {{{0xFF}, {0x00, 0x00}}, "BI "},
      {{{0xFF, 0x00}, {0x41}}, "PE41 "},
      {{{0x41, 0xFF}, {}, {0x00}, {0x00, 0x42}}, "41 BI 42 "},
      {{{0xFF, 0x41}}, "FF 41 "},                                 // no mark the kernel makes: kept
      {{{0xFF}}, ""},                                             // the rest comes with the next read
  };
  for (const auto& c : cases) {
    hosted::ParmrkState state;
    std::vector<MarkedByte> out;
    for (const auto& r : c.reads) hosted::parmrk_decode(state, r.data(), r.size(), out);
    EXPECT_EQ(shown(out), c.decoded) << testing::PrintToString(c.reads);
  }
}

// The marks do not tell a framing error from a parity error; the driver's
// counts do, where it keeps them.
TEST(ParmrkDecode, TheDriversCountsTellFramingFromParityErrors) {
  const struct { uint32_t framing, parity; uint8_t kind; } cases[] = {
      {1, 0, hosted::LINE_FRAMING}, {3, 0, hosted::LINE_FRAMING}, {0, 1, hosted::LINE_PARITY},
      {1, 1, hosted::LINE_PARITY},  {0, 0, hosted::LINE_PARITY},  // no counts (a pseudo-terminal)
  };
  for (const auto& c : cases)
    EXPECT_EQ(hosted::marked_error_kind(c.framing, c.parity), c.kind) << c.framing << " " << c.parity;
}

// On a device (a pseudo-terminal here, which never reports a break or a
// parity error), the kernel doubles a received 0xFF under PARMRK: the UART
// gets every byte once, 0x00 and 0xFF among them, without a line error.
TEST(ParmrkDecode, ADeviceLineCarriesEveryByteValueOnce) {
  constexpr uint16_t B = 0x2F8;
  hosted::machine_reset(false);
  line_tests::ScratchDir dir;
  {
    testing_support::SocatPair pair(dir.path());
    hosted::install_uart(B, 3, hosted::make_device_backend(pair.dev()));
    line_tests::uart_setup(B, 1, 0x03);
    int far = open(pair.far().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(far, 0);
    std::string all;
    for (int v = 0; v < 256; ++v) all += static_cast<char>(v);
    all += "\xFF\xFF\x00\xFF";
    ASSERT_EQ(write(far, all.data(), all.size()), static_cast<ssize_t>(all.size()));
    // Each byte read as a driver reads it: the line status, then the byte.
    std::string got;
    uint8_t errors = 0;
    line_tests::wait_until(
        [&] {
          for (uint8_t lsr; (lsr = inp(B + 5)) & 0x01;) {
            errors |= lsr & 0x1C;
            got.push_back(static_cast<char>(inp(B)));
          }
          return got.size() >= all.size();
        },
        10000);
    EXPECT_EQ(got, all) << got.size() << " bytes";
    EXPECT_EQ(errors, 0) << "no break, parity or framing error in the line status";
    close(far);
  }
  hosted::remove_all_uarts();
}

}  // namespace
