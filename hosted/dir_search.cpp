// Placeholder until the directory search lands: finds nothing.
#include "platform/dir_search.h"

int find_first(const char*, int, FindData*) { return 1; }
int find_next(FindData*) { return 1; }
