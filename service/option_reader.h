// The one reading of a command line that every program of the package
// shares: options by their long name ("--baud 115200", "--baud=115200") or
// their letter ("-b 115200", "-b115200"), "--" ending the options, "-"
// and every other word an operand. What the options and operands mean is
// left to each program. Needs nothing beyond the standard library, so the
// companion tools build it as it is.
#pragma once
#include <string>
#include <vector>

namespace hosted {

struct OptionRule {
  const char* name;    // "--baud"
  char letter;         // 'b', or 0 for none
  bool takes_value;
};

// One word or pair of words read: rule is the index of its OptionRule, or
// OPERAND for a word that is no option (value then holds the word).
constexpr int OPERAND = -1;
struct ArgItem {
  int rule;
  std::string value;
};

// What to make of a word that looks like an option but is none of rules:
// an error, or an operand (a program whose operands are file names that may
// start with '-').
enum class Unknown { refused, operand };

// Reads argv[1] onwards. False with error ("unknown option '--x'", "option
// --baud needs a value", "option --headless takes no value") at the first
// word that cannot be read; items then holds what was read before it.
bool read_arguments(int argc, char** argv, const std::vector<OptionRule>& rules, Unknown unknown,
                    std::vector<ArgItem>& items, std::string& error);

// Index in rules of the first of names asked for before "--" (help and
// version end a program whatever else its command line holds), or -1.
int first_asked(int argc, char** argv, const std::vector<OptionRule>& rules, const std::vector<int>& wanted);

}  // namespace hosted
