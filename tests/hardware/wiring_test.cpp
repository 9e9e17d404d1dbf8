// The wiring file: what it may say, the errors with their line numbers, where
// it is looked for, the built-in wiring without one, and the in-machine
// cables (null-modem, loopback) it can wire.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "service/command_line.h"
#include "pc/machine.h"
#include "lines/tap_backend.h"
#include "lines/tap_wiring.h"
#include "pc/uart_board.h"
#include "lines/wiring_file.h"
#include "lines/serial_hardware.h"
#include "platform/io_ports.h"
#include "tests/support/command_line_for_tests.h"
#include "tests/hardware/line_test_support.h"
#include "tests/support/fresh_machine.h"

using namespace hosted;
using namespace line_tests;

namespace {

// Checks serial wiring from its text to working ports. The parser tests hand text straight to
// parse_wiring and parse_tap and compare the fields or the error. The SerialBoot tests put a
// wiring file in a scratch directory with this helper, call serial_boot, and then look at the
// UARTs by number or through their port addresses. The helper replaces an existing file and closes
// it before returning, so a boot that follows reads the whole text.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(WiringFile, ReadsAddressesLinesAndEveryKindOfWiring) {
  std::vector<WiringLine> lines;
  std::string error;
  ASSERT_TRUE(parse_wiring("# address irq wiring\n"
                           "0x3F8  4  pty:COM1   # first\n"
                           "\n"
                           "2f8\t3\t/dev/ttyUSB0\n"
                           "0x3E8 5 tcp:127.0.0.1:7000\n"
                           "0x2E8 2 rfc2217:[::1]:2217\n"
                           "0x100 10 null-modem:COM6\n"
                           "0x108 11 null-modem:COM5\n"
                           "0x110 15 loopback\n",
                           lines, error))
      << error;
  // Nine lines of text give seven entries, since the comment and the blank line add none. COMn
  // counts entries in file order: 0x100 is the fifth and 0x108 the sixth, so the two null-modem
  // entries name each other.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].base, 0x3F8);
  EXPECT_EQ(lines[0].irq, 4);
  EXPECT_EQ(lines[0].wiring, "pty:COM1");
  EXPECT_EQ(lines[1].base, 0x2F8);
  // Skipped lines still count here, so that errors can point at the line as an editor shows it.
  EXPECT_EQ(lines[1].line_number, 4);
  EXPECT_EQ(lines[6].irq, 15);
}

TEST(WiringFile, TapsReadTheirLineLinkAndOptions) {
  // Without "=" the link becomes the last part of the device path with ".tap" added. Colons in a
  // network address stay in the line part. A format without a stop-bit digit, as in 8N, leaves
  // stop_bits at 0, distinct from the 2 of 7e2, and the parity letter is accepted in lower case.
  const struct {
    const char* text;
    TapParts want;
  } cases[] = {
      {"/dev/ttyUSB0=APP", {"/dev/ttyUSB0", "APP"}},
      {"/dev/serial/by-id/usb-FTDI_A5-if00-port0", {"/dev/serial/by-id/usb-FTDI_A5-if00-port0", "usb-FTDI_A5-if00-port0.tap"}},
      {"rfc2217:[::1]:2217=R,format=7e2,rate=57600,dtr=low,rts=low,inject",
       {"rfc2217:[::1]:2217", "R", 57600, 7, 'E', 2, true, true, true}},
      {"tcp:host:23=T,format=8N", {"tcp:host:23", "T", 9600, 8, 'N', 0}},
  };
  for (const auto& c : cases) {
    TapParts got;
    std::string error;
    ASSERT_TRUE(parse_tap(c.text, got, error)) << c.text << ": " << error;
    EXPECT_EQ(got.line, c.want.line);
    EXPECT_EQ(got.link, c.want.link);
    EXPECT_EQ(got.rate, c.want.rate) << c.text;
    EXPECT_EQ(got.data_bits, c.want.data_bits) << c.text;
    EXPECT_EQ(got.parity, c.want.parity) << c.text;
    EXPECT_EQ(got.stop_bits, c.want.stop_bits) << c.text;
    EXPECT_EQ(got.dtr_low, c.want.dtr_low) << c.text;
    EXPECT_EQ(got.rts_low, c.want.rts_low) << c.text;
    EXPECT_EQ(got.inject, c.want.inject) << c.text;
  }
  std::vector<WiringLine> lines;
  std::string error;
  // The tap-app entry comes before the tap it names, so the two sides can be matched only once the
  // whole file has been read.
  EXPECT_TRUE(parse_wiring("0x3F8 4 tap-app:APP,inject\n0x2F8 3 tap:./dev=APP\n", lines, error)) << error;
}

