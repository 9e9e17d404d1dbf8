// Interrupt service and flow control on scripted lines: bytes both ways,
// XON/XOFF from the peer and to the peer with their indicators, the full
// receive queue, function-key strings that do not fit, modem and line status,
// and UARTs whose identification carries FIFO bits.
#include <gtest/gtest.h>

#include <string>

#include "terminal/console_state.h"
#include "pc/machine.h"
#include "monitor/status_rows.h"
#include "monitor/main_loop.h"
#include "monitor/serial/port_service.h"
#include "monitor/serial/port_transfer.h"
#include "tests/driver/driver_fixture.h"

namespace {

using testing_support::rig_uart;
using testing_support::run_for;
using testing_support::scripted_line;

constexpr int ROW0 = 5;  // status row of port 0
constexpr int ROW1 = 10;  // status row of port 1

class ServiceTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    start_ports('N');
  }
  void start_ports(char handshake) {
    port_count = 2;
    selected = 0;
    for (int i = 0; i < 2; ++i) {
      ports[i].top = static_cast<int16_t>(1 + 5 * i);
      ports[i].bottom = static_cast<int16_t>(4 + 5 * i);
      ports[i].cursor = static_cast<int16_t>(ports[i].top * 80);
      ports[i].baud = 9600;
      ports[i].handshake = handshake;
      ASSERT_EQ(port_restart(i), 0) << status(i);
    }
  }
  // Bytes from the peer, with the line time they take at 9600 baud.
  static void receive(const std::string& bytes, int line = 0) {
    scripted_line(line).push_rx(bytes);
    run_for((bytes.size() + 2) * 1100);
  }
  static std::string sent(int line = 0) { return scripted_line(line).take_tx(); }
  static std::string cells(int row, int col, size_t n) { return hosted::screen_row_text(row).substr(col, n); }
  static std::string flow(int row = ROW0) { return cells(row, 45, 2); }
  static std::string drain(int setup, int max = 1000) {
    std::string out;
    for (int b; max-- > 0 && (b = comrecv(setup)) != -1;) out += static_cast<char>(b);
    return out;
  }
  static std::string counting(size_t n, int first = 0) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(first + i);
    return s;
  }
  // CD, RI, DSR and CTS of port 0's status row.
  static std::string indicators() {
    return cells(ROW0, 2, 2) + "|" + cells(ROW0, 6, 2) + "|" + cells(ROW0, 10, 3) + "|" + cells(ROW0, 14, 3);
  }
  static int16_t queued(int setup) { return ports[setup].rxq.count; }
};

TEST_F(ServiceTest, WithoutHandshakeFlowBytesAreData) {
  for (char handshake : {'N', 'x'}) {
    SCOPED_TRACE(handshake);
    SetUp();
    start_ports(handshake);
    receive(std::string("A\x11\x13\xFF\x00", 5));
    EXPECT_EQ(comrecv(0), 'A');
    EXPECT_EQ(comrecv(0), 0x11);
    EXPECT_EQ(comrecv(0), 0x13);
    EXPECT_EQ(comrecv(0), 255);  // not the -1 of an empty queue
    EXPECT_EQ(comrecv(0), 0);
    EXPECT_EQ(comrecv(0), -1);
    EXPECT_EQ(ports[0].rx_count, 5u);
    EXPECT_EQ(ports[0].tx_enabled, 1);
    // A full queue asks for nothing either.
    receive(counting(120, 'a'));
    run_for(10000);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(flow(), std::string(2, '\0'));
  }
}

TEST_F(ServiceTest, SendGoesOutInOrderAndSwitchesTheTransmitterOff) {
  EXPECT_EQ(comsend('h'), 1);
  EXPECT_EQ(comsend('i'), 1);
  run_for(5000);
  EXPECT_EQ(sent(), "hi");
  EXPECT_EQ(ports[0].tx_count, 2u);
  EXPECT_EQ(rig_uart(0).state().ier & 0x02, 0);

  selected = 1;
  EXPECT_EQ(comsend('x'), 1);
  run_for(3000);
  EXPECT_EQ(sent(1), "x");
  EXPECT_EQ(sent(0), "");
}

