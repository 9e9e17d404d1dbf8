// The files a program keeps for itself (its settings file, the wiring file
// it read), so that no output of it is ever written over one of them.
#pragma once
#include <string>

namespace hosted {

// Adds path to the program's own files (an empty path is left out).
void keep_as_own_file(const std::string& path);
// Forgets them all (a fresh start of the machine).
void forget_own_files();

}  // namespace hosted
