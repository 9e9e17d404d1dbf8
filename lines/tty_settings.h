// Programming a terminal device as a serial line: raw mode without the OS's
// flow control, any rate (termios2), the character format, break, and the
// modem control lines. Each call returns 0 or the errno of the failure.
#pragma once
#include "lines/line_backend.h"

namespace hosted {

int tty_make_raw(int fd);
// On a raw line: receive errors and breaks marked in the byte stream
// (PARMRK with INPCK; see parmrk_decode.h), for a device whose reads are
// decoded so.
int tty_mark_errors(int fd);
// The driver's counts of framing and parity errors (TIOCGICOUNT), which
// tell the two apart where the stream's marks cannot; ENOTTY and the like
// where the driver keeps none (a pseudo-terminal).
int tty_error_counts(int fd, uint32_t& framing, uint32_t& parity);
// Rate (left as it is when 0), data bits, parity, stop bits and RTS/CTS
// flow control.
int tty_apply(int fd, const LineSettings& s);
int tty_set_break(int fd, bool on);
// The device's CTS, DSR, RI and CD; ENOTTY or EINVAL when it has none.
int tty_get_modem(int fd, ModemInputs& in);
int tty_set_modem(int fd, bool dtr, bool rts);
// Speed, data bits, parity flags and stop bits as the device now holds them
// (for tests and the port listing).
int tty_read_back(int fd, LineSettings& s);

}  // namespace hosted
