// Reading the unattended monitor's capture sets back.
#include "tests/support/capture_sets_on_disk.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "tests/support/scratch_dir.h"

namespace testing_support {

std::vector<CaptureSetFiles> read_capture_sets(const std::string& dir, std::vector<std::string>* strays) {
  namespace fs = std::filesystem;
  static const std::regex name(R"(^(COM[1-4]|ALL)-(\d{8}T\d{6}Z)(-(\d+))?\.(TXT|MRG|TIM)$)");
  // Ordered by the time, then by the number after it.
  std::map<std::pair<std::string, int>, CaptureSetFiles> sets;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::string file = e.path().filename().string();
    std::smatch m;
    if (!std::regex_match(file, m, name)) {
      if (strays) strays->push_back(file);
      continue;
    }
    int n = m[4].matched ? std::stoi(m[4].str()) : 1;
    CaptureSetFiles& set = sets[{m[2].str(), n}];
    set.stamp = m[2].str() + (m[3].matched ? m[3].str() : "");
    std::string who = m[1].str(), ext = m[5].str();
    int k = who == "ALL" ? 4 : who[3] - '1';
    if (ext == "TIM") {
      std::ifstream in(e.path());
      std::ostringstream text;
      text << in.rdbuf();
      set.time_files[k] = text.str();
    } else if (k == 4 && ext == "TXT") {
      set.merged = read_bytes(e.path().string());
      set.has_merged = true;
    } else if (k == 4 && ext == "MRG") {
      set.tags = read_bytes(e.path().string());
      set.has_tags = true;
    } else if (ext == "TXT") {
      set.port[k] = read_bytes(e.path().string());
      set.has_port[k] = true;
    } else if (strays) {
      strays->push_back(file);
    }
  }
  std::vector<CaptureSetFiles> out;
  for (auto& [key, set] : sets) out.push_back(std::move(set));
  return out;
}

}  // namespace testing_support
