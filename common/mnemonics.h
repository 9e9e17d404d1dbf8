// The texts shown for bytes outside 0x20 to 0x7E.
#pragma once

// "[NUL]" to "[US]" for 0x00 to 0x1F.
extern const char* const control_mnemonics[32];
// "{7F}" to "{FF}", indexed by byte - 0x7F.
extern const char* const high_mnemonics[129];

// The text that shows byte b: its mnemonic, or for a printable byte nullptr.
const char* byte_mnemonic(unsigned char b);
