// Opening a tap's application link raw at any rate (termios2, BOTHER).
#include "tests/support/app_link.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testing_support {

// Opens the link without taking it as controlling terminal and returns the descriptor, which the
// caller must close. BOTHER in the output and input speed bits makes the kernel take rate from the
// numeric speed fields.
int open_app_link(const std::string& link, unsigned rate, bool two_stop, bool rtscts) {
  int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fd;
  termios2 t{};
  ioctl(fd, TCGETS2, &t);
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  // The old speed and stop bits go first, because the next line only ORs bits in.
  t.c_cflag &= ~(CBAUD | CBAUD << IBSHIFT | CSTOPB);
  t.c_cflag |= BOTHER | BOTHER << IBSHIFT | CREAD | CLOCAL | (two_stop ? CSTOPB : 0) | (rtscts ? CRTSCTS : 0);
  t.c_ispeed = t.c_ospeed = rate;
  ioctl(fd, TCSETS2, &t);
  return fd;
}

}  // namespace testing_support
