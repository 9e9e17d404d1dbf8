// The three settings forms: what they show on opening, and what their
// commits do to the ports, in order: a port is stopped with the settings it
// ran on before the new ones are stored, and started from them after.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "monitor/form_editor.h"
#include "monitor/serial/port_control.h"
#include "monitor/serial/port_service.h"
#include "monitor/settings_forms.h"
#include "platform/interrupts.h"
#include "platform/io_ports.h"
#include "tests/settings/settings_fixture.h"

namespace settings_test {
namespace {

using testing_support::rig_uart;

bool uart_running(size_t index) { return rig_uart(index).state().mcr == 0x0F && rig_uart(index).state().ier != 0; }
bool irq_unmasked(int irq) { return (inp(0x21) & (1 << irq)) == 0; }

class SettingsForms : public SettingsTest {};

TEST_F(SettingsForms, PortFormShowsTheSelectedPortsSettingsInItsColumns) {
  open_port_form();
  EXPECT_EQ(port_pending, 1);
  EXPECT_EQ(hosted::screen_row_text(23),
            "IRQ: 04  Addr: 03F8  Baud: 001200  Parity: N  Word: 8  Stop: 1  Handshake: N    ");
  EXPECT_EQ(hosted::screen_row_text(24).substr(0, 46), "Color1: 02  Color2: 04  Label: Monitor 1      ");
  const int columns[] = {5, 15, 27, 43, 52, 61, 75, 8, 20, 31};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(form_fields[i].cell % 80, columns[i]) << i;
  form_keys("<E>");

  selected = 1;
  open_port_form();
  EXPECT_EQ(hosted::screen_row_text(23).substr(0, 20), "IRQ: 03  Addr: 02F8 ");
  EXPECT_EQ(hosted::screen_row_text(24).substr(0, 22), "Color1: 03  Color2: 05");
}

TEST_F(SettingsForms, FunctionKeyAndCountFormsShowTheirValues) {
  open_fkey_form(1);
  EXPECT_EQ(hosted::screen_row_text(23).substr(0, 26), "Enter F1 key label: ENQ   ");
  EXPECT_EQ(hosted::screen_row_text(24).substr(0, 12), "Command: ^E ");
  open_fkey_form(2);
  EXPECT_EQ(hosted::screen_row_text(24).substr(0, 16), "Command: ^PA2^M ");
  open_fkey_form(10);
  EXPECT_EQ(form_fields[0].cell % 80, 21);
  EXPECT_EQ(form_fields[1].cell, 24 * 80 + 9);
  EXPECT_EQ(form_fields[1].width, 50);
  EXPECT_EQ(port_pending + layout_pending, 0);  // a key form arms nothing
  open_count_form();
  EXPECT_EQ(layout_pending, 1);
  EXPECT_EQ(hosted::screen_row_text(23).substr(0, 27), "Number of ports (1 - 4): 2 ");
  EXPECT_EQ(hosted::screen_row_text(24).substr(0, 38), "Border Color 1: 31  Border Color 2: 13");
}

TEST_F(SettingsForms, FunctionKeyCommitStoresLabelAndRawCommand) {
  open_fkey_form(3);
  form_keys("DIAL<T>ATDT5551234^M^J<N>");
  EXPECT_STREQ(fkeys[2].label, "DIAL");
  EXPECT_STREQ(fkeys[2].command, "ATDT5551234\r\n");
  EXPECT_EQ(hosted::screen_row_text(23).substr(16, 8), " 3=DIAL ");  // the legend is back
  open_fkey_form(3);
  EXPECT_STREQ(form_fields[1].edit, "ATDT5551234^M^J");
}

// The port moves to another UART and interrupt line: the old UART and line
// must be released, which only a stop made before the commit can do.
TEST_F(SettingsForms, PortCommitStopsWithTheOldSettingsAndStartsWithTheNew) {
  testing_support::serial_rig({{0x3F8, 4}, {0x2F8, 3}, {0x2E0, 7}});
  set_defaults();
  layout_windows(1);
  ASSERT_TRUE(uart_running(0));
  ASSERT_TRUE(irq_unmasked(4));
  open_port_form();
  form_keys("7<T>2e0<T>9600<T>e<T>7<N>");
  EXPECT_EQ(port_pending, 0);
  EXPECT_EQ(ports[0].irq, 7);
  EXPECT_EQ(ports[0].addr, 0x2E0);
  EXPECT_EQ(ports[0].parity, 'e');
  EXPECT_FALSE(uart_running(0));
  EXPECT_FALSE(irq_unmasked(4));
  EXPECT_NE(get_vector(0x0C), comisr0);
  EXPECT_TRUE(uart_running(2));
  EXPECT_TRUE(irq_unmasked(7));
  EXPECT_EQ(get_vector(0x0F), comisr0);
  EXPECT_EQ(ports[0].active, 1);
  EXPECT_TRUE(uart_running(1));  // the other port ran on
  EXPECT_EQ(rig_uart(2).state().divisor, 12);
  EXPECT_NE(hosted::screen_row_text(10).find("H=N I=07"), std::string::npos);
}

// Two ports on one UART: the commit is refused and the running port keeps
// its line, also when the refused one is stopped or moved away later.
TEST_F(SettingsForms, APortGivenTheAddressOfAnotherRunningPortIsRefused) {
  for (const char* addr : {"02F8", "02FC", "02F1"}) {
    SCOPED_TRACE(addr);
    selected = 0;
    open_port_form();
    form_keys(std::string("<T>") + addr + "<N>");
    EXPECT_EQ(ports[0].active, 0);
    EXPECT_STREQ(ports[0].status_text, "Addr Conflict");
    EXPECT_EQ(ports[1].active, 1);
    EXPECT_TRUE(uart_running(1)) << "the other port's UART keeps its modem control and interrupts";
    // The refused port commits again elsewhere: nothing happens to port 1.
    open_port_form();
    form_keys("<T>03F8<N>");
    EXPECT_EQ(ports[0].active, 1);
    EXPECT_TRUE(uart_running(0));
    EXPECT_TRUE(uart_running(1));
  }
  // 8 addresses apart is another UART's block.
  selected = 0;
  open_port_form();
  form_keys("<T>02F0<N>");
  EXPECT_STRNE(ports[0].status_text, "Addr Conflict");
}

// The rate field: six digits at columns 27 to 32, edited as every field is.
TEST_F(SettingsForms, TheRateFieldHoldsSixDigits) {
  struct Case {
    int32_t before;
    const char* keys;    // typed after Tab Tab
    const char* edited;  // the field's text before ENTER
    int32_t stored;      // after ENTER: the start rounds what the UART cannot make
  } cases[] = {
      {9600, "", "009600", 9600},                     // ENTER at once keeps the value
      {9600, "7", "7", 7},                            // the first key replaces the value
      {9600, "<R>7", "079600", 115200},               // after Right it overwrites
      {9600, "<R><R><R><R><R><B>", "0096", 96},       // the 0 behind the blank is no longer read
      {9600, "<B>", "009600", 9600},                  // Backspace at position 0
      {9600, "1234567", "123456", 123456},            // past the width: ignored
      {1200, "56000", "56000", 57600},                // the start rounds it to 57600
      {1200, "999999", "999999", 999999},             // above 115200 runs as typed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ports[0].baud = c.before;
    open_port_form();
    EXPECT_EQ(form_fields[2].cell, 23 * 80 + 27);
    EXPECT_EQ(form_fields[2].width, 6);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%06d", static_cast<int>(c.before));
    EXPECT_EQ(hosted::screen_row_text(23).substr(21, 14), std::string("Baud: ") + shown + "  ");
    form_keys(std::string("<T><T>") + c.keys);
    EXPECT_STREQ(form_fields[2].edit, c.edited);
    form_keys("<N>");
    EXPECT_EQ(ports[0].baud, c.stored);
    open_port_form();  // shown so the next time, six digits
    std::snprintf(shown, sizeof shown, "%06d", static_cast<int>(c.stored));
    EXPECT_STREQ(form_fields[2].edit, shown);
    EXPECT_EQ(hosted::screen_row_text(23).substr(27, 8), std::string(shown) + "  ");
    form_keys("<E>");
  }
}

// A rate of seven digits cannot be typed in six; given from outside the form
// (the command line, a wiring), it widens the field by one so it shows whole,
// and the Parity label stays where it is.
TEST_F(SettingsForms, ASevenDigitRateWidensTheFieldByOne) {
  for (int32_t rate : {1000000, 3000000}) {
    SCOPED_TRACE(rate);
    port_stop(0);
    ports[0].baud = rate;
    port_restart(0);
    EXPECT_EQ(ports[0].active, 1);
    EXPECT_NE(hosted::screen_row_text(10).find(",N,8,1"), std::string::npos) << hosted::screen_row_text(10);
    open_port_form();
    EXPECT_EQ(form_fields[2].width, 7);
    EXPECT_EQ(form_fields[3].cell % 80, 43);
    std::string row = hosted::screen_row_text(23);
    EXPECT_EQ(row.substr(21, 22), "Baud: " + std::to_string(rate) + " Parity: ") << row;
    form_keys("<N>");  // nothing typed: the rate stays whole
    EXPECT_EQ(ports[0].baud, rate);
  }
  // Back to six digits once the rate has six.
  open_port_form();
  form_keys("<T><T>9600<N>");
  open_port_form();
  EXPECT_EQ(form_fields[2].width, 6);
  EXPECT_EQ(hosted::screen_row_text(23).substr(21, 14), "Baud: 009600  ");
  form_keys("<E>");
}

TEST_F(SettingsForms, PortCommitResults) {
  // ENTER with nothing typed restarts on the same settings; counters stay.
  ports[0].rx_count = 42;
  form_keys("<N>");
  EXPECT_EQ(ports[0].active, 1);
  EXPECT_EQ(ports[0].rx_count, 42u);
  // The interrupt line of another running port: refused.
  open_port_form();
  form_keys("3<N>");
  EXPECT_EQ(ports[0].active, 0);
  EXPECT_STREQ(ports[0].status_text, "IRQ Conflict");
  EXPECT_NE(hosted::screen_row_text(10).find("IRQ Conflict"), std::string::npos);
  EXPECT_TRUE(uart_running(1));
}

TEST_F(SettingsForms, EscOnThePortFormLeavesThePortRunningAsItWas) {
  open_port_form();
  form_keys("<T>2e0<E>");
  EXPECT_EQ(ports[0].addr, 0x3F8);
  EXPECT_EQ(port_pending, 0);
  EXPECT_TRUE(uart_running(0));
  EXPECT_EQ(ports[0].active, 1);
}

TEST_F(SettingsForms, CountCommitStopsEveryPortOfTheOldCountAndLaysOutTheNew) {
  port_count = 4;
  layout_windows(1);
  for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(uart_running(i));
  open_count_form();
  form_keys("1<T>70<N>");
  EXPECT_EQ(port_count, 1);
  EXPECT_EQ(border1, 0x70);
  EXPECT_EQ(layout_pending, 0);
  EXPECT_TRUE(uart_running(0));
  for (size_t i = 1; i < 4; ++i) EXPECT_FALSE(uart_running(i)) << i;
  for (int irq : {3, 5, 2}) EXPECT_FALSE(irq_unmasked(irq)) << irq;
  EXPECT_EQ(ports[0].bottom, 19);
  EXPECT_EQ(ports[1].top, 21);  // record 1 is now the combined window
  EXPECT_EQ(hosted::screen_row_attr(0, 0), 0x70);

  struct Case {
    const char* typed;
    int16_t count;
  } cases[] = {{"9", 4}, {"0", 1}, {"3", 3}};
  for (const Case& c : cases) {
    open_count_form();
    form_keys(std::string(c.typed) + "<N>");
    EXPECT_EQ(port_count, c.count) << c.typed;
  }
  EXPECT_EQ(ports[2].top, 13);  // the default geometry of three ports
  EXPECT_EQ(ports[3].top, 19);
}

TEST_F(SettingsForms, AFormOpenedOverAnotherKeepsItsArmedApplies) {
  // A resized geometry that only the count form's apply replaces.
  ports[0].bottom = 4;
  ports[1].top = 6;
  open_count_form();
  open_port_form();
  EXPECT_EQ(layout_pending, 1);
  EXPECT_EQ(port_pending, 1);
  EXPECT_EQ(field_count, 10);
  form_keys("<T><T>9600<N>");
  EXPECT_EQ(ports[0].baud, 9600);
  EXPECT_EQ(ports[0].bottom, 9);
  EXPECT_EQ(ports[1].top, 11);
  EXPECT_EQ(port_pending + layout_pending, 0);
  EXPECT_TRUE(uart_running(0));
  EXPECT_EQ(rig_uart(0).state().divisor, 12);
}

}  // namespace
}  // namespace settings_test
