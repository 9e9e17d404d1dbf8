// The name rule of both programs' settings files: the program's own path with
// its last three characters replaced by "CFG" (TAPLINE.EXE gives TAPLINE.CFG).
// Where that own path lies is the hosted entry's choice (beside the
// executable, the user's settings directory, or the file --config names).
#pragma once
#include <cstddef>

// Own path with its last three characters replaced by "CFG". A path of
// fewer than three characters loses all of them. When the result does not
// fit room bytes, out is made empty, so that nothing of another name is used.
void make_config_path(const char* own_path, char* out, size_t room);
