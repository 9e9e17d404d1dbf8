// The port records, the function-key table, the global settings and their defaults.
#include <cstdio>
#include <cstring>

#include "monitor/port_rec.h"

// set_defaults leaves top, bottom, status_text and active alone, so they stay zero from static
// storage until other code sets them.
PortRec ports[5];
FKeyDef fkeys[12];
int16_t port_count;
int16_t border1;
int16_t border2;
int16_t selected;
int16_t help_page;

namespace {

struct PortDefault {
  uint16_t addr;
  int16_t irq;
  int16_t color1;
  int16_t color2;
};

const PortDefault port_defaults[4] = {
    {0x3F8, 4, 0x02, 0x04},
    {0x2F8, 3, 0x03, 0x05},
    {0x3E8, 5, 0x06, 0x07},
    {0x2E8, 2, 0x02, 0x21},
};

// Head -1 is what queue_get takes for empty, and tail -1 makes queue_put store the first byte at
// index 0.
void empty_queue(ByteQueue& q, uint8_t* storage, int16_t size) {
  q.count = 0;
  q.head = -1;
  q.tail = -1;
  q.size = size;
  q.storage = storage;
}

}  // namespace

int set_defaults() {
  for (int i = 0; i < 5; ++i) {
    PortRec& p = ports[i];
    empty_queue(p.rxq, p.rx_store, sizeof p.rx_store);
    // The pointers lead into this very record, so a PortRec copied by value still points at the
    // original's queues.
    p.rxq_ptr = &p.rxq;
    empty_queue(p.txq, p.tx_store, sizeof p.tx_store);
    p.txq_ptr = &p.txq;
    p.tx_count = 0;
    p.rx_count = 0;
    // Record 4 has no row in the table, so its address, interrupt and colours stay as they were.
    if (i < 4) {
      p.addr = port_defaults[i].addr;
      p.irq = port_defaults[i].irq;
      p.color1 = port_defaults[i].color1;
      p.color2 = port_defaults[i].color2;
    }
    p.baud = 1200;
    p.parity = 'N';
    p.word = 8;
    p.stop = 1;
    p.handshake = HANDSHAKE_NONE;
    std::snprintf(p.label, sizeof p.label, "Monitor %d", i + 1);
    if (i == 4)
      std::snprintf(p.capture_name, sizeof p.capture_name, "CAPMRG.TXT");
    else
      std::snprintf(p.capture_name, sizeof p.capture_name, "CAPMON%d.TXT", i + 1);
    p.capture_on = 0;
    p.rx_error = 0;
    p.hold = 0;
  }
  for (FKeyDef& k : fkeys) std::memset(&k, 0, sizeof k);
  std::strcpy(fkeys[0].label, "ENQ");
  std::strcpy(fkeys[0].command, "\x05");
  std::strcpy(fkeys[1].label, "BDG");
  // The literal is split because a hex escape takes every hex digit after it: unsplit, A and 2
  // would join the \x10.
  std::strcpy(fkeys[1].command, "\x10" "A2\r");
  border1 = 0x31;
  border2 = 0x13;
  port_count = 2;
  return 0;
}
