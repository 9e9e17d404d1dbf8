// termios2 through ioctl: <termios.h> is left out on purpose, its struct
// termios clashes with the kernel's, and only the kernel's carries a free
// rate (BOTHER).
#include "lines/tty_settings.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <asm-generic/termios.h>
#include <linux/serial.h>

#include <cerrno>

// Sets up a serial device by reading its termios2, changing the bits concerned and writing it
// back, so settings a call does not touch stay as the device had them. Nothing is kept between
// calls; the state lives in the device, which makes the order matter: tty_make_raw clears the
// marking bits and RTS/CTS, so tty_mark_errors and tty_apply have to follow it. Break, modem lines
// and error counts use ioctls of their own.
extern "C" int ioctl(int fd, unsigned long request, ...);

namespace hosted {
namespace {

// The rate constant for a standard rate, so that programs using the older
// interface (stty, terminal programs) see the rate too; BOTHER for others.
tcflag_t rate_code(uint32_t rate) {
  static const struct { uint32_t rate; tcflag_t code; } table[] = {
      {50, B50},     {75, B75},     {110, B110},   {134, B134},     {150, B150},     {200, B200},
      {300, B300},   {600, B600},   {1200, B1200}, {1800, B1800},   {2400, B2400},   {4800, B4800},
      {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
      {230400, B230400}, {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
      {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
      {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000}};
  for (const auto& e : table)
    if (e.rate == rate) return e.code;
  // A rate outside the table, such as 31250, gets BOTHER, which makes the kernel take the number
  // from c_ispeed and c_ospeed; tty_apply fills both.
  return BOTHER;
}

int get2(int fd, termios2& t) { return ioctl(fd, TCGETS2, &t) == 0 ? 0 : errno; }
int set2(int fd, const termios2& t) { return ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno; }

}  // namespace

int tty_make_raw(int fd) {
  termios2 t{};
  if (int e = get2(fd, t)) return e;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                      IXANY | INPCK | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Without HUPCL the last close leaves DTR and RTS up. Hardware flow control stays off until
  // tty_apply asks for it.
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL);
  // CLOCAL keeps a missing carrier from blocking the open or hanging up the line; CREAD turns the
  // receiver on.
  t.c_cflag |= CREAD | CLOCAL;
  // A blocking read returns as soon as one byte is there, with no timer running.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return set2(fd, t);
}

int tty_mark_errors(int fd) {
  termios2 t{};
  if (int e = get2(fd, t)) return e;
  // Each of these would drop or alter what is to be marked: IGNPAR discards bad bytes, IGNBRK
  // discards breaks.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | IGNBRK | BRKINT | ISTRIP);
  t.c_iflag |= PARMRK | INPCK;
  return set2(fd, t);
}

int tty_error_counts(int fd, uint32_t& framing, uint32_t& parity) {
  serial_icounter_struct counts{};
  if (ioctl(fd, TIOCGICOUNT, &counts) != 0) return errno;
  framing = static_cast<uint32_t>(counts.frame);
  parity = static_cast<uint32_t>(counts.parity);
  return 0;
}

int tty_apply(int fd, const LineSettings& s) {
  termios2 t{};
  if (int e = get2(fd, t)) return e;
  if (s.rate) {
    // The input rate has a field of its own, IBSHIFT bits above the output rate; both are cleared
    // so that no old code mixes with the new one.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tcflag_t code = rate_code(s.rate);
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = t.c_ospeed = s.rate;
  }
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  // Clamped so the index stays within sizes: 3 becomes 5 and picks CS5, 9 becomes 8 and picks CS8.
  int bits = s.data_bits < 5 ? 5 : s.data_bits > 8 ? 8 : s.data_bits;
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | sizes[bits - 5];
  t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR | CSTOPB);
  switch (s.parity) {
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'E': t.c_cflag |= PARENB; break;
    // CMSPAR fixes the parity bit instead of computing it: at 1 with PARODD (mark), at 0 without
    // (space).
    case 'M': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
  if (s.rtscts) t.c_cflag |= CRTSCTS;
  else t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  return set2(fd, t);
}

int tty_set_break(int fd, bool on) { return ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0 ? 0 : errno; }

int tty_get_modem(int fd, ModemInputs& in) {
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) return errno;
  in.cts = lines & TIOCM_CTS;
  in.dsr = lines & TIOCM_DSR;
  in.ri = lines & TIOCM_RI;
  in.cd = lines & TIOCM_CD;
  return 0;
}

int tty_set_modem(int fd, bool dtr, bool rts) {
  // Each line lands in exactly one mask: DTR on with RTS off gives on = DTR, off = RTS. When the
  // second ioctl fails, the first has already taken effect.
  int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
  if (on && ioctl(fd, TIOCMBIS, &on) != 0) return errno;
  if (off && ioctl(fd, TIOCMBIC, &off) != 0) return errno;
  return 0;
}

int tty_read_back(int fd, LineSettings& s) {
  termios2 t{};
  if (int e = get2(fd, t)) return e;
  s.rate = t.c_ospeed;
  // The size codes are evenly spaced multiples of CS6, so CS5 gives 0 and CS7 gives 2, read back
  // as 7 bits.
  s.data_bits = 5 + static_cast<int>((t.c_cflag & CSIZE) / CS6);
  if (!(t.c_cflag & PARENB)) s.parity = 'N';
  else if (t.c_cflag & CMSPAR) s.parity = (t.c_cflag & PARODD) ? 'M' : 'S';
  else s.parity = (t.c_cflag & PARODD) ? 'O' : 'E';
  s.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  s.rtscts = (t.c_cflag & CRTSCTS) != 0;
  return 0;
}

}  // namespace hosted
