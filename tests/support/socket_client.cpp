// Connecting to a Unix stream socket and reading what it has.
#include "tests/support/socket_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace testing_support {

// Connects to a Unix stream socket and drains it without blocking, appending to what the caller
// already holds.
int connect_to(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One byte less than sun_path is copied at most, so the zeroed addr keeps the path terminated; a
  // longer path is cut.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

bool read_available(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    // 0 is the peer's orderly close; EAGAIN, nothing waiting for now, is negative and means still
    // open.
    return n < 0;
  }
}

bool read_available(int fd, std::vector<uint8_t>& into) {
  std::string got;
  bool open = read_available(fd, got);
  into.insert(into.end(), got.begin(), got.end());
  return open;
}

}  // namespace testing_support
