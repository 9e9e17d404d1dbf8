// The keys as a program on the PC reads them, for in-process tests that
// push keys into the console: a plain key is its character, an extended key
// is 0 and its scan code. The one table of them; the bytes a terminal sends
// for keys are in term_session.h (keys::).
#pragma once
#include <string>

namespace testing_support::pc_keys {

// An extended key: 0 and the scan code.
inline std::string ext(unsigned char scan) { return std::string(1, '\0') + static_cast<char>(scan); }

inline const std::string UP = ext(0x48), DOWN = ext(0x50), LEFT = ext(0x4B), RIGHT = ext(0x4D);
inline const std::string PGUP = ext(0x49), PGDN = ext(0x51), HOME = ext(0x47), END = ext(0x4F);
inline const std::string CTRL_HOME = ext(0x77), CTRL_END = ext(0x75), SHIFT_TAB = ext(0x0F);
inline const std::string F1 = ext(0x3B), F2 = ext(0x3C), F3 = ext(0x3D), F12 = ext(0x86), ALT_F3 = ext(0x6A);
inline const std::string ALT_PGDN = ext(0xA1);
inline const std::string ALT_W = ext(0x11), ALT_E = ext(0x12), ALT_R = ext(0x13), ALT_T = ext(0x14),
                         ALT_Y = ext(0x15), ALT_P = ext(0x19), ALT_S = ext(0x1F), ALT_D = ext(0x20),
                         ALT_F = ext(0x21), ALT_G = ext(0x22), ALT_H = ext(0x23), ALT_L = ext(0x26),
                         ALT_X = ext(0x2D), ALT_C = ext(0x2E), ALT_V = ext(0x2F), ALT_B = ext(0x30),
                         ALT_N = ext(0x31);
inline const std::string ESC = "\x1b";

}  // namespace testing_support::pc_keys
