// Every port on an MQTT broker, beside the sockets. Under PREFIX (default
// tapline/HOSTNAME):
//   PREFIX/COMn/rx     the bytes port n received, one message per arrival
//                      time (the bytes of one read), with the user
//                      properties t (SECONDS.MICROSECONDS) and n (a count
//                      per port from 1);
//   PREFIX/COMn/tx     with --mqtt-tx: what is published there is sent on
//                      the port, as a socket client's bytes are;
//   PREFIX/COMn/state  retained: the line report as the events socket gives it;
//   PREFIX/events      the events socket's JSON lines, one a message;
//   PREFIX/status      retained: "online", or "offline" (the will, and at a
//                      clean exit).
// The broker may be away at any time: nothing here waits for it.
#pragma once
#include <cstdint>
#include <string>

#include "service/command_line.h"

namespace hosted {

// Starts the output as options ask (nothing without a URL). A fault in the
// options (a bad URL or topic, a credentials file others can read, a build
// without MQTT) is said in the log and on the status row, and the monitor
// goes on without the broker: false then, with the reason in error.
bool mqtt_output_open(const MqttOptions& options, std::string& error);
// Publishes the final state of every port and "offline", waits at most
// two seconds for the broker to take them, and stops.
void mqtt_output_close();

// tapline/HOSTNAME, the host's name with any character a topic level
// cannot hold ('/', '+', '#') as '_'.
std::string default_mqtt_prefix();

// What the sharing of the ports hands the output.
bool mqtt_output_on();
void mqtt_output_received(int port, int b, uint64_t arrival_us);
int mqtt_output_input(int port);
void mqtt_output_input_taken(int port);
void mqtt_output_port_address(int port, uint16_t addr);
void mqtt_output_line_event(int port, const char* state, const std::string& text);

// A remark for the status row of the UART at addr (the first port's row
// carries the broker's), empty for none.
std::string mqtt_output_note(uint16_t addr);

// What the output did so far (tests).
struct MqttOutputCounters {
  uint64_t rx_messages = 0;   // rx messages queued
  uint64_t dropped = 0;       // messages dropped while the broker was away
  uint64_t tx_dropped = 0;    // tx bytes dropped for a port that could not take them
};
MqttOutputCounters mqtt_output_counters();

}  // namespace hosted
