// Advisory flock and UUCP lock files for serial devices, and the words for a
// device that another program holds.
#include "lines/device_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace hosted {

namespace {

std::string& lock_directory() {
  static std::string dir = "/var/lock";
  return dir;
}

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

bool process_alive(long pid) {
  return pid > 0 && pid <= INT_MAX && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

std::string process_name(long pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(f, name);
  return name;
}

// The PID in a UUCP lock file: ten ASCII digits and a newline as a rule, a
// binary int in the oldest form; 0 when the file holds neither.
long lock_file_pid(const std::string& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char buf[64];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = 0;
  // Four bytes that are not all digits and spaces are the binary form, even
  // when the first of them happens to be a digit (process 50 is "2\0\0\0").
  bool text = n != sizeof(int) || std::all_of(buf, buf + n, [](char c) { return c == ' ' || (c >= '0' && c <= '9'); });
  char* end = nullptr;
  long pid = text ? std::strtol(buf, &end, 10) : 0;
  if (text && end != buf && pid > 0) return pid;
  if (n == sizeof(int)) {
    int binary;
    std::memcpy(&binary, buf, sizeof binary);
    return binary > 0 ? binary : 0;
  }
  return 0;
}

// The process holding a flock on the file behind fd, from the kernel's table.
long flock_holder(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  char key[64];
  std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                (unsigned long long)st.st_ino);
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string id, kind, mode, access, pid, where;
    in >> id >> kind;
    if (kind == "->") continue;  // a waiter, not the holder
    in >> mode >> access >> pid >> where;
    if (kind == "FLOCK" && where == key) return std::atol(pid.c_str());
  }
  return 0;
}

// A process other than this one with the device open, looked for among the
// descriptors we may read.
long open_holder(const std::string& device) {
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  long found = 0;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end || pid <= 0 || pid == getpid()) continue;
    std::string fd_dir = std::string("/proc/") + e->d_name + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (!fds) continue;
    while (dirent* f = readdir(fds)) {
      char target[PATH_MAX];
      ssize_t n = readlink((fd_dir + "/" + f->d_name).c_str(), target, sizeof target - 1);
      if (n > 0 && device == std::string(target, size_t(n))) found = pid;
    }
    closedir(fds);
    if (found) break;
  }
  closedir(proc);
  return found;
}

bool is_usb_adapter(const std::string& path) {
  if (path.find("/serial/by-id/usb-") != std::string::npos) return true;
  std::string real = real_path(path);
  std::string base = real.substr(real.rfind('/') + 1);
  if (base.rfind("ttyUSB", 0) == 0 || base.rfind("ttyACM", 0) == 0) return true;
  return real_path("/sys/class/tty/" + base + "/device").find("/usb") != std::string::npos;
}

}  // namespace

void set_uucp_lock_directory(const std::string& dir) { lock_directory() = dir; }

std::string uucp_lock_name(const std::string& path) {
  std::string real = real_path(path);
  std::string name = real.rfind("/dev/", 0) == 0 ? real.substr(5) : real.substr(real.rfind('/') + 1);
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

std::string usb_adapter_hint(const std::string& path) {
  if (!is_usb_adapter(path)) return "";
  return "USB serial adapters are often taken by ModemManager (probing for modems) or brltty "
         "(claiming braille displays)";
}

long device_holder(const std::string& path, long pid) { return pid > 0 ? pid : open_holder(real_path(path)); }

std::string busy_report(const std::string& path, long pid) {
  pid = device_holder(path, pid);
  std::string r = "busy";
  if (pid > 0) {
    r += ", held by process " + std::to_string(pid);
    std::string name = process_name(pid);
    if (!name.empty()) r += " (" + name + ")";
  } else {
    r += ", held by another program";
  }
  std::string hint = usb_adapter_hint(path);
  return hint.empty() ? r : r + "; " + hint;
}

std::string busy_words(long pid) {
  if (pid <= 0) return "held by another program";
  std::string name = process_name(pid);
  return name.empty() ? "held by process " + std::to_string(pid) : "held by " + name + " (" + std::to_string(pid) + ")";
}

bool DeviceLock::acquire(const std::string& path, int fd, std::string& why, std::string* words) {
  release();
  // The texts for a holder, found once.
  auto held = [&](long pid) {
    pid = device_holder(path, pid);
    why = busy_report(path, pid);
    if (words) *words = busy_words(pid);
    return false;
  };
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return held(flock_holder(fd));
  }

  std::string file = lock_directory() + "/" + uucp_lock_name(path);
  for (int tries = 0; tries < 2; ++tries) {
    long pid = lock_file_pid(file);
    if (pid > 0 && pid != getpid() && process_alive(pid)) {
      return held(pid);
    }
    struct stat st;
    bool exists = stat(file.c_str(), &st) == 0;
    // A file without a PID may be one that its program is still writing.
    if (exists && pid <= 0 && time(nullptr) - st.st_mtime < 2) {
      return held(0);
    }
    // A lock file of a process that has gone is stale; one of our own is
    // left from an earlier open of this device by this process.
    if (exists) unlink(file.c_str());

    int lf = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (lf < 0) {
      if (errno == EEXIST) continue;  // another program was quicker: look again
      return true;  // no writable lock directory: the flock alone guards the device
    }
    char text[16];
    int n = std::snprintf(text, sizeof text, "%10ld\n", long(getpid()));
    bool written = write(lf, text, size_t(n)) == n;
    close(lf);
    if (written) uucp_file_ = file;
    else unlink(file.c_str());
    return true;
  }
  return true;
}

void DeviceLock::release() {
  if (uucp_file_.empty()) return;
  // Only a file that is still ours: another program may have replaced a
  // lock it judged stale.
  if (lock_file_pid(uucp_file_) == getpid()) unlink(uucp_file_.c_str());
  uucp_file_.clear();
}

}  // namespace hosted
