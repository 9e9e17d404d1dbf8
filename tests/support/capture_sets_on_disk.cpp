// Reading the unattended monitor's capture sets back.
#include "tests/support/capture_sets_on_disk.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "tests/support/scratch_dir.h"

namespace testing_support {

std::vector<std::string> capture_set_stamps(const std::string& dir, std::vector<std::string>* strays) {
  namespace fs = std::filesystem;
  static const std::regex name(R"(^(COM[1-4]|ALL)-(\d{8}T\d{6}Z)(-(\d+))?\.(TXT|MRG|TIM)$)");
  // Ordered by the time, then by the number after it.
  std::map<std::pair<std::string, int>, std::string> stamps;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::string file = e.path().filename().string();
    std::smatch m;
    if (!std::regex_match(file, m, name)) {
      if (strays) strays->push_back(file);
      continue;
    }
    int n = m[4].matched ? std::stoi(m[4].str()) : 1;
    stamps[{m[2].str(), n}] = m[2].str() + (m[3].matched ? m[3].str() : "");
  }
  std::vector<std::string> out;
  for (auto& [key, stamp] : stamps) out.push_back(stamp);
  return out;
}

CaptureSetFiles read_capture_set(const std::string& dir, const std::string& stamp) {
  namespace fs = std::filesystem;
  CaptureSetFiles set;
  set.stamp = stamp;
  for (int k = 0; k < 5; ++k) {
    std::string base = dir + "/" + (k == 4 ? std::string("ALL") : "COM" + std::to_string(k + 1)) + "-" + stamp;
    if (fs::exists(base + ".TIM")) {
      std::ifstream in(base + ".TIM");
      std::ostringstream text;
      text << in.rdbuf();
      set.time_files[k] = text.str();
    }
    bool has = fs::exists(base + ".TXT");
    if (k < 4) {
      set.has_port[k] = has;
      if (has) set.port[k] = read_bytes(base + ".TXT");
      continue;
    }
    set.has_merged = has;
    if (has) set.merged = read_bytes(base + ".TXT");
    set.has_tags = fs::exists(base + ".MRG");
    if (set.has_tags) set.tags = read_bytes(base + ".MRG");
  }
  return set;
}

std::vector<CaptureSetFiles> read_capture_sets(const std::string& dir, std::vector<std::string>* strays) {
  std::vector<CaptureSetFiles> out;
  for (const std::string& stamp : capture_set_stamps(dir, strays)) out.push_back(read_capture_set(dir, stamp));
  return out;
}

}  // namespace testing_support