// Line settings after commas, on every kind but a tap (whose options are
// its own): the wiring itself is what is left before the first comma.
TEST(WiringFile, WiringsCarryLineSettingsForTheirPorts) {
  std::vector<WiringLine> lines;
  std::string error;
  ASSERT_TRUE(parse_wiring("0x3F8 4 /dev/ttyUSB0,rate=115200,format=8E1,flow=H\n"
                           "0x2F8 3 pty:COM2,flow=x,format=7o2\n"
                           "0x3E8 5 tcp:127.0.0.1:7000,rate=1000000\n"
                           "0x2E8 2 rfc2217:[::1]:2217,format=5N1,rate=50\n"
                           "0x100 10 tap:/dev/ttyS1=APP,rate=4800\n"
                           "0x108 11 tap-app:APP\n",
                           lines, error))
      << error;
  ASSERT_EQ(lines.size(), 6u);
  struct Want { const char* wiring; int32_t rate; int data; char parity; int stop; char flow; };
  const Want want[] = {{"/dev/ttyUSB0", 115200, 8, 'E', 1, 'H'},      {"pty:COM2", 0, 7, 'O', 2, 'X'},
                       {"tcp:127.0.0.1:7000", 1000000, 0, 0, 0, 0},  {"rfc2217:[::1]:2217", 50, 5, 'N', 1, 0},
                       {"tap:/dev/ttyS1=APP,rate=4800", 0, 0, 0, 0, 0}, {"tap-app:APP", 0, 0, 0, 0, 0}};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(want[i].wiring);
    EXPECT_EQ(lines[i].wiring, want[i].wiring);
    EXPECT_EQ(lines[i].options.rate, want[i].rate);
    EXPECT_EQ(lines[i].options.data_bits, want[i].data);
    EXPECT_EQ(lines[i].options.parity, want[i].parity);
    EXPECT_EQ(lines[i].options.stop_bits, want[i].stop);
    EXPECT_EQ(lines[i].options.flow, want[i].flow);
  }
}

