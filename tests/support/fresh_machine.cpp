#include "tests/support/fresh_machine.h"

#include <cstring>

#include "common/screen.h"
#include "hosted/machine.h"
#include "monitor/port_rec.h"

namespace testing_support {

void fresh_machine() {
  hosted::machine_reset(true);
  std::memset(ports, 0, sizeof ports);
  std::memset(fkeys, 0, sizeof fkeys);
  port_count = border1 = border2 = selected = help_page = 0;
  select_screen_buffer(0x0008);
}

}  // namespace testing_support
