// A client of a Unix stream socket, as the programs that read the monitor's
// port sockets are.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A connected socket (close-on-exec), or -1.
int connect_to(const std::string& path);
// Reads what is there without waiting; false once the peer has closed.
bool read_available(int fd, std::string& into);
bool read_available(int fd, std::vector<uint8_t>& into);

}  // namespace testing_support
