// Where the viewer looks for a capture's companion files: its tag file
// ("MRG") and its time file ("TIM").
#pragma once
#include <cstddef>

namespace viewer {

// The viewer's own rule: the capture's name with everything from the first
// "." of its last path component on replaced by "." and the suffix (appended
// when that component holds no "."); the directory part is kept as it is.
// Returns false, leaving out empty, when the name is longer than any the
// file system opens or the result does not fit in out_size characters with
// the terminator.
bool viewer_companion_name(const char* name, const char* suffix, char* out, size_t out_size);

// The names tried in turn for a companion, choice 0 first: 0 the name the
// monitor writes (common/companion_names.h), 1 the viewer's own rule.
// false, leaving out empty, when that choice gives no name.
bool companion_choice(const char* name, int choice, const char* suffix, char* out, size_t out_size);
constexpr int COMPANION_CHOICES = 2;

}  // namespace viewer