TEST_F(ServiceTest, PortThatFailedToStartTakesAndGivesNothing) {
  ports[1].parity = '.';
  port_restart(1);
  selected = 1;
  EXPECT_EQ(comsend('x'), 0);
  comsendstr("abc");
  EXPECT_EQ(cells(ROW1, 19, 8), "Send Err");
  EXPECT_EQ(hosted::screen_row_attr(ROW1, 19), 0x31);
  EXPECT_EQ(comrecv(1), -1);
  EXPECT_EQ(ports[1].txq.count, 0);
}

TEST_F(ServiceTest, PeerXoffHoldsQueuedDataUntilItsXon) {
  start_ports('X');
  receive("\x13");
  EXPECT_EQ(flow(), "<0");
  EXPECT_EQ(hosted::screen_row_attr(ROW0, 45), 0x31);
  EXPECT_EQ(ports[0].rx_count, 0u);
  EXPECT_EQ(comrecv(0), -1);

  std::string data = counting(512, 1);
  for (char c : data) ASSERT_EQ(comsend(static_cast<uint8_t>(c)), 1);
  EXPECT_EQ(comsend('!'), 0);
  run_for(50000);
  EXPECT_EQ(sent(), "");

  receive("\x11");
  EXPECT_EQ(flow(), "<1");
  run_for(600000);
  EXPECT_EQ(sent(), data);
  EXPECT_EQ(ports[0].tx_count, 512u);
  EXPECT_EQ(ports[0].rx_count, 0u);
}

TEST_F(ServiceTest, XoffAtTheNinetySixthByteXonWhenDrainedTo32) {
  start_ports('X');
  std::string arrived = counting(95, 0x20);
  receive(arrived);
  EXPECT_EQ(sent(), "");
  receive("!");
  arrived += "!";
  EXPECT_EQ(sent(), "\x13");
  EXPECT_EQ(flow(), ">0");
  EXPECT_EQ(ports[0].rx_enabled, 0);

  // The peer is slow to react: no second XOFF for what still comes.
  receive("0123456789");
  arrived += "0123456789";
  EXPECT_EQ(sent(), "");
  ASSERT_EQ(queued(0), 106);

  std::string got;
  while (queued(0) > 32) got += static_cast<char>(comrecv(0));
  run_for(5000);
  EXPECT_EQ(sent(), "");
  got += static_cast<char>(comrecv(0));  // finds 32 waiting
  run_for(5000);
  EXPECT_EQ(sent(), "\x11");
  EXPECT_EQ(flow(), ">1");
  EXPECT_EQ(ports[0].rx_enabled, 1);
  got += drain(0);
  EXPECT_EQ(got, arrived);
  EXPECT_EQ(ports[0].rx_count, 106u);
}

// RTS/CTS flow control: the line's own handshake is switched on, CTS off
// holds queued data and shows as the peer's XOFF, RTS drops at the 96th
// byte and comes back when drained to 32; XON and XOFF are plain data.
TEST_F(ServiceTest, HandshakeHSwitchesTheLinesFlowControlOn) {
  for (char handshake : {'H', 'h', 'N', 'X'}) {
    SCOPED_TRACE(handshake);
    start_ports(handshake);
    run_for(3000);
    EXPECT_EQ(rig_uart(0).state().mcr, handshake == 'H' ? 0x2F : 0x0F);
    EXPECT_EQ(scripted_line(0).settings.rtscts, handshake == 'H');
    port_stop(0);
    port_stop(1);
  }
}

TEST_F(ServiceTest, CtsOffHoldsQueuedDataUntilCtsComesBack) {
  scripted_line(0).set_modem({.cts = true});
  run_for(1000);
  start_ports('H');
  EXPECT_EQ(flow(), std::string(2, '\0')) << "nothing to tell at the start";
  scripted_line(0).set_modem({.cts = false});
  run_for(1000);
  EXPECT_EQ(flow(), "<0");
  for (char c : std::string("held")) ASSERT_EQ(comsend(static_cast<uint8_t>(c)), 1);
  run_for(50000);
  EXPECT_EQ(sent(), "");
  // The row drawn anew still shows what holds the port.
  draw_status();
  EXPECT_EQ(flow(), "<0");
  scripted_line(0).set_modem({.cts = true});
  run_for(50000);
  EXPECT_EQ(flow(), "<1");
  EXPECT_EQ(sent(), "held");
  // XON and XOFF are data under H.
  receive("\x13\x11");
  EXPECT_EQ(drain(0), "\x13\x11");
  EXPECT_EQ(ports[0].rx_count, 2u);
}

