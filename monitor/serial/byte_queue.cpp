// Placeholder until the serial driver lands.
#include "monitor/serial/byte_queue.h"

int queue_put(ByteQueue&, uint8_t) { return 0; }
bool queue_get(ByteQueue&, uint8_t&) { return false; }
