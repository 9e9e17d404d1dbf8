// Reading a command line into options and operands.
#include "service/option_reader.h"

#include <cstring>

namespace hosted {
namespace {

// Splits a command line into items, each the index of a matching rule with its value, or an
// operand. The reader walks the words once, looks up long names and letters in the caller's table,
// and takes a value from the same word or the next. A separate scan finds options that should act
// before the rest is read. Nothing is kept between calls.
int find_long(const std::vector<OptionRule>& rules, const std::string& name) {
  for (size_t i = 0; i < rules.size(); ++i)
    if (name == rules[i].name) return static_cast<int>(i);
  return -1;
}

int find_letter(const std::vector<OptionRule>& rules, char letter) {
  for (size_t i = 0; i < rules.size(); ++i)
    if (rules[i].letter && rules[i].letter == letter) return static_cast<int>(i);
  return -1;
}

}  // namespace

bool read_arguments(int argc, char** argv, const std::vector<OptionRule>& rules, Unknown unknown,
                    std::vector<ArgItem>& items, std::string& error) {
  items.clear();
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    // "-" and the empty word are shorter than two characters, so they are operands.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      items.push_back({OPERAND, arg});
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    int rule = -1;
    std::string value;
    bool has_value = false;
    if (arg[1] == '-') {
      size_t eq = arg.find('=');
      rule = find_long(rules, arg.substr(0, eq));
      // "--baud=" counts as having a value, an empty one, so the next word is not taken for it.
      has_value = eq != std::string::npos;
      if (has_value) value = arg.substr(eq + 1);
    } else {
      rule = find_letter(rules, arg[1]);
      has_value = arg.size() > 2;
      if (has_value) value = arg.substr(2);
      // A letter that takes no value stands alone ("-hx" is no option).
      if (rule >= 0 && has_value && !rules[static_cast<size_t>(rule)].takes_value) rule = -1;
    }
    if (rule < 0) {
      if (unknown == Unknown::operand) {
        items.push_back({OPERAND, arg});
        continue;
      }
      error = "unknown option '" + arg + "'";
      return false;
    }
    const OptionRule& s = rules[static_cast<size_t>(rule)];
    if (!s.takes_value && has_value) {
      error = std::string("option ") + s.name + " takes no value";
      return false;
    }
    if (s.takes_value && !has_value) {
      if (i + 1 >= argc) {
        error = std::string("option ") + s.name + " needs a value";
        return false;
      }
      // The next word is the value whatever it looks like, even "--" or another option's name.
      value = argv[++i];
    }
    items.push_back({rule, value});
  }
  return true;
}

// Only whole words match, so "-hx" and "--help=1" do not count, but a word that is another
// option's value does. The earliest match on the command line wins. The entries of wanted must be
// valid indexes into rules.
int first_asked(int argc, char** argv, const std::vector<OptionRule>& rules, const std::vector<int>& wanted) {
  for (int i = 1; i < argc && argv[i]; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    for (int w : wanted) {
      const OptionRule& s = rules[static_cast<size_t>(w)];
      bool by_letter = s.letter && argv[i][0] == '-' && argv[i][1] == s.letter && argv[i][2] == 0;
      if (by_letter || std::strcmp(argv[i], s.name) == 0) return w;
    }
  }
  return -1;
}

}  // namespace hosted
