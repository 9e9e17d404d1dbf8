// The PC keyboard's extended codes: the second byte read_key() returns after
// a 0 for a key that has no character. One table for the key decoder that
// makes them and the programs that act on them.
#pragma once
#include <cstdint>

// The codes of one key: plain, with Shift, with Ctrl, with Alt.
struct PcKey {
  uint8_t plain, shift, ctrl, alt;
};

constexpr PcKey PC_UP{0x48, 0x48, 0x8D, 0x98}, PC_DOWN{0x50, 0x50, 0x91, 0xA0};
constexpr PcKey PC_LEFT{0x4B, 0x4B, 0x73, 0x9B}, PC_RIGHT{0x4D, 0x4D, 0x74, 0x9D};
constexpr PcKey PC_HOME{0x47, 0x47, 0x77, 0x97}, PC_END{0x4F, 0x4F, 0x75, 0x9F};
constexpr PcKey PC_PGUP{0x49, 0x49, 0x84, 0x99}, PC_PGDN{0x51, 0x51, 0x76, 0xA1};
constexpr PcKey PC_INS{0x52, 0x52, 0x92, 0xA2}, PC_DEL{0x53, 0x53, 0x93, 0xA3};
constexpr PcKey PC_F11{0x85, 0x87, 0x89, 0x8B}, PC_F12{0x86, 0x88, 0x8A, 0x8C};

// Shift and Tab (back tab).
constexpr uint8_t PC_SHIFT_TAB = 0x0F;

// F1 to F10.
constexpr PcKey function_key(int n) {
  return PcKey{static_cast<uint8_t>(0x3B + n - 1), static_cast<uint8_t>(0x54 + n - 1),
               static_cast<uint8_t>(0x5E + n - 1), static_cast<uint8_t>(0x68 + n - 1)};
}

// The code of Alt and a character (a letter of either case, a digit or a
// punctuation key of the PC keyboard), 0 when the PC has none.
constexpr int alt_scan_code(char c) {
  constexpr const char* ROWS[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  constexpr int ROW_START[] = {0x10, 0x1E, 0x2C};
  char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; ROWS[r][k]; ++k)
      if (ROWS[r][k] == lower) return ROW_START[r] + k;
  if (c >= '1' && c <= '9') return 0x78 + (c - '1');
  constexpr struct {
    char ch;
    int scan;
  } OTHERS[] = {{'0', 0x81}, {'-', 0x82}, {'=', 0x83}, {'[', 0x1A}, {']', 0x1B}, {';', 0x27},
                {'\'', 0x28}, {'`', 0x29}, {'\\', 0x2B}, {',', 0x33}, {'.', 0x34}, {'/', 0x35}};
  for (const auto& o : OTHERS)
    if (o.ch == c) return o.scan;
  return 0;
}
