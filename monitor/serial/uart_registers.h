// The 8250-family UART as the driver programs it: register offsets from the
// port's base address, the bits it uses, the flow-control bytes, and the
// switch of the transmit-empty interrupt shared by the service routine and
// the foreground's send and receive.
#pragma once
#include <cstdint>

#include "monitor/port_rec.h"

enum : uint16_t {
  UART_DATA = 0,         // receive buffer / transmit holding; divisor low byte with DLAB
  UART_IER = 1,          // interrupt enable; divisor high byte with DLAB
  UART_IIR = 2,          // interrupt identification
  UART_LCR = 3,          // line control
  UART_MCR = 4,          // modem control
  UART_LSR = 5,          // line status
  UART_MSR = 6,          // modem status
};

enum : uint8_t {
  IER_THRE = 0x02,       // transmit holding register empty: the transmitter's on switch
  IER_ALL = 0x0F,        // received data, transmit empty, line status, modem status
  MCR_RUNNING = 0x0F,    // DTR, RTS, OUT1 and OUT2 (OUT2 gates the interrupt output)
  MCR_RTS = 0x02,
  MCR_AUTO_FLOW = 0x20,  // auto-flow enable (16750 family): RTS/CTS flow control on the line
  MSR_CTS = 0x10,
  LCR_DLAB = 0x80,       // divisor latch access
  IIR_NONE_PENDING = 0x01,
  LSR_DATA_READY = 0x01,
};

constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;
// High- and low-water marks of the 128-byte receive queue: the XOFF at 96
// leaves room for what the peer sends before it reacts to it.
constexpr int16_t RX_HIGH_WATER = 96;
constexpr int16_t RX_LOW_WATER = 32;

// Under RTS/CTS flow control: the peer holds the port's output while CTS is off.
bool cts_holds(const PortRec& p);
