// A fixed-capacity circular byte queue over storage its owner provides. Both
// operations run for every byte at line speed, the put at interrupt level,
// so they copy one byte, allocate nothing, wrap by comparison, not by
// division, and are inline: the call would cost more than the work.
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
inline int queue_put(ByteQueue& q, uint8_t byte) {
  if (q.count == q.size) return 0;
  if (q.tail == q.size - 1)
    q.tail = 0;
  else
    ++q.tail;  // from the empty state's -1 the first byte lands at 0
  q.storage[q.tail] = byte;
  ++q.count;
  if (q.head == -1) q.head = 0;
  return 1;
}

// Takes the oldest byte: true when one was taken.
inline bool queue_get(ByteQueue& q, uint8_t& byte) {
  if (q.head == -1) return false;
  byte = q.storage[q.head];
  --q.count;
  if (q.count == 0) {
    // Back to the empty state, so the next byte is stored at index 0.
    q.head = -1;
    q.tail = -1;
    return true;
  }
  if (q.head == q.size - 1)
    q.head = 0;
  else
    ++q.head;
  return true;
}
