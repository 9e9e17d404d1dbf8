// The monitor's only way out.
#pragma once

// Stops the ports, closes the captures, saves the configuration, clears the screen.
[[noreturn]] void exit_sequence();
