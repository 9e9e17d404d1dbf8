// A small program on the hosted PC's real console, for end-to-end tests of
// the console itself and for the console benchmarks: it draws a known screen
// (every character code, every colour, blink, the monochrome renditions),
// places the cursor, and logs every key byte it reads as hex on rows 22-23.
//
// A test program that calls start_console_probe_if_asked() from a static
// initializer becomes the probe when CONSOLE_PROBE is set in its
// environment; a test starts it with TermSession on probe_executable() and
// the environment entry CONSOLE_PROBE=1.
//
// Screen: row r (0-3), column c (0-63) holds code r * 64 + c in 0x07; row 5
// column f holds 'A' + f in attribute f (f 0-15); row 6 column b holds
// 'a' + b in 0x0F + 16 * b (b 0-7); row 7 holds "BRUIN" in 0x8E, 0x70,
// 0x01, 0x00 and 0x0F. The cursor stands on row 20, column 40 (0-based).
//
// Keys: 'q' ends with status 0, 'x' with program_exit(5), 'e' throws an
// exception out of the program, 'o' prints "held line" on standard output
// (held until the terminal is restored), 'z' clears the key log, 'c' adds
// one to the number in the cell at row 24, column 0, 's' moves rows 9 to
// 20 up one row and writes a new row 20 in changing colours, 'b' starts
// counting on row 12 at every turn of the idle loop (a row that changes
// in every frame) and, pressed again, stops and writes "stopped at N" on
// row 13. An extended key's
// second byte is only logged. Standard output starts with the line
// "mode M adapter A" (decimal).
#pragma once
#include <string>

namespace testing_support {

void start_console_probe_if_asked();
// The running executable's path (the test program itself).
std::string probe_executable();

}  // namespace testing_support
