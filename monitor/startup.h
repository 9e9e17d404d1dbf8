// The monitor's start-up, and the settings file it found.
#pragma once

extern char config_path[4096];

// Start-up steps up to the main loop; returns normally or ends the program.
void monitor_startup(const char* own_path);
