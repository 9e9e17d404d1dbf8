// The capture sets an unattended monitor left in its log directory, read
// back in the order they were begun, for checks against what was sent.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct CaptureSetFiles {
  std::string stamp;                 // "20261224T130000Z" or with "-2", ...
  std::vector<uint8_t> port[4];      // COMn-STAMP.TXT (empty when absent)
  bool has_port[4] = {};
  std::vector<uint8_t> merged, tags;  // ALL-STAMP.TXT and .MRG
  bool has_merged = false, has_tags = false;
  std::string time_files[5];         // COMn-STAMP.TIM and ALL-STAMP.TIM ("" when absent)
};

// The stamps of the sets in dir, oldest first. Files whose names do not
// follow the pattern are listed in strays.
std::vector<std::string> capture_set_stamps(const std::string& dir, std::vector<std::string>* strays = nullptr);
// The files of one set.
CaptureSetFiles read_capture_set(const std::string& dir, const std::string& stamp);
// Every set in dir, oldest first.
std::vector<CaptureSetFiles> read_capture_sets(const std::string& dir, std::vector<std::string>* strays = nullptr);

}  // namespace testing_support
