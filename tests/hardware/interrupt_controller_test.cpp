// The controller pair as the programs use it: masks, fixed priority, nesting
// only by higher lines, end-of-interrupt, slave lines below every master line,
// and no request lost by a driver that serves until nothing is pending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pic.h"
#include "platform/interrupts.h"
#include "platform/io_ports.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/serial_rig.h"
#include "tests/support/uart_test_driver.h"

using namespace hosted;

namespace {

std::vector<int> served;            // lines in the order their routines ran
std::vector<int> raise_inside[16];  // lines a routine raises before it ends
bool enable_inside = false;

int vector_of(int line) { return line < 8 ? 0x08 + line : 0x70 + line - 8; }

template <int Line>
void routine() {
  if (enable_inside) enable();
  served.push_back(Line);
  set_irq_line(Line, false);  // the device was served
  for (int l : raise_inside[Line]) set_irq_line(l, true);
  if (Line >= 8) outp(0xA0, 0x20);
  outp(0x20, 0x20);
}

template <int... L>
void install_all(std::integer_sequence<int, L...>) {
  ((set_vector(vector_of(L), routine<L>)), ...);
}

class Controllers : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    served.clear();
    for (auto& r : raise_inside) r.clear();
    enable_inside = false;
    install_all(std::make_integer_sequence<int, 16>{});
    outp(0x21, 0xFF);
    outp(0xA1, 0xFF);
  }
};

TEST_F(Controllers, MaskedRequestWaitsUntilUnmasked) {
  set_irq_line(4, true);
  delivery_point();
  EXPECT_TRUE(served.empty());
  EXPECT_EQ(inp(0x20) & 0x10, 0x10) << "visible in the request register";
  outp(0x21, 0xEF);
  EXPECT_EQ(served, std::vector<int>{4});
  disable();
  set_irq_line(4, true);
  delivery_point();
  EXPECT_EQ(served.size(), 1u) << "nothing while the flag is clear";
  enable();
  EXPECT_EQ(served, (std::vector<int>{4, 4}));
}

TEST_F(Controllers, FixedPriorityWithTheSlaveBelowEveryMasterLine) {
  outp(0x21, 0x00);
  outp(0xA1, 0x00);
  disable();
  for (int l : {9, 7, 3, 15, 5, 2, 8}) set_irq_line(l, true);
  enable();
  EXPECT_EQ(served, (std::vector<int>{2, 3, 5, 7, 8, 9, 15}));
}

TEST_F(Controllers, OnlyAHigherLineInterruptsARunningRoutine) {
  outp(0x21, 0x00);
  outp(0xA1, 0x00);
  enable_inside = true;
  raise_inside[5] = {3, 6, 10};  // raised while 5 is in service
  set_irq_line(5, true);
  delivery_point();
  // 3 nests inside 5; 6 and the slave's 10 wait for 5's end-of-interrupt.
  EXPECT_EQ(served, (std::vector<int>{5, 3, 6, 10}));
}

TEST_F(Controllers, EndOfInterruptEndsTheHighestInService) {
  Pic8259& m = pics().master;
  m.isr = 0x18;  // lines 3 and 4
  outp(0x20, 0x0B);
  EXPECT_EQ(inp(0x20), 0x18) << "OCW3 selects the in-service register";
  outp(0x20, 0x20);
  EXPECT_EQ(m.isr, 0x10);
  outp(0x20, 0x64);  // specific, line 4
  EXPECT_EQ(m.isr, 0x00);
  outp(0x20, 0x0A);
  EXPECT_EQ(inp(0x20), 0x00) << "back to the request register";
}

TEST_F(Controllers, SlaveLineIsUnmaskedAtTheSlaveAloneAndEndedThere) {
  outp(0x21, 0xFF);  // line 2 stays masked: there is no cascade
  outp(0xA1, 0xFD);
  set_vector(0x71, [] {
    served.push_back(9);
    outp(0x20, 0x20);  // the master's end alone leaves the slave line in service
  });
  set_irq_line(9, true);
  delivery_point();
  EXPECT_EQ(served, std::vector<int>{9});
  EXPECT_EQ(pics().slave.isr, 0x02);
  set_irq_line(9, false);
  set_irq_line(9, true);
  delivery_point();
  EXPECT_EQ(served.size(), 1u) << "blocked by its own line in service";
  outp(0xA0, 0x20);
  EXPECT_EQ(served.size(), 2u);
}

// A program that initialises the pair as a PC's firmware does: the words
// after ICW1 are initialisation, not masks, and a line must rise anew.
TEST_F(Controllers, InitialisationSequenceIsNotTakenForMasks) {
  set_irq_line(4, true);
  for (uint16_t base : {0x20, 0xA0}) {
    outp(base, 0x11);
    outp(base + 1, base == 0x20 ? 0x08 : 0x70);
    outp(base + 1, base == 0x20 ? 0x04 : 0x02);
    outp(base + 1, 0x01);
  }
  EXPECT_EQ(inp(0x21), 0x00) << "ICW1 cleared the mask; ICW2-4 left it";
  EXPECT_EQ(pics().master.vector_base, 0x08);
  EXPECT_EQ(pics().slave.vector_base, 0x70);
  outp(0x21, 0xEF);
  EXPECT_TRUE(served.empty()) << "the line was already high: no new request";
  set_irq_line(4, false);
  set_irq_line(4, true);
  delivery_point();
  EXPECT_EQ(served, std::vector<int>{4});
}

TEST_F(Controllers, ALineThatStaysHighIsTakenOnceByTheDefaultRoutine) {
  machine_reset(true);  // firmware routines on every hardware vector
  outp(0x21, 0xEF);
  set_irq_line(4, true);
  delivery_point();
  EXPECT_EQ(pics().master.isr, 0) << "the default routine ended it";
  EXPECT_EQ(pics().master.irr & 0x10, 0) << "and it is not asked again without a new edge";
}

// Causes that arise between a driver's last identification read and its
// end-of-interrupt raise the line again, so nothing is lost.
TEST(NoRequestLost, CausesArisingDuringServiceAreServedLater) {
  testing_support::serial_rig({{0x3F8, 4}, {0x2F8, 3}});
  auto& a = testing_support::test_port_start(0, 0x3F8, 4, 1);
  auto& b = testing_support::test_port_start(1, 0x2F8, 3, 1);
  std::string sent_a, sent_b;
  for (int i = 0; i < 3000; ++i) {
    std::string chunk_a(1 + i % 7, static_cast<char>('a' + i % 26));
    std::string chunk_b(1 + i % 5, static_cast<char>('A' + i % 26));
    testing_support::scripted_line(0).push_rx(chunk_a);
    testing_support::scripted_line(1).push_rx(chunk_b);
    testing_support::scripted_line(1).set_modem({.cts = (i & 1) != 0});
    sent_a += chunk_a;
    sent_b += chunk_b;
    testing_support::run_for(1 + i % 900, 300);
    if (i % 3 == 0) testing_support::test_port_send(0, "t");
  }
  testing_support::run_for(2'000'000);
  EXPECT_EQ(a.rx_total, sent_a.size());
  EXPECT_EQ(b.rx_total, sent_b.size());
  EXPECT_EQ(a.sent, a.to_send.size());
  EXPECT_EQ(testing_support::scripted_line(0).tx.size(), a.to_send.size());
  EXPECT_EQ(b.last_msr & MSR_CTS, MSR_CTS) << "the last modem change was seen";
}

}  // namespace
