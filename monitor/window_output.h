// Received text written into a window: wrapping at column 79, scrolling.
#pragma once
#include <cstdint>

void window_put_char(int window, uint16_t attr, char ch);
void window_put_text(int window, uint16_t attr, const char* text);
// Blanks the text rows of a window and puts its cursor at the top left.
void window_clear(int window);

// How a port's bytes are shown, in its window and in the combined window:
// the byte view (printable bytes as themselves, every other byte as its
// mnemonic), the hex view (two hexadecimal digits and a blank a byte) or
// the text view (CR, LF and CR LF start a new row, other bytes as in the
// byte view).
enum : uint8_t { VIEW_BYTES = 0, VIEW_HEX = 1, VIEW_TEXT = 2, VIEW_COUNT = 3 };
extern uint8_t port_view[4];
// The view's name for the status row ("" for the byte view).
const char* view_name(int port);
// Byte b of port i in window i and in the combined window, in the port's
// colours, or for a byte the port sent (local echo) in their echo form.
void show_port_byte(int i, int b, bool sent);
// The attribute that marks a sent byte: the colour's foreground and
// background exchanged (brightness changed where that alone gives the same).
uint16_t echo_attr(uint16_t attr);
