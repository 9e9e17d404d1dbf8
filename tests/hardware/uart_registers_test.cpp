// The UART's registers against the chip's documented behaviour: the
// identification priorities, the transmit-empty rules, line and modem status
// with what clears them, the divisor latch, loopback and unwired addresses.
#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/pic.h"
#include "platform/io_ports.h"
#include "tests/support/serial_rig.h"

using namespace hosted;
using testing_support::run_for;
using testing_support::scripted_line;

namespace {

// Drives one UART through port reads and writes and checks what comes back. SetUp builds a rig
// with a scripted line on the far side; a test pushes characters, conditions or modem inputs into
// that line, lets simulated time pass, then reads the registers. The order of reads matters,
// because several change state: offset 0 takes the received byte, offset 2 can clear the
// transmit-empty cause, offset 5 clears line conditions and offset 6 clears modem deltas.
constexpr uint16_t B = 0x3F8;

class UartRegisters : public ::testing::Test {
 protected:
  // Also called inside the loops of two tests, so that each case starts from a fresh rig. Divisor
  // 1 is 115200 baud, about 87 us for a ten-bit character.
  void SetUp() override {
    testing_support::serial_rig({{B, 4}});
    program(1, 0x03);
  }
  // Bit 7 of offset 3 turns offsets 0 and 1 into the divisor latch, so it is set first, and the
  // final lcr must have it clear to give those offsets back to data and interrupt enable. Divisor
  // 1047 is 0x0417 and goes out as 0x17, then 0x04.
  static void program(uint16_t divisor, uint8_t lcr) {
    outp(B + 3, 0x80);
    outp(B + 0, static_cast<uint8_t>(divisor));
    outp(B + 1, static_cast<uint8_t>(divisor >> 8));
    outp(B + 3, lcr);
  }
  static const UartState& st() { return testing_support::rig_uart(0).state(); }
};

enum Cause { LS = 1, RD = 2, TH = 4, MS = 8 };

// Every combination of pending causes under every interrupt enable value:
// the identification register names the highest enabled one, bits 7:6 read
// 0, and the gated output follows.
TEST_F(UartRegisters, IdentificationPriorityForEveryCombination) {
  // Highest priority first, since the search below stops at the first cause that is both pending
  // and enabled. With LS and RD pending but just IER_RDA enabled, LS is passed over and 0x04 is
  // expected.
  const struct { int cause; uint8_t ier_bit; uint8_t iir; } by_priority[] = {
      {LS, IER_RLS, 0x06}, {RD, IER_RDA, 0x04}, {TH, IER_THRE, 0x02}, {MS, IER_MS, 0x00}};
  for (int pending = 0; pending < 16; ++pending) {
    for (int ier = 0; ier < 16; ++ier) {
      SetUp();
      if (pending & LS) {
        scripted_line(0).push_condition(LINE_PARITY);
        scripted_line(0).push_rx("A");
        run_for(1000);
        // Taking the byte removes the received-data cause but leaves the parity condition latched,
        // which gives LS without RD.
        if (!(pending & RD)) inp(B);
      } else if (pending & RD) {
        scripted_line(0).push_rx("B");
        run_for(1000);
      }
      if (pending & MS) scripted_line(0).set_modem({.cts = true});
      // Enabling IER_THRE while the transmitter is empty raises that cause by itself, so a
      // combination without TH has to fill the holding register afterwards.
      outp(B + 1, static_cast<uint8_t>(ier));
      if ((ier & IER_THRE) && !(pending & TH)) outp(B, 'x');  // holding register full: no cause
      uint8_t expect = 0x01;
      for (const auto& c : by_priority)
        if ((pending & c.cause) && (ier & c.ier_bit)) {
          expect = c.iir;
          break;
        }
      outp(B + 4, MCR_OUT2);
      // Sampled before the identification read, which may clear the transmit-empty cause and drop
      // the output.
      bool line_high = st().irq_out;
      uint8_t iir = inp(B + 2);
      EXPECT_EQ(iir, expect) << "pending " << pending << " ier " << ier;
      EXPECT_EQ(line_high, expect != 0x01) << "pending " << pending << " ier " << ier;
      // The read that reported a transmit-empty cleared it: the output then
      // follows what is left, so the next cause rises anew.
      EXPECT_EQ(st().irq_out, testing_support::rig_uart(0).pending_cause() != IIR_NONE)
          << "pending " << pending << " ier " << ier;
      outp(B + 4, 0);
      EXPECT_FALSE(st().irq_out) << "OUT2 off gates the output";
    }
  }
}

TEST_F(UartRegisters, TransmitEmptyRaisedByEnablingAndClearedByItsIdentificationRead) {
  EXPECT_EQ(inp(B + 2), 0x01);
  outp(B + 1, IER_THRE);
  EXPECT_EQ(inp(B + 2), 0x02);
  EXPECT_EQ(inp(B + 2), 0x01) << "the read that reported it cleared it";
  EXPECT_EQ(inp(B + 5) & LSR_THRE, LSR_THRE) << "the status bit stays";
  outp(B + 1, IER_THRE);
  EXPECT_EQ(inp(B + 2), 0x01) << "rewriting an enabled bit does not raise it again";
  outp(B + 1, 0);
  outp(B + 1, IER_THRE);
  EXPECT_EQ(inp(B + 5) & LSR_THRE, LSR_THRE);
  EXPECT_EQ(inp(B + 2), 0x02) << "enabled anew while empty: raised again, and a line status read left it";
}

TEST_F(UartRegisters, TransmitEmptyClearedByWriteAndRaisedWhenTheCharacterHasGone) {
  program(96, 0x03);  // 1200 baud 8N1: 8333 us a character
  outp(B + 1, IER_THRE);
  outp(B, 'a');
  EXPECT_EQ(inp(B + 2), 0x01);
  EXPECT_EQ(inp(B + 5) & (LSR_THRE | LSR_TEMT), 0);
  EXPECT_EQ(scripted_line(0).take_tx(), "a") << "handed to the line at once";
  // Ten bits at 1200 baud last 8333.33 us, so at 8333 the character is still going out and one
  // more microsecond completes it.
  advance_clock(8333);
  EXPECT_EQ(inp(B + 5) & (LSR_THRE | LSR_TEMT), 0);
  advance_clock(1);
  EXPECT_EQ(inp(B + 5) & (LSR_THRE | LSR_TEMT), LSR_THRE | LSR_TEMT);
  EXPECT_EQ(inp(B + 2), 0x02);
}

TEST_F(UartRegisters, TransmitEmptyLatchSurvivesAHigherCauseBeingReported) {
  scripted_line(0).push_rx("z");
  run_for(1000);
  outp(B + 1, IER_RDA | IER_THRE);
  // This read reports received data, so it must leave the transmit-empty latch beneath it alone;
  // once 'z' is taken, the latch shows as 0x02.
  EXPECT_EQ(inp(B + 2), 0x04);
  EXPECT_EQ(inp(B), 'z');
  EXPECT_EQ(inp(B + 2), 0x02);
  EXPECT_EQ(inp(B + 2), 0x01);
}

TEST_F(UartRegisters, LineStatusConditionsAndWhatClearsThem) {
  const struct { uint8_t condition; uint8_t lsr; uint8_t data; } cases[] = {
      {LINE_OVERRUN, LSR_OE, 'o'}, {LINE_PARITY, LSR_PE, 'p'}, {LINE_FRAMING, LSR_FE, 'f'}, {LINE_BREAK, LSR_BI, 0}};
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(inp(B + 5), 0x60) << "reset value";
    scripted_line(0).push_condition(c.condition);
    // A condition pushed first belongs to the next character. A break brings its own zero byte, so
    // no data is pushed for it, and the "n" that follows must arrive without a condition.
    if (c.condition != LINE_BREAK) scripted_line(0).push_rx(std::string(1, static_cast<char>(c.data)));
    scripted_line(0).push_rx("n");
    run_for(1000);
    outp(B + 1, IER_RLS | IER_RDA);
    EXPECT_EQ(inp(B + 2), 0x06);
    EXPECT_EQ(inp(B + 5), 0x60 | LSR_DR | c.lsr);
    EXPECT_EQ(inp(B + 5), 0x60 | LSR_DR) << "a line status read clears the condition";
    EXPECT_EQ(inp(B + 2), 0x04);
    EXPECT_EQ(inp(B), c.data);
    EXPECT_EQ(inp(B), 'n') << "the next byte, already due, follows at once";
    EXPECT_EQ(inp(B + 5), 0x60) << "the condition went with its own byte only";
    EXPECT_EQ(inp(B + 2), 0x01);
  }
}

