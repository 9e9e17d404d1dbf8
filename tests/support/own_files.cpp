// The build's programs started on a settings file of the test's own.
#include "tests/support/own_files.h"

#include <filesystem>
#include <utility>

namespace testing_support {
namespace {

// Compares the files themselves, not the spelling of their paths, so a link or a relative path to
// the program matches; a path that cannot be examined gives false instead of an exception.
bool same_file(const std::string& a, const char* b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

bool is_build_program(const std::string& program) {
  return same_file(program, TAPLINE_EXE) || same_file(program, TAPRDR_EXE);
}

std::vector<std::string> with_own_settings(const std::string& program, const std::vector<std::string>& args,
                                           const std::string& dir) {
  if (!is_build_program(program)) return args;
  for (const std::string& a : args) {
    // What follows "--" is an operand, so a "--config" there names no settings.
    if (a == "--") break;
    if (a == "--config" || a.rfind("--config=", 0) == 0) return args;
  }
  // For a program /b/tapline and dir /tmp/t this gives --config /tmp/t/tapline.CFG; in front, it
  // stays ahead of a "--" in args.
  std::vector<std::string> own{"--config", dir + "/" + std::filesystem::path(program).filename().string() + ".CFG"};
  own.insert(own.end(), args.begin(), args.end());
  return own;
}

std::string copy_program_into(const std::string& dir, const char* program) {
  std::string copy = dir + "/" + std::filesystem::path(program).filename().string();
  // Throws when dir already holds a file of that name.
  std::filesystem::copy_file(program, copy);
  return copy;
}

TermOptions copy_on_terminal(const std::string& dir, const char* program, std::vector<std::string> args) {
  TermOptions o;
  o.path = copy_program_into(dir, program);
  o.cwd = dir;
  o.args = std::move(args);
  return o;
}

}  // namespace testing_support
