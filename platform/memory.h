// Memory for the data a program loads: how much it may take, and large
// blocks of it taken straight from the system.
#pragma once
#include <cstdint>

// Bytes a program may hold for loaded data before it should stop loading:
// half of the machine's physical memory (less where the process is limited).
uint64_t memory_for_data();

// A block of at least the given size for loaded data, or null when none can
// be had. Large blocks are backed by large pages where the system has them,
// so that filling them costs few page faults.
void* allocate_data(uint64_t bytes);
// Gives back a block; bytes is the size it was asked for.
void release_data(void* block, uint64_t bytes);
