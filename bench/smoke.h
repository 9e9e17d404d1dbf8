// The smoke mode every bench has: "--smoke" before its other arguments runs
// it for a second or two with its checks, so that CI sees it still builds,
// runs and counts every byte. Its figures then mean nothing; the exit status
// says whether it ran and every count held.
#pragma once
#include <cstring>

// Takes "--smoke" off the front of argv; true when it was there.
inline bool take_smoke_flag(int& argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--smoke") != 0) return false;
  for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
  argv[--argc] = nullptr;
  return true;
}
