// The name of a capture's tag file.
#pragma once
#include <cstddef>

namespace viewer {

// The capture's name with everything from the first "." of its last path
// component on replaced by ".MRG" (".MRG" appended when that component holds
// no "."); the directory part is kept as it is. Returns 1, leaving out empty,
// when the name is longer than any the file system opens or the result does
// not fit in out_size characters with the terminator; 0 otherwise.
int make_tag_name(const char* name, char* out, size_t out_size);

}  // namespace viewer
