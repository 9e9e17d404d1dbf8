// Terminal input to PC key bytes. A character key gives its byte; an
// extended key gives 0 and then its scan code, as the PC keyboard does. The
// decoder is a pure function over the bytes read and a table of the
// terminal's key sequences, so every mapping can be checked without a
// terminal.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "common/scan_codes.h"

namespace hosted {

// How long an ESC waits for the rest of a key sequence before it counts as
// the Escape key on its own.
constexpr unsigned ESC_WAIT_US = 40000;

// Key sequences that start with ESC, and the PC key bytes each gives.
struct KeyTable {
  std::map<std::string, std::string, std::less<>> entries;
  size_t longest = 0;
};

// Adds (or replaces) one sequence.
void add_key(KeyTable& table, std::string_view sequence, std::string_view pc_bytes);

// The sequences xterm, tmux and the Linux console send, with every modifier
// combination xterm encodes (Shift, Alt, Ctrl), in both cursor-key modes.
KeyTable standard_keys();

// Adds the keys of a terminal description, looked up by capability name
// (lookup returns the string or nullptr). They take precedence over the
// standard sequences, which remain for what the description lacks.
void add_described_keys(KeyTable& table, const char* (*lookup)(const char* capability));

// Decodes keys from the front of input, appending PC key bytes to out, and
// returns how many bytes it used. What is left is the start of a key that
// may still be arriving; with timed_out it is decoded as it stands (a lone
// ESC is the Escape key, ESC and a character is Alt and that character) or,
// when it is a cut-off sequence, dropped. Sequences the table does not know
// are dropped whole; typed UTF-8 characters give their PC code when the PC
// character set has them and are dropped otherwise.
size_t decode_keys(const KeyTable& table, std::string_view input, bool timed_out, std::string& out);

// The scan code of Alt-X, the exit key of both programs.
constexpr int ALT_X_SCAN = alt_scan_code('x');
// Of decoded PC key bytes, only the Alt-X keys: what a program gets while
// the terminal is too small to show its screen, so that nothing typed
// unseen reaches a line or changes a setting, and the program can still be
// ended.
std::string only_exit_keys(std::string_view pc_bytes);

}  // namespace hosted
