// A fixed-capacity circular byte queue over storage its owner provides.
#pragma once
#include <cstdint>

struct ByteQueue {
  int16_t count;     // bytes held
  int16_t head;      // index of the oldest byte, -1 when empty
  int16_t tail;      // index of the newest byte, -1 when empty
  int16_t size;      // capacity
  uint8_t* storage;  // the bytes, owned by the enclosing record
};

// Stores one byte at the tail: 1 when stored, 0 when the queue was full.
int queue_put(ByteQueue& q, uint8_t byte);
// Takes the oldest byte: true when one was taken.
bool queue_get(ByteQueue& q, uint8_t& byte);
