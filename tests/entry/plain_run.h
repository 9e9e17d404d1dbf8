// Running a program as a script or a pipe would: standard input from
// /dev/null, standard output and error into files, no terminal at all, and
// a deadline after which it is killed (a program that hangs fails the test
// instead of holding it).
#pragma once
#include <string>
#include <vector>

namespace entry_test {

struct PlainRun {
  bool finished = false;  // ended by itself before the deadline
  int status = -1;        // exit status when it did
  std::string out, err;
};

// Runs path with args in cwd ("" = the test's), with environment changes
// ("NAME=value"), for at most deadline_ms. Its address space is capped at
// 1 GB (outside sanitizer builds) so that a program reading without bound
// fails instead of filling the machine.
PlainRun run_plain(const std::string& path, const std::vector<std::string>& args, const std::string& cwd = "",
                   const std::vector<std::string>& env = {}, int deadline_ms = 5000);

}  // namespace entry_test
