// The ports' share for other programs, handed to every output that carries
// it: the port sockets and the broker. Bytes to send come from the sockets'
// clients first, then from the broker; each byte offered is taken from the
// output that offered it.
#include "platform/port_share.h"

#include "service/mqtt_output.h"
#include "service/port_sockets.h"

namespace {

enum class Source { none, sockets, broker };
Source offered[4] = {};

}  // namespace

void share_received(int port, int b, uint64_t arrival_us) {
  hosted::sockets_received(port, b, arrival_us);
  hosted::mqtt_output_received(port, b, arrival_us);
}

int share_input(int port) {
  if (port < 0 || port >= 4) return -1;
  int c = hosted::sockets_input(port);
  offered[port] = Source::sockets;
  if (c < 0) {
    c = hosted::mqtt_output_input(port);
    offered[port] = Source::broker;
  }
  if (c < 0) offered[port] = Source::none;
  return c;
}

void share_input_taken(int port) {
  if (port < 0 || port >= 4) return;
  if (offered[port] == Source::sockets) hosted::sockets_input_taken(port);
  else if (offered[port] == Source::broker) hosted::mqtt_output_input_taken(port);
  offered[port] = Source::none;
}

void share_port_address(int port, uint16_t addr) {
  hosted::sockets_port_address(port, addr);
  hosted::mqtt_output_port_address(port, addr);
}

void share_line_state(int port, const char* state, const char* text) {
  hosted::sockets_line_event(port, state, text);
  hosted::mqtt_output_line_event(port, state, text);
}
