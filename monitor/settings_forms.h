// The three settings forms: a function key, the selected port, count and colours.
#pragma once

int open_fkey_form(int n);
int open_port_form();
int open_count_form();
