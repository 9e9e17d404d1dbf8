// Exclusive use of a serial device: flock between two openings, UUCP lock
// files live and stale, and the names the lock files get.
#include "lines/device_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include "tests/support/scratch_dir.h"

namespace {

using hosted::DeviceLock;

std::string read_text(const std::string& file) {
  std::ifstream f(file);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void write_text(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

// A pseudo-terminal whose slave stands in for a device, and a private lock
// directory.
class DeviceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    device_ = name;
    dir_ = scratch_.path();
    hosted::set_uucp_lock_directory(dir_);
    lock_file_ = dir_ + "/" + hosted::uucp_lock_name(device_);
  }
  void TearDown() override {
    hosted::set_uucp_lock_directory("/var/lock");
    close(master_);
    close(slave_);
  }
  int open_device() { return open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }

  // A PID that belonged to a process which has ended.
  // A process number no process has now. A child that has been reaped is
  // the usual one, but where numbers are handed out again quickly (a small
  // pid range, a busy machine) it may already belong to someone else, so the
  // number is checked before it is used.
  static long dead_pid() {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      pid_t child = fork();
      if (child == 0) _exit(0);
      waitpid(child, nullptr, 0);
      if (kill(child, 0) != 0 && errno == ESRCH) return child;
    }
    ADD_FAILURE() << "every reaped child's number was taken again at once";
    return 0;
  }

  int master_ = -1, slave_ = -1;
  testing_support::ScratchDir scratch_;
  std::string device_, dir_, lock_file_;
};

TEST_F(DeviceLockTest, SecondOpeningIsBusyAndNamesTheHolder) {
  int a = open_device(), b = open_device();
  DeviceLock first, second;
  std::string why;
  EXPECT_TRUE(first.acquire(device_, a, why)) << why;
  EXPECT_EQ(read_text(lock_file_), std::string(10 - std::to_string(getpid()).size(), ' ') +
                                       std::to_string(getpid()) + "\n");

  EXPECT_FALSE(second.acquire(device_, b, why));
  EXPECT_NE(why.find("busy, held by process " + std::to_string(getpid()) + " ("), std::string::npos) << why;

  // Once the first lets go, the device is free again and the lock file gone.
  first.release();
  close(a);
  EXPECT_NE(access(lock_file_.c_str(), F_OK), 0);
  EXPECT_TRUE(second.acquire(device_, b, why)) << why;
  close(b);
}

TEST_F(DeviceLockTest, LiveUucpLockOfAnotherProcessIsRespected) {
  pid_t holder = fork();
  if (holder == 0) {
    pause();
    _exit(0);
  }
  write_text(lock_file_, "     " + std::to_string(holder) + "\n");
  int fd = open_device();
  DeviceLock lock;
  std::string why;
  EXPECT_FALSE(lock.acquire(device_, fd, why));
  EXPECT_NE(why.find("held by process " + std::to_string(holder)), std::string::npos) << why;
  EXPECT_EQ(read_text(lock_file_), "     " + std::to_string(holder) + "\n");
  close(fd);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

TEST_F(DeviceLockTest, StaleUucpLocksAreReplaced) {
  auto binary = [](int pid) {
    std::string b(sizeof pid, '\0');
    std::memcpy(b.data(), &pid, sizeof pid);
    return b;
  };
  // Above the largest process number the kernel hands out, so surely stale;
  // their first bytes are digits ("2", "51"), which must not be read as text.
  constexpr int PAST_ANY_PID = 0x400000;
  const std::string stale_locks[] = {"  " + std::to_string(dead_pid()) + "\n", binary(int(dead_pid())),
                                     binary(PAST_ANY_PID + '2'), binary(PAST_ANY_PID + 0x3135)};
  for (const std::string& stale : stale_locks) {
    write_text(lock_file_, stale);
    int fd = open_device();
    DeviceLock lock;
    std::string why;
    EXPECT_TRUE(lock.acquire(device_, fd, why)) << why;
    EXPECT_EQ(std::atol(read_text(lock_file_).c_str()), getpid());
    lock.release();
    EXPECT_NE(access(lock_file_.c_str(), F_OK), 0);
    close(fd);
  }
}

TEST_F(DeviceLockTest, ReleaseLeavesALockFileThatIsNoLongerOurs) {
  int fd = open_device();
  DeviceLock lock;
  std::string why;
  ASSERT_TRUE(lock.acquire(device_, fd, why));
  write_text(lock_file_, "         1\n");
  lock.release();
  EXPECT_EQ(read_text(lock_file_), "         1\n");
  close(fd);
}

TEST_F(DeviceLockTest, WithoutAWritableLockDirectoryTheFlockStillGuards) {
  hosted::set_uucp_lock_directory(dir_ + "/missing");
  int a = open_device(), b = open_device();
  DeviceLock first, second;
  std::string why;
  EXPECT_TRUE(first.acquire(device_, a, why));
  EXPECT_FALSE(second.acquire(device_, b, why));
  close(a);
  close(b);
}

TEST(DeviceLockNames, LockFileNamesAndUsbHints) {
  EXPECT_EQ(hosted::uucp_lock_name("/dev/ttyUSB0"), "LCK..ttyUSB0");
  EXPECT_EQ(hosted::uucp_lock_name("/dev/pts/7"), "LCK..pts_7");

  // A link is named after the device it leads to.
  int master, slave;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  testing_support::ScratchDir dir;
  std::string link = dir.file("lockname-link");
  ASSERT_EQ(symlink(name, link.c_str()), 0);
  std::string pts(name);
  EXPECT_EQ(hosted::uucp_lock_name(link), "LCK..pts_" + pts.substr(pts.rfind('/') + 1));
  unlink(link.c_str());
  close(master);
  close(slave);

  // A vanished adapter is still known by its name.
  EXPECT_NE(hosted::usb_adapter_hint("/dev/serial/by-id/usb-Maker_Adapter_A1-if00-port0").find("ModemManager"),
            std::string::npos);
  EXPECT_NE(hosted::usb_adapter_hint("/dev/ttyACM9").find("brltty"), std::string::npos);
  EXPECT_EQ(hosted::usb_adapter_hint("/dev/ttyS0"), "");
  EXPECT_EQ(hosted::usb_adapter_hint(name), "");
  EXPECT_NE(hosted::busy_report("/dev/ttyUSB7", 0).find("busy, held by another program; USB"), std::string::npos);
}

}  // namespace
