// The help page (F12): every key of the monitor on a line of its own, and a
// menu that runs each command by a letter, for terminals and desktops that
// keep the Alt or Alt-F keys to themselves.
#pragma once
#include <cstdint>

struct HelpKey {
  const char* key;   // the key as the keyboard names it
  const char* what;  // what it does, in one line
  int16_t ext;       // the extended code it dispatches; the first of ten for a numbered row
  char letter;       // its menu letter; 0 for none
  int16_t numbered;  // 1: ten keys, chosen by the letter and then a digit (0 for the tenth)
};

extern const HelpKey help_keys[];
extern const int help_key_count;

// The extended code that a menu letter (either case) stands for, given the
// digit that follows it for a numbered row; 0 when the letter stands for
// nothing or the digit is not one. *needs_digit tells whether the letter
// alone is not enough.
int menu_code(int letter, int digit, int* needs_digit);

// Shows the page until a key: a letter runs its command once the page has
// closed, any other key only closes it. Does nothing while a form is open,
// so that the form keeps every key meant for it.
void show_keys_page();