TEST_F(UartRegisters, ModemStatusDeltasAndWhatClearsThem) {
  const struct { ModemInputs in; uint8_t msr; } steps[] = {
      {{.cts = true}, MSR_CTS | MSR_DCTS},
      {{.cts = true, .dsr = true}, MSR_CTS | MSR_DSR | MSR_DDSR},
      {{.cts = true, .dsr = true, .cd = true}, MSR_CTS | MSR_DSR | MSR_DCD | MSR_DDCD},
      {{.cts = true, .dsr = true, .ri = true, .cd = true}, MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD},  // RI rising: no delta
      {{.cts = true, .dsr = true, .cd = true}, MSR_CTS | MSR_DSR | MSR_DCD | MSR_TERI},            // trailing edge
      {{}, MSR_DCTS | MSR_DDSR | MSR_DDCD},
  };
  outp(B + 1, IER_MS);
  // The steps build on one another, as a delta is relative to the inputs of the step before. In
  // the last one RI is already low, so dropping the rest gives three deltas and no MSR_TERI.
  for (const auto& s : steps) {
    scripted_line(0).set_modem(s.in);
    EXPECT_EQ(inp(B + 2), (s.msr & 0x0F) ? 0x00 : 0x01);
    EXPECT_EQ(inp(B + 6), s.msr);
    EXPECT_EQ(inp(B + 6), s.msr & 0xF0) << "reading clears the deltas";
    EXPECT_EQ(inp(B + 2), 0x01);
  }
}

