// The interactive resize of the monitor's windows (Alt-S).
#pragma once

void resize_windows();
