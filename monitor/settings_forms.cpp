// The three settings forms: a function key's label and command, the selected
// port's line settings, colours and label, and the number of ports with the
// two border attributes. Each is one form over rows 23 and 24 plus the apply
// that makes the change take effect on ENTER.
#include "monitor/settings_forms.h"

#include <cstdio>

#include "monitor/form_editor.h"
#include "monitor/port_rec.h"

namespace {

constexpr int ROW23 = 23 * 80;
constexpr int ROW24 = 24 * 80;

// The form's integer targets are 16-bit signed; the address is unsigned of
// the same size and is edited through the same representation.
int16_t* as_word(uint16_t* p) { return reinterpret_cast<int16_t*>(p); }

// The rate field holds six digits; a rate of seven (set from the command
// line or a wiring, above what six digits hold) widens it by one so it shows
// whole, into the blanks before the Parity label.
int16_t baud_width(int32_t baud) { return baud >= 1000000 ? 7 : 6; }

}  // namespace


int open_fkey_form(int n) {
  if (n < 1 || n > 10) return 0;
  FKeyDef& key = fkeys[n - 1];
  char prompt[32];
  std::snprintf(prompt, sizeof prompt, "Enter F%d key label:", n);
  open_form(23, "SS",
            ROW23, prompt, key.label, 5,
            ROW24, "Command:", key.command, 50);
  return 0;
}

int open_port_form() {
  if (selected < 0 || selected > 3) return 0;
  PortRec& p = ports[selected];
  open_form(23, "DHLCDDCHHS",
            ROW23 + 0, "IRQ:", &p.irq, 2,
            ROW23 + 9, "Addr:", as_word(&p.addr), 4,
            ROW23 + 21, "Baud:", &p.baud, baud_width(p.baud),
            ROW23 + 35, "Parity:", &p.parity, 1,
            ROW23 + 46, "Word:", &p.word, 1,
            ROW23 + 55, "Stop:", &p.stop, 1,
            ROW23 + 64, "Handshake:", &p.handshake, 1,
            ROW24 + 0, "Color1:", &p.color1, 2,
            ROW24 + 12, "Color2:", &p.color2, 2,
            ROW24 + 24, "Label:", p.label, 15);
  port_pending = 1;
  return 0;
}

int open_count_form() {
  open_form(23, "DHH",
            ROW23, "Number of ports (1 - 4):", &port_count, 1,
            ROW24, "Border Color 1:", &border1, 2,
            ROW24 + 20, "Border Color 2:", &border2, 2);
  layout_pending = 1;
  return 0;
}