TEST_F(UartRegisters, DivisorLatchRoundTripForEveryDivisor) {
  outp(B + 1, 0x05);
  // The counter is wider than the divisor so that it can reach 65536 and end the loop. The high
  // byte goes to offset 1, where the enable value 0x05 must reappear untouched once the latch bit
  // is clear.
  for (uint32_t d = 0; d < 65536; ++d) {
    outp(B + 3, 0x83);
    outp(B + 0, static_cast<uint8_t>(d));
    outp(B + 1, static_cast<uint8_t>(d >> 8));
    uint16_t back = static_cast<uint16_t>(inp(B + 0) | inp(B + 1) << 8);
    ASSERT_EQ(back, d);
    outp(B + 3, 0x03);
    ASSERT_EQ(inp(B + 1), 0x05) << "without the latch bit offset 1 is the interrupt enable";
  }
  EXPECT_TRUE(scripted_line(0).tx.empty()) << "divisor writes send nothing";
}

TEST_F(UartRegisters, UnwiredAddressesReadAllOnesAndIgnoreWrites) {
  for (uint16_t a = 0x2F8; a < 0x300; ++a) {
    outp(a, 0x00);
    EXPECT_EQ(inp(a), 0xFF) << std::hex << a;
  }
  EXPECT_EQ(inp(B + 5), 0x60) << "the wired UART beside them answers";
}

// The four checks an operating system uses to recognise a 16450.
TEST_F(UartRegisters, PassesTheUsualPartRecognition) {
  outp(B + 1, 0x00);
  EXPECT_EQ(inp(B + 1) & 0x0F, 0x00);
  outp(B + 1, 0x0F);
  EXPECT_EQ(inp(B + 1), 0x0F) << "bits 4-7 read 0";
  outp(B + 1, 0);
  // 0x1A is loopback with OUT2 and RTS; looped back they read as DCD (0x80) and CTS (0x10), hence
  // 0x90.
  outp(B + 4, 0x1A);
  EXPECT_EQ(inp(B + 6) & 0xF0, 0x90);
  outp(B + 4, 0);
  outp(B + 2, 0x01);
  EXPECT_EQ(inp(B + 2) >> 6, 0) << "no FIFO";
  outp(B + 7, 0xA5);
  EXPECT_EQ(inp(B + 7), 0xA5);
  outp(B + 7, 0x5A);
  EXPECT_EQ(inp(B + 7), 0x5A);
  EXPECT_EQ(inp(B + 4), 0x00);
  outp(B + 4, 0xFF);
  EXPECT_EQ(inp(B + 4), 0x3F) << "bit 5 is the auto-flow enable, bits 6-7 read 0";
}

