// The escape notation of text fields: how stored bytes are shown and typed.
//
// A stored byte is shown as itself when it is printable, as "^" and a
// character for a control or high byte, and as "%" and two hexadecimal
// digits where the caret form would be unreadable (0x7F, and 0xC0 whose
// caret form is "^" and a zero). A stored "^" or "%" is shown as itself
// only where reading it back cannot start an escape: "^" as the last byte,
// "%" when no hexadecimal digit follows it. Elsewhere they are shown as %5e
// and %25. So every stored text reads back exactly from its shown form.
//
// Reading: "^" and any character give (character - 0x40) mod 256; "%" and up
// to two hexadecimal digits give their value. A "^" at the very end of the
// text and a "%" not followed by a hexadecimal digit stand for themselves,
// so "50%" and "a^" are stored as typed. A zero byte ends the stored text.
#pragma once
#include <cstddef>
#include <cstdint>

// Bounded forms of the two conversions. escape_text_n reads at most raw_room
// bytes of raw (the last of them acts as a terminator when none comes
// before) and keeps only whole escapes that fit out_room - 1 characters.
// unescape_text_n stores at most out_room - 1 bytes. Both terminate out.
void escape_text_n(const char* raw, size_t raw_room, char* out, size_t out_room);
void unescape_text_n(const char* text, char* out, size_t out_room);
