// The line wired to a pseudo-terminal that the machine makes: its slave side
// is published as a symbolic link in the current directory, so a terminal
// program can open it as it would a serial port.
#pragma once
#include <memory>
#include <string>

#include "lines/line_backend.h"

namespace hosted {

// link_name: the link to publish in the current directory ("COM1").
std::unique_ptr<LineBackend> make_pty_backend(const std::string& link_name);

// Publishes link -> target unless something else already has the name: a
// link into /dev/pts/ whose pseudo-terminal is gone is ours from an earlier
// run and is replaced; anything else is left alone (why says what it is).
bool publish_pty_link(const std::string& link, const std::string& target, std::string& why);

}  // namespace hosted