TEST_F(UartRegisters, LoopbackFeedsTransmitToReceiveAndOutputsToInputs) {
  // With the four inputs on and their deltas read away, entering loopback with the outputs off
  // looks like four falling inputs: four change bits and no level bits.
  scripted_line(0).set_modem({.cts = true, .dsr = true, .ri = true, .cd = true});
  run_for(2000);
  inp(B + 6);
  outp(B + 4, MCR_LOOP);
  EXPECT_EQ(inp(B + 6), MSR_DCTS | MSR_DDSR | MSR_TERI | MSR_DDCD) << "inputs disconnected";
  const struct { uint8_t mcr; uint8_t msr_now; } map[] = {
      {MCR_RTS, MSR_CTS}, {MCR_DTR, MSR_DSR}, {MCR_OUT1, MSR_RI}, {MCR_OUT2, MSR_DCD}};
  for (const auto& m : map) {
    outp(B + 4, MCR_LOOP | m.mcr);
    EXPECT_EQ(inp(B + 6) & 0xF0, m.msr_now);
  }
  outp(B + 4, MCR_LOOP | MCR_OUT2);
  inp(B + 6);
  outp(B + 1, IER_RDA);
  outp(B, 'L');
  run_for(1000);
  EXPECT_EQ(inp(B + 2), 0x04);
  EXPECT_FALSE(testing_support::rig_uart(0).state().irq_out) << "the OUT2 pin is held inactive in loopback";
  EXPECT_EQ(inp(B), 'L');
  EXPECT_TRUE(scripted_line(0).tx.empty()) << "nothing goes out on the line";
  EXPECT_FALSE(scripted_line(0).dtr || scripted_line(0).rts);

  scripted_line(0).push_rx("kept");
  outp(B + 4, MCR_OUT2 | MCR_DTR);
  run_for(5000);
  std::string got;
  while (inp(B + 5) & LSR_DR) got += static_cast<char>(inp(B));
  EXPECT_EQ(got, "kept") << "what the line sent during loopback is delivered after it";
  EXPECT_TRUE(scripted_line(0).dtr);
}

TEST_F(UartRegisters, LineSettingsReachTheLineOnceTheWritesAreOver) {
  ScriptedBackend& line = scripted_line(0);
  run_for(2000);
  int applied = line.settings_applied;
  // The rate is 115200 over the divisor: 115200 / 1047 is 110.03, giving 110. In 0x1A bits 1:0 are
  // 10 for 7 data bits, bit 2 is clear for one stop bit and bits 4:3 are 11 for even parity. The
  // 0x40 within 0x43 is the break.
  const struct { uint16_t divisor; uint8_t lcr; LineSettings want; } cases[] = {
      {12, 0x03, {9600, 8, 'N', 1, false}},
      {96, 0x1A, {1200, 7, 'E', 1, false}},
      {1, 0x0F, {115200, 8, 'O', 2, false}},
      {3, 0x38 | 0x03, {38400, 8, 'S', 1, false}},
      {3, 0x28 | 0x43, {38400, 8, 'M', 1, true}},
      {1047, 0x00, {110, 5, 'N', 1, false}},
  };
  for (const auto& c : cases) {
    program(c.divisor, c.lcr);
    outp(B + 4, MCR_DTR);
    outp(B + 4, MCR_DTR | MCR_RTS);
    EXPECT_EQ(line.settings_applied, applied) << "not per write";
    run_for(2000);
    EXPECT_EQ(line.settings_applied, applied + 1);
    EXPECT_EQ(line.settings, c.want);
    EXPECT_TRUE(line.dtr && line.rts);
    // Taken before the outputs drop, so the next round's "not per write" check also fails if a
    // change of DTR and RTS alone were counted as new settings.
    applied = line.settings_applied;
    outp(B + 4, 0);
    run_for(2000);
    EXPECT_FALSE(line.dtr || line.rts);
  }
}

}  // namespace
