// The circular byte queue between a port's service routine and the
// foreground. Both operations run at interrupt level at line speed, so they
// copy one byte, allocate nothing and wrap by comparison, not by division.
#include "monitor/serial/byte_queue.h"

int queue_put(ByteQueue& q, uint8_t byte) {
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

bool queue_get(ByteQueue& q, uint8_t& byte) {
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
