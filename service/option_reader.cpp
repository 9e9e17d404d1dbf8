// Reading a command line into options and operands.
#include "service/option_reader.h"

#include <cstring>

namespace hosted {
namespace {

int find_long(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (size_t i = 0; i < specs.size(); ++i)
    if (name == specs[i].name) return static_cast<int>(i);
  return -1;
}

int find_letter(const std::vector<OptionSpec>& specs, char letter) {
  for (size_t i = 0; i < specs.size(); ++i)
    if (specs[i].letter && specs[i].letter == letter) return static_cast<int>(i);
  return -1;
}

}  // namespace

bool read_arguments(int argc, char** argv, const std::vector<OptionSpec>& specs, Unknown unknown,
                    std::vector<ArgItem>& items, std::string& error) {
  items.clear();
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      items.push_back({OPERAND, arg});
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    int spec = -1;
    std::string value;
    bool has_value = false;
    if (arg[1] == '-') {
      size_t eq = arg.find('=');
      spec = find_long(specs, arg.substr(0, eq));
      has_value = eq != std::string::npos;
      if (has_value) value = arg.substr(eq + 1);
    } else {
      spec = find_letter(specs, arg[1]);
      has_value = arg.size() > 2;
      if (has_value) value = arg.substr(2);
      // A letter that takes no value stands alone ("-hx" is no option).
      if (spec >= 0 && has_value && !specs[static_cast<size_t>(spec)].takes_value) spec = -1;
    }
    if (spec < 0) {
      if (unknown == Unknown::operand) {
        items.push_back({OPERAND, arg});
        continue;
      }
      error = "unknown option '" + arg + "'";
      return false;
    }
    const OptionSpec& s = specs[static_cast<size_t>(spec)];
    if (!s.takes_value && has_value) {
      error = std::string("option ") + s.name + " takes no value";
      return false;
    }
    if (s.takes_value && !has_value) {
      if (i + 1 >= argc) {
        error = std::string("option ") + s.name + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    items.push_back({spec, value});
  }
  return true;
}

int first_asked(int argc, char** argv, const std::vector<OptionSpec>& specs, const std::vector<int>& wanted) {
  for (int i = 1; i < argc && argv[i]; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    for (int w : wanted) {
      const OptionSpec& s = specs[static_cast<size_t>(w)];
      bool by_letter = s.letter && argv[i][0] == '-' && argv[i][1] == s.letter && argv[i][2] == 0;
      if (by_letter || std::strcmp(argv[i], s.name) == 0) return w;
    }
  }
  return -1;
}

}  // namespace hosted
