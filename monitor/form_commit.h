// Closing a form: the commit with its pending applies, and the abandon.
#pragma once
#include <cstdint>

// ENTER: stops what the armed applies need stopped, stores every field into
// its target, restarts or re-lays out, opens an armed capture, closes the form.
void form_commit();
// ESC: closes the form, leaves every target as it was, disarms every apply.
void form_abandon();

// Reads a number the way the commit reads a numeric field: leading blanks,
// an optional sign, an optional 0x prefix (hexadecimal only), then digits up
// to the first other character. Returns false when no digit was read; the
// value then is 0. The value wraps modulo 2^32.
bool read_number(const char* text, int base, uint32_t* value);