TEST_F(ServiceTest, RtsDropsAtTheNinetySixthByteAndReturnsWhenDrainedTo32) {
  scripted_line(0).set_modem({.cts = true});
  start_ports('H');
  receive(counting(95, 0x20));
  EXPECT_TRUE(scripted_line(0).rts);
  receive("!");
  run_for(3000);
  EXPECT_FALSE(scripted_line(0).rts);
  EXPECT_EQ(flow(), ">0");
  EXPECT_EQ(sent(), "") << "no XOFF under H";
  while (queued(0) > 32) comrecv(0);
  comrecv(0);
  run_for(3000);
  EXPECT_TRUE(scripted_line(0).rts);
  EXPECT_EQ(flow(), ">1");
  EXPECT_EQ(sent(), "");
}

TEST_F(ServiceTest, OwnXoffGoesOutBeforeQueuedData) {
  start_ports('X');
  std::string data(200, 'd');
  for (char c : data) comsend(static_cast<uint8_t>(c));
  receive(counting(96, 0x20));  // arrives while the data is still going out
  run_for(300000);
  std::string out = sent();
  size_t at = out.find('\x13');
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(at, 150u) << "the XOFF waited behind the queued data";
  out.erase(at, 1);
  EXPECT_EQ(out, data);
}

// While the peer holds the port, the port still sends its own XOFF and XON,
// and the queued data still waits for the peer's XON.
TEST_F(ServiceTest, OwnFlowBytesGoOutWhileThePeerHoldsThePort) {
  start_ports('X');
  receive("\x13");
  for (char c : std::string("data")) comsend(static_cast<uint8_t>(c));
  receive(counting(96, 0x20));
  EXPECT_EQ(sent(), "\x13");
  drain(0, 70);
  comrecv(0);
  run_for(5000);
  EXPECT_EQ(sent(), "\x11");
  receive("\x11");
  run_for(10000);
  EXPECT_EQ(sent(), "data");
}

