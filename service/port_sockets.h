// Unix stream sockets that publish the ports to other programs: DIR/COM1 to
// DIR/COM4 carry a copy of what each port receives and take bytes to send on
// it; DIR/events carries every byte of every port and the line state changes
// as JSON lines.
#pragma once
#include <cstdint>
#include <string>

namespace hosted {

// Past this much unsent output a client is taken to have stopped reading and
// is disconnected; the monitor is never slowed for it.
constexpr size_t SOCKET_CLIENT_LIMIT = 1u << 20;

// Creates DIR (mode 0700) when it is absent and binds the sockets in it.
// Refuses, with a message: a DIR that is not a directory of this user or is
// writable by others, a socket name that is taken by anything but a stale
// socket, a path too long for a socket address. Sockets are 0600, or 0660
// when DIR is open to its group and closed to others.
bool sockets_open(const std::string& dir, int port_count, std::string& error);
// Disconnects every client and removes the sockets.
void sockets_close();

// A line state change for the events socket (port 0 to 3; state is "up",
// "down", ...; text says why).
void sockets_line_event(int port, const char* state, const std::string& text);

// A JSON line from another output (ending in "\n") for the events socket.
void sockets_event_note(const std::string& line);

// A byte port took, for the clients of its socket and of the events socket.
void sockets_received(int port, int b, uint64_t arrival_us = 0);
// The next byte a client sent for port (-1 for none), kept until taken.
int sockets_input(int port);
void sockets_input_taken(int port);
// Port uses the UART at addr (for which way a tap's bytes went, and its report).
void sockets_port_address(int port, uint16_t addr);

// What happened to the clients so far (tests).
struct SocketCounters {
  uint64_t clients_dropped = 0;  // disconnected for not reading
  uint64_t clients_refused = 0;  // not accepted: no descriptor left
};
SocketCounters socket_counters();

}  // namespace hosted