TEST(WiringFile, ErrorsNameTheirLine) {
  const struct { const char* text; const char* error; } cases[] = {
      {"0x3F8 4\n", "line 1: expected: address irq wiring"},
      {"#\n0x3F8 4 pty:COM1 extra\n", "line 2: unexpected \"extra\""},
      {"0xZZ 4 pty:COM1\n", "line 1: bad address \"0xZZ\""},
      {"0x10000 4 pty:COM1\n", "line 1: bad address"},
      {"0x3F8 16 pty:COM1\n", "line 1: bad IRQ \"16\""},
      {"0x3F8 -1 pty:COM1\n", "line 1: bad IRQ"},
      {"0x20 4 loopback\n", "line 1: address 0x20 overlaps the interrupt controllers"},
      {"0x3F8 4 serial:COM1\n", "line 1: unknown wiring \"serial:COM1\""},
      {"0x3F8 4 pty:../COM1\n", "line 1: pty: needs a plain file name"},
      {"0x3F8 4 pty:\n", "line 1: pty: needs a plain file name"},
      {"0x3F8 4 tcp:localhost\n", "line 1: expected tcp:HOST:PORT"},
      {"0x3F8 4 tcp:localhost:99999\n", "line 1: expected tcp:HOST:PORT"},
      {"0x3F8 4 rfc2217::2217\n", "line 1: expected rfc2217:HOST:PORT"},
      {"0x3F8 4 pty:A\n0x3FC 3 pty:B\n", "line 2: its addresses overlap those of line 1"},
      {"0x3F8 4 pty:A\n0x2F8 3 pty:A\n", "line 2: pty:A is wired twice"},
      {"0x3F8 4 null-modem:COM1\n", "line 1: COM1 is not another UART"},
      {"0x3F8 4 null-modem:COM3\n0x2F8 3 loopback\n", "line 1: COM3 is not another UART"},
      {"0x3F8 4 null-modem:COM2\n0x2F8 3 loopback\n", "line 1: COM2 must be wired back as null-modem:COM1"},
      {"0x3F8 4 null-modem:COMx\n", "line 1: expected null-modem:COMn"},
      {"0x3F8 4 tap:COM1=APP\n", "line 1: tap: needs a line"},
      {"0x3F8 4 tap:=APP\n", "line 1: tap: needs a line"},
      {"0x3F8 4 tap:/dev/ttyUSB0=../APP\n", "line 1: tap: the link must be a plain file name"},
      {"0x3F8 4 tap:/dev/ttyUSB0=\n", "line 1: tap: the link must be a plain file name"},
      {"0x3F8 4 tap:/dev/ttyUSB0=APP,dtr=high\n", "line 1: tap: unknown option \"dtr=high\""},
      {"0x3F8 4 tap:/dev/ttyUSB0=APP,format=9N1\n", "line 1: tap: unknown option \"format=9N1\""},
      {"0x3F8 4 tap:/dev/ttyUSB0=APP,format=8X\n", "line 1: tap: unknown option"},
      {"0x3F8 4 tap:/dev/ttyUSB0=APP,rate=12\n", "line 1: tap: unknown option \"rate=12\""},
      {"0x3F8 4 tap:/dev/ttyUSB0=APP,\n", "line 1: tap: unknown option \"\""},
      {"0x3F8 4 tap:tcp:host=APP\n", "line 1: tap: expected tcp:HOST:PORT"},
      {"0x3F8 4 tap-app:APP\n", "line 1: no tap:LINE=APP in this file"},
      {"0x3F8 4 tap-app:APP,dtr=low\n", "line 1: tap-app: unknown option"},
      {"0x3F8 4 tap:/dev/x=A\n0x2F8 3 tap-app:A\n0x3E8 5 tap-app:A\n", "line 3: tap A has two application sides"},
      {"0x3F8 4 tap:/dev/x=A\n0x2F8 3 pty:A\n", "line 2: pty:A is wired twice"},
      {"0x3F8 4 /dev/x\n0x2F8 3 tap:/dev/x=A\n", "line 2: the device /dev/x is wired twice"},
      {"0x3F8 4 /dev/x,speed=9600\n", "line 1: unknown option \"speed=9600\""},
      {"0x3F8 4 /dev/x,rate=49\n", "line 1: \"rate=49\": expected a rate of 50 to 4000000"},
      {"0x3F8 4 /dev/x,rate=4000001\n", "line 1: \"rate=4000001\": expected a rate"},
      {"0x3F8 4 pty:A,format=8N\n", "line 1: \"format=8N\": expected data bits"},
      {"0x3F8 4 pty:A,format=8M1\n", "line 1: \"format=8M1\": expected data bits"},
      {"0x3F8 4 pty:A,format=4N1\n", "line 1: \"format=4N1\": expected data bits"},
      {"0x3F8 4 tcp:h:1,flow=R\n", "line 1: \"flow=R\": expected N (none)"},
      {"0x3F8 4 tcp:h:1,\n", "line 1: unknown option \"\""},
      {"0x3F8 4 pty:A,rate=9600\n0x2F8 3 pty:A\n", "line 2: pty:A is wired twice"},
  };
  for (const auto& c : cases) {
    std::vector<WiringLine> lines;
    std::string error;
    EXPECT_FALSE(parse_wiring(c.text, lines, error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
  }
}

class SerialBoot : public testing_support::MachineTest {
 protected:
  // Runs before the fixture's members are destroyed, so the ports are shut down while the scratch
  // directory object still exists.
  void TearDown() override { serial_shutdown(); }
  ScratchDir dir;
};

TEST_F(SerialBoot, BuiltInWiringIsFourPseudoTerminals) {
  std::string error;
  ASSERT_TRUE(serial_boot("", error)) << error;
  ASSERT_EQ(uart_count(), 4u);
  const struct { uint16_t base; int irq; const char* link; } want[] = {
      {0x3F8, 4, "COM1"}, {0x2F8, 3, "COM2"}, {0x3E8, 5, "COM3"}, {0x2E8, 2, "COM4"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(uart_number(i)->base(), want[i].base);
    EXPECT_EQ(uart_number(i)->irq(), want[i].irq);
    struct stat st;
    // lstat looks at the link itself and does not follow it, so this checks that the name was
    // published, whatever it points to.
    EXPECT_EQ(lstat(want[i].link, &st), 0) << want[i].link;
  }
  EXPECT_EQ(inp(0x2E8 + 5), 0x60);
  // This address lies below COM3's block, which starts at 0x3E8, so no UART answers.
  EXPECT_EQ(inp(0x3E0), 0xFF);
}

TEST_F(SerialBoot, TheCurrentDirectoryComesFirstThenBesideTheProgram) {
  ASSERT_EQ(mkdir("bin", 0755), 0);
  write_file("bin/tapline.ports", "0x3E8 5 loopback\n");
  std::string error;
  ASSERT_TRUE(serial_boot(dir.path() + "/bin/", error)) << error;
  ASSERT_EQ(uart_count(), 1u);
  EXPECT_EQ(uart_number(0)->base(), 0x3E8);
  write_file("tapline.ports", "0x2F8 3 loopback\n0x3F8 4 loopback\n");
  // Same argument as before, but now the file in the current directory wins over the one in bin.
  // The count of two shows that a second boot replaces the earlier wiring instead of adding to it,
  // and UART 0 at 0x2F8 shows that file order decides the numbering, not the address.
  ASSERT_TRUE(serial_boot(dir.path() + "/bin/", error)) << error;
  ASSERT_EQ(uart_count(), 2u);
  EXPECT_EQ(uart_number(0)->base(), 0x2F8);
}

TEST_F(SerialBoot, AnUnusableFileStopsTheStartWithItsLine) {
  write_file("tapline.ports", "0x3F8 4 loopback\n# fine so far\n0x2F8 three loopback\n");
  std::string error;
  EXPECT_FALSE(serial_boot("", error));
  EXPECT_EQ(error, "tapline.ports line 3: bad IRQ \"three\" (0 to 15)");
  // The first line was good, yet no UART is left behind: a file with an error wires nothing.
  EXPECT_EQ(uart_count(), 0u);
}

// --tap puts each tap on two ports ahead of the rest of the wiring.
TEST_F(SerialBoot, TapsOfTheCommandLineTakeTheFirstPorts) {
  command_line_for_tests().taps = {{"/dev/tapline-test-none", "APP"}};
  std::string error;
  bool booted = serial_boot("", error);
  // The options are shared by the whole test program. They are cleared before the assertion,
  // because a failing ASSERT leaves the function at once and would pass the taps on to later
  // tests.
  command_line_for_tests().taps.clear();
  ASSERT_TRUE(booted) << error;
  ASSERT_EQ(uart_count(), 2u) << "the command line wires the machine: no wiring file, no built-in ports";
  EXPECT_EQ(uart_number(0)->backend().name(), "tap:/dev/tapline-test-none=APP");
  EXPECT_EQ(uart_number(1)->backend().name(), "tap-app:APP");
  EXPECT_EQ(uart_number(1)->base(), 0x2F8);
  struct stat st;
  EXPECT_EQ(lstat("APP", &st), 0) << "the link is published while the line is missing";
  TapPortState state;
  EXPECT_TRUE(tap_port_state(uart_number(1)->backend(), state));
  EXPECT_FALSE(state.line_side);
  EXPECT_EQ(uart_number(1)->backend().note(), "tap app 9600 8N1 listening");
  // The relay opens its line on a thread of its own, on the real clock.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Polls on the real clock, as advancing the simulated one would not hurry the relay's thread. It
  // ends at the first report or after three seconds, and the check below then fails if there was
  // none.
  while (uart_number(0)->backend().report().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(uart_number(0)->backend().report().find("No such file"), std::string::npos) << uart_number(0)->backend().report();

  // Two taps use up the four ports, two each, so the third is the one the error names.
  command_line_for_tests().taps = {{"/dev/a", "A"}, {"/dev/b", "B"}, {"/dev/c", "C"}};
  EXPECT_FALSE(serial_boot("", error));
  command_line_for_tests().taps.clear();
  EXPECT_EQ(error, "--tap /dev/c: no ports left for it (two each, at most 4)");

  command_line_for_tests().taps = {{"ttyX", "../APP"}};
  EXPECT_FALSE(serial_boot("", error));
  command_line_for_tests().taps.clear();
  EXPECT_EQ(error.rfind("--tap ttyX=../APP: tap: the link must be a plain file name", 0), 0u) << error;
}

// A driver's view of two UARTs joined by a null-modem cable and one with a
// loopback plug, all through the registers.
TEST_F(SerialBoot, NullModemAndLoopbackCarryDataAndLines) {
  write_file("tapline.ports", "0x3F8 4 null-modem:COM2\n0x2F8 3 null-modem:COM1\n0x3E8 5 loopback\n");
  std::string error;
  ASSERT_TRUE(serial_boot("", error)) << error;
  for (uint16_t b : {0x3F8, 0x2F8, 0x3E8}) uart_setup(b, 1, 0x03);
  outp(0x2F8 + 4, 0);
  // Register writes reach the cable only as simulated time passes, so modem status is read after a
  // wait.
  advance_clock(2000);
  EXPECT_EQ(inp(0x3F8 + 6) & 0xF0, 0x00) << "COM2 drives nothing yet";
  // 0xB0 is CTS (0x10), DSR (0x20) and CD (0x80): RTS arrives as CTS, while DTR drives both DSR
  // and CD.
  EXPECT_EQ(inp(0x2F8 + 6) & 0xF0, 0xB0) << "COM1's DTR and RTS: DSR, CD and CTS";
  outp(0x2F8 + 4, 0x01);  // DTR only
  advance_clock(2000);
  // The earlier read of this register cleared the old deltas, so the full value can be compared:
  // 0x0A is the DSR and CD deltas.
  EXPECT_EQ(inp(0x3F8 + 6), 0xA0 | 0x0A) << "DSR and CD, with their deltas";
  outp(0x2F8 + 4, 0x02);  // RTS only
  advance_clock(2000);
  // CTS rose while DSR and CD fell, so three deltas are set: 0x01 + 0x02 + 0x08 is 0x0B, next to
  // the CTS level 0x10.
  EXPECT_EQ(inp(0x3F8 + 6), 0x10 | 0x0B);

  ASSERT_TRUE(uart_send(0x3F8, "ping"));
  EXPECT_EQ(uart_receive(0x2F8, 4, 50), "ping");
  ASSERT_TRUE(uart_send(0x2F8, "pong"));
  EXPECT_EQ(uart_receive(0x3F8, 4, 50), "pong");

  EXPECT_EQ(inp(0x3E8 + 6) & 0xF0, 0xB0) << "the plug's RTS and DTR come back";
  // RTS alone, so CTS stays on and DSR and CD go off, leaving 0x10 of the earlier 0xB0.
  outp(0x3E8 + 4, 0x02);
  advance_clock(2000);
  EXPECT_EQ(inp(0x3E8 + 6) & 0xF0, 0x10);
  ASSERT_TRUE(uart_send(0x3E8, "echo"));
  EXPECT_EQ(uart_receive(0x3E8, 4, 50), "echo");
  // 0x43 is 8N1 with the break bit 0x40. It returns as data ready (0x01) with the break condition
  // (0x10), and the byte that goes with it is 0.
  outp(0x3E8 + 3, 0x43);  // break
  advance_clock(2000);
  advance_clock(1000);
  EXPECT_EQ(inp(0x3E8 + 5) & 0x11, 0x11) << "a break comes back as a break";
  EXPECT_EQ(inp(0x3E8), 0);
}

}  // namespace
