// socat joining two pseudo-terminals published as dev and far in a
// directory: a stand-in for a serial device (dev, which the program opens)
// and the far end of its cable (far, which the test drives).
#pragma once
#include <sys/types.h>

#include <string>

namespace testing_support {

class SocatPair {
 public:
  explicit SocatPair(const std::string& dir) : dev_(dir + "/dev"), far_(dir + "/far") { start(); }
  ~SocatPair() { stop(); }
  SocatPair(const SocatPair&) = delete;
  SocatPair& operator=(const SocatPair&) = delete;
  // Starts socat and waits (up to 3 s) for both links.
  void start();
  void stop();
  const std::string& dev() const { return dev_; }
  const std::string& far() const { return far_; }

 private:
  std::string dev_, far_;
  pid_t pid_ = 0;
};

}  // namespace testing_support
