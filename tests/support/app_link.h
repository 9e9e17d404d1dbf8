// The application's end of a tap: the published link opened raw and
// non-blocking at a rate, as a serial program opens its port.
#pragma once
#include <string>

namespace testing_support {

// The link opened at rate with two stop bits or one, with or without
// RTS/CTS flow control; -1 when it cannot be opened.
int open_app_link(const std::string& link, unsigned rate, bool two_stop, bool rtscts = false);

}  // namespace testing_support
