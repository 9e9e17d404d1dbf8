// How much memory the program may take for the data it loads.
#pragma once
#include <cstdint>

// Bytes a program may hold for loaded data before it should stop loading:
// half of the machine's physical memory (less where the process is limited).
uint64_t memory_for_data();
