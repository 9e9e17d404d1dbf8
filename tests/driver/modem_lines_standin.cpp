// Stand-in for the status row's modem-line indicators until the window layout
// is merged into this branch; the driver's tests check msr directly.
#include "monitor/layout.h"

void draw_modem_lines(int) {}
