// Placeholder until the settings forms land.
#include "monitor/settings_forms.h"

int open_fkey_form(int) { return 0; }
int open_port_form() { return 0; }
int open_count_form() { return 0; }
