// Keys of the monitor: to an open form, the command table or the selected port.
#pragma once
#include "platform/console.h"

// Reads the waiting key and hands it to the form, the key table or the
// selected port; returns 1.
int take_waiting_key();

// Reads one key if one is waiting and hands it on; returns 1 when a key was
// read. In line: the loop polls once a visit, and there is seldom a key.
inline int poll_keyboard() { return key_waiting() ? take_waiting_key() : 0; }

// The command of one extended key code; unknown codes do nothing.
void dispatch_key(int ext);
