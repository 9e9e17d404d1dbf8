// The failure record's text for the report at exit.
#include "lines/line_failures.h"

namespace hosted {

// Turns the failure record into report text: a first failure counts only if the line never came
// up, losses follow with their count, and "; " goes only between non-empty parts.
void add_report_part(std::string& report, const std::string& part) {
  if (part.empty()) return;
  report += (report.empty() ? "" : "; ") + part;
}

std::string LineFailures::text(const char* never_up, const char* lost_words) const {
  std::string r;
  if (!up_once_ && !first_.empty()) r = never_up + first_;
  if (losses_ > 0)
    add_report_part(r, std::string(lost_words) + " " + std::to_string(losses_) + (losses_ == 1 ? " time" : " times") +
                           " (last: " + last_loss_ + ")");
  return r;
}

}  // namespace hosted
