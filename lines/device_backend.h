// The line wired to a real serial device (or anything that speaks termios,
// a pseudo-terminal included), held exclusively while in use.
#pragma once
#include <memory>
#include <string>

#include "lines/line_backend.h"

namespace hosted {

std::unique_ptr<LineBackend> make_device_backend(const std::string& path);

// Why an open failed, in words for the user: for a permission error the
// group that owns the device (and whether the user is in it).
std::string open_failure_text(const std::string& path, int err);
// The same in a few words for the status row: "not found", "permission
// denied (group dialout)", "held by picocom (812)".
std::string open_failure_words(const std::string& path, int err);

}  // namespace hosted
