// The JSON the monitor's outputs share: a port's line report (its state,
// why, wiring, rate, format and modem lines), as the events socket gives
// it and the broker keeps it, and the pieces it is made of.
#pragma once
#include <cstdint>
#include <string>

namespace hosted {

// text as the inside of a JSON string (quotes, backslashes and control
// bytes escaped; other bytes as they are).
std::string json_text(const std::string& text);
// Unix microseconds as SECONDS.MICROSECONDS, as in the time files.
std::string seconds_text(uint64_t unix_us);

// The fields of the report of the UART at addr, without braces:
// "wiring":"...","reason":"...","rate":115200,"format":"8N1","dtr":true,
// "rts":true,"cts":false,"dsr":false,"ri":false,"cd":false; empty when no
// UART is there.
std::string line_report_fields(uint16_t addr);

// One line report as a JSON object (no newline): port is 0 to 3; state is
// "up", "down", ...; text says why, as the log does.
std::string line_state_json(int port, uint64_t unix_us, const std::string& fields, const char* state,
                            const std::string& text);

}  // namespace hosted
