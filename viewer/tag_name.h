// The names of a capture's companion files: its tag file ("MRG") and its
// time file ("TIM").
#pragma once
#include <cstddef>

namespace viewer {

// The capture's name with everything from the first "." of its last path
// component on replaced by ".MRG" (".MRG" appended when that component holds
// no "."); the directory part is kept as it is. Returns 1, leaving out empty,
// when the name is longer than any the file system opens or the result does
// not fit in out_size characters with the terminator; 0 otherwise.
int make_tag_name(const char* name, char* out, size_t out_size);

// A companion's name by one of two rules, with a three-letter suffix such as
// "MRG" or "TIM". Rule 0 is the viewer's own, as make_tag_name; rule 1 is the
// monitor's: the name's last three characters replaced by the suffix (".",
// then the suffix, appended to a shorter name), so LOG.TEXT gives LOG.TMRG.
// Returns 1, leaving out empty, when the name does not fit, or when rule 1
// would give the capture's own name; 0 otherwise.
int make_companion_name(const char* name, int rule, const char* suffix, char* out, size_t out_size);

}  // namespace viewer
