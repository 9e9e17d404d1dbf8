// Reading the unattended monitor's capture sets back.
#include "tests/support/capture_sets_on_disk.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/scratch_dir.h"

namespace testing_support {

namespace {

// The length is checked before any character is read. A count of 0 succeeds, so callers that need
// at least one digit must test for that themselves.
bool digits(const std::string& s, size_t from, size_t count) {
  if (from + count > s.size()) return false;
  for (size_t i = from; i < from + count; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "COMn-" or "ALL-", then 20261224T130000Z, then "-N" or nothing, then
// ".TXT", ".MRG" or ".TIM": the time and N (1 without one).
bool set_file_name(const std::string& file, std::string& time, int& n) {
  // at becomes the length of the prefix, 4 for "ALL-" and 5 for "COM1-", and every later position
  // is counted from it.
  size_t at = 0;
  if (file.rfind("ALL-", 0) == 0) at = 4;
  else if (file.size() > 5 && file.rfind("COM", 0) == 0 && file[3] >= '1' && file[3] <= '4' && file[4] == '-') at = 5;
  else return false;
  // The order of these tests keeps the indexing in range: the size check comes before the
  // characters at at + 8 and at + 15 are looked at.
  if (!digits(file, at, 8) || file.size() < at + 16 || file[at + 8] != 'T' || !digits(file, at + 9, 6) ||
      file[at + 15] != 'Z')
    return false;
  time = file.substr(at, 16);
  size_t dot = file.rfind('.');
  if (dot == std::string::npos || dot < at + 16) return false;
  std::string ext = file.substr(dot);
  if (ext != ".TXT" && ext != ".MRG" && ext != ".TIM") return false;
  n = 1;
  // A dot straight after the 16 characters of the time means there is no number, so n stays 1.
  if (dot == at + 16) return true;
  // A hyphen with nothing after it is refused here by dot == at + 17, because digits would accept
  // an empty run.
  if (file[at + 16] != '-' || dot == at + 17 || !digits(file, at + 17, dot - at - 17)) return false;
  n = std::stoi(file.substr(at + 17, dot - at - 17));
  return true;
}

}  // namespace

std::vector<std::string> capture_set_stamps(const std::string& dir, std::vector<std::string>* strays) {
  namespace fs = std::filesystem;
  // Ordered by the time, then by the number after it.
  std::map<std::pair<std::string, int>, std::string> stamps;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::string file = e.path().filename().string();
    std::string time;
    int n = 1;
    // Every other entry of the directory counts as a stray, subdirectories included.
    if (!set_file_name(file, time, n)) {
      if (strays) strays->push_back(file);
      continue;
    }
    // The files of one set share a key and collapse into one stamp. The number is compared as an
    // int, so "-10" sorts after "-2", which comparing the stamps as text would reverse.
    stamps[{time, n}] = n == 1 ? time : time + "-" + std::to_string(n);
  }
  std::vector<std::string> out;
  for (auto& [key, stamp] : stamps) out.push_back(stamp);
  return out;
}

// Files that are missing are not an error: the flags stay false and the contents empty, so a
// caller can tell an absent file from an empty one. An unknown stamp gives a set with nothing but
// its stamp filled in.
CaptureSetFiles read_capture_set(const std::string& dir, const std::string& stamp) {
  namespace fs = std::filesystem;
  CaptureSetFiles set;
  set.stamp = stamp;
  // k runs over COM1 to COM4 as 0 to 3, and 4 stands for the merged ALL files, which alone have
  // tags.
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
