// Fuzzes the command-line reader shared by the programs with arbitrary
// words (the input split at NUL bytes): it must never crash, every item it
// gives names an option of the table or is one of the words, and the
// monitor's and the viewer's command lines built on it either run or end
// with status 0 or 2.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "service/command_line.h"
#include "service/option_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"prog"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());

  const std::vector<hosted::OptionRule> rules = {{"--baud", 'b', true}, {"--help", 'h', false}, {"--x", 0, true}};
  for (hosted::Unknown unknown : {hosted::Unknown::refused, hosted::Unknown::operand}) {
    std::vector<hosted::ArgItem> items;
    std::string error;
    bool ok = hosted::read_arguments(argc, argv.data(), rules, unknown, items, error);
    if (!ok && error.empty()) std::abort();
    for (const hosted::ArgItem& item : items) {
      if (item.rule != hosted::OPERAND && (item.rule < 0 || static_cast<size_t>(item.rule) >= rules.size()))
        std::abort();
      if (item.rule != hosted::OPERAND) continue;
      bool found = false;
      for (size_t i = 1; i < words.size() && !found; ++i) found = words[i] == item.value;
      if (!found) std::abort();
    }
  }
  static std::FILE* sink = std::fopen("/dev/null", "w");
  for (hosted::MachineKind kind : {hosted::MachineKind::monitor, hosted::MachineKind::viewer}) {
    hosted::ParseResult r = hosted::parse_command_line(argc, argv.data(), kind, sink, sink);
    if (r.run ? r.status != 0 : (r.status != 0 && r.status != 2)) std::abort();
    const hosted::CommandLine& cl = hosted::command_line();
    if (r.run && kind == hosted::MachineKind::monitor && cl.wirings.size() + 2 * cl.taps.size() > 4) std::abort();
  }
  return 0;
}