// A transmitter left switched off with something to send (data queued, or
// a flow byte of the port's own) is switched on again by the next byte
// received, and what waited goes out.
TEST_F(ServiceTest, AReceivedByteRestartsATransmitterLeftOff) {
  const struct {
    const char* waiting;
    char handshake;
    bool data;  // data queued, else an own XON pending
    const char* goes_out;
  } cases[] = {
      {"queued data", 'N', true, "q"},
      {"own XON", 'X', false, "\x11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waiting);
    SetUp();
    start_ports(c.handshake);
    disable();
    if (c.data) queue_put(*ports[0].txq_ptr, 'q');
    else ports[0].xon_pending = 1;
    enable();
    run_for(5000);
    ASSERT_EQ(sent(), "") << "nothing switched the transmitter on";
    receive("r");
    run_for(3000);
    EXPECT_EQ(sent(), c.goes_out);
    EXPECT_EQ(rig_uart(0).state().ier & 0x02, 0) << "and off again once it is done";
  }
}

TEST_F(ServiceTest, TheByteThatDoesNotFitIsCountedLostAndReported) {
  receive(counting(129));
  EXPECT_EQ(ports[0].rx_count, 129u);
  EXPECT_EQ(queued(0), 128);
  EXPECT_EQ(ports[0].rx_error, 1);
  monitor_visit(0);
  EXPECT_EQ(cells(ROW0, 19, 8), "Rcv Err ");
  EXPECT_EQ(hosted::screen_row_attr(ROW0, 19), 0x31);

  receive("Z");  // fits again
  EXPECT_EQ(ports[0].rx_error, 0);
  monitor_visit(0);
  EXPECT_EQ(cells(ROW0, 19, 8), "     130");
  EXPECT_EQ(drain(0), counting(126, 2) + "Z");
}

TEST_F(ServiceTest, FunctionKeyStringLongerThanTheRoomSendsItsFirstPart) {
  start_ports('X');
  receive("\x13");
  std::string data = counting(508, 1);
  for (char c : data) ASSERT_EQ(comsend(static_cast<uint8_t>(c)), 1);
  EXPECT_EQ(comsendstr("ABCDEFG"), 0);
  EXPECT_EQ(cells(ROW0, 19, 8), "Send Err");
  EXPECT_EQ(ports[0].txq.count, 512);
  receive("\x11");
  run_for(700000);
  EXPECT_EQ(sent(), data + "ABCD");
}

TEST_F(ServiceTest, ModemLinesAreShownAsTheyChange) {
  scripted_line(0).set_modem({.cts = true, .dsr = true, .ri = false, .cd = true});
  run_for(2000);
  EXPECT_EQ(ports[0].msr & 0xF0, 0xB0);
  EXPECT_EQ(indicators(), "CD|  |DSR|CTS");
  scripted_line(0).set_modem({.cts = false, .dsr = false, .ri = true, .cd = false});
  run_for(2000);
  EXPECT_EQ(ports[0].msr & 0xF0, 0x40);
  EXPECT_EQ(indicators(), "  |RI|   |   ");
  EXPECT_EQ(hosted::screen_row_attr(ROW0, 6), 0x31);
}

TEST_F(ServiceTest, LineStatusIsReadAndTheByteStillArrives) {
  scripted_line(0).push_condition(hosted::LINE_FRAMING);
  receive("x");
  EXPECT_EQ(ports[0].lsr & 0x08, 0x08);
  EXPECT_EQ(comrecv(0), 'x');
  EXPECT_EQ(ports[0].rx_error, 0);
}

// A UART whose FIFOs were left on: every identification value carries bits
// 6 and 7, and received data is reported now and then as the character
// time-out. Reads give up after a bound so that a loop that cannot clear
// what it sees fails the test instead of hanging it.
class FifoLeftOn : public hosted::IoDevice {
 public:
  explicit FifoLeftOn(hosted::Uart& uart) : uart_(uart) {}
  uint8_t io_read(uint16_t port) override {
    uint8_t v = uart_.io_read(port);
    if (port != uart_.base() + 2) return v;
    if (++iir_reads > 100000) return 0xC1;
    if (v == 0x04 && (timeout_toggle ^= 1)) return 0xCC;
    return static_cast<uint8_t>(v | 0xC0);
  }
  void io_write(uint16_t port, uint8_t value) override { uart_.io_write(port, value); }
  int iir_reads = 0;

 private:
  hosted::Uart& uart_;
  bool timeout_toggle = false;
};

// Bytes that fell due while interrupts were off come in one interrupt; a
// line error on one of them is still recorded, and every byte arrives in
// order.
TEST_F(ServiceTest, ALineErrorInsideABlockIsRecordedAndTheBlockArrives) {
  scripted_line(0).push_rx("abc");
  scripted_line(0).push_condition(hosted::LINE_FRAMING);
  scripted_line(0).push_rx("def");
  run_for(500);  // on the wire
  disable();
  run_for(8000);  // all six fall due meanwhile, within the catch-up limit
  EXPECT_EQ(ports[0].lsr & 0x08, 0);
  enable();
  EXPECT_EQ(ports[0].lsr & 0x08, 0x08);
  EXPECT_EQ(drain(0), "abcdef");
  EXPECT_EQ(ports[0].rx_count, 6u);
}

TEST_F(ServiceTest, IdentificationWithFifoBitsIsServedByItsLowBits) {
  port_stop(0);
  FifoLeftOn fifo(rig_uart(0));
  hosted::map_io(0x3F8, 8, &fifo);
  ASSERT_EQ(port_restart(0), 0);
  receive("fifo");
  scripted_line(0).set_modem({.cts = true});
  for (char c : std::string("out")) comsend(static_cast<uint8_t>(c));
  run_for(10000);
  EXPECT_EQ(drain(0), "fifo");
  EXPECT_EQ(sent(), "out");
  EXPECT_EQ(ports[0].msr & 0x10, 0x10);
  EXPECT_LT(fifo.iir_reads, 1000);
  port_stop(0);
  hosted::map_io(0x3F8, 8, &rig_uart(0));
}

}  // namespace
