// Output files on Linux: open(2) with O_NOFOLLOW and O_NONBLOCK, then fstat
// to accept regular files only, before anything is emptied.
//
// Written data is put on the disk without holding up the program: a
// helper thread calls fdatasync on copies of the descriptors it is handed,
// so that the program's own descriptors may be closed at any time. The
// thread takes no signals; they stay with the program's thread.
#include "platform/output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

FileProblem problem_of_errno(int err) {
  switch (err) {
    case EEXIST: return FILE_EXISTS;
    case ELOOP: return FILE_IS_LINK;
    case ENXIO: return FILE_IS_FIFO;  // a FIFO opened for writing with no reader
    case EISDIR: return FILE_IS_DIRECTORY;
    case ENOENT:
    case ENOTDIR: return FILE_NO_DIRECTORY;
    case EACCES:
    case EPERM: return FILE_NO_PERMISSION;
    case ENOSPC: return FILE_DISK_FULL;
    case EDQUOT: return FILE_QUOTA;
    case EFBIG: return FILE_TOO_LARGE;
    case EROFS: return FILE_READ_ONLY;
    case EIO:
    case ENODEV:
    case ESTALE: return FILE_IO_ERROR;
    case ENAMETOOLONG: return FILE_BAD_NAME;
    default: return FILE_OTHER;
  }
}

FileProblem problem_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FILE_EXISTS;
  if (S_ISLNK(mode)) return FILE_IS_LINK;
  if (S_ISDIR(mode)) return FILE_IS_DIRECTORY;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FILE_IS_DEVICE;
  return FILE_IS_FIFO;  // FIFOs and sockets
}

}  // namespace

FileProblem file_check(const char* path) {
  if (path == nullptr || path[0] == '\0') return FILE_BAD_NAME;
  struct stat st;
  if (::lstat(path, &st) != 0) return errno == ENOENT ? FILE_OK : problem_of_errno(errno);
  return problem_of_mode(st.st_mode);
}

int file_create(const char* path, bool replace, FileProblem* problem) {
  *problem = FILE_OK;
  if (path == nullptr || path[0] == '\0') {
    *problem = FILE_BAD_NAME;
    return -1;
  }
  // Never O_TRUNC here: what the name turns out to be is checked first, so
  // a device or FIFO is never touched and a file is emptied only on purpose.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_APPEND;
  if (!replace) flags |= O_EXCL;
  int fd;
  do fd = ::open(path, flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    struct stat st;
    // Name what is there when the open itself does not say it plainly.
    if (err != EEXIST && ::lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) *problem = problem_of_mode(st.st_mode);
    else *problem = problem_of_errno(err);
    errno = err;  // the open's own reason, for callers that show the system's text
    return -1;
  }
  struct stat st;
  bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    *problem = known ? problem_of_mode(st.st_mode) : FILE_OTHER;
    ::close(fd);
    return -1;
  }
  if (replace && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    *problem = problem_of_errno(errno);
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

size_t file_write(int handle, const void* data, size_t n, FileProblem* problem) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(handle, p + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    *problem = w < 0 ? problem_of_errno(errno) : FILE_OTHER;
    break;
  }
  return done;
}

bool file_cut(int handle, uint64_t length) {
  int r;
  do r = ::ftruncate(handle, static_cast<off_t>(length));
  while (r != 0 && errno == EINTR);
  return r == 0;
}

int64_t file_length(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool file_identity(int handle, FileIdentity* id) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return false;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->node = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool file_identity_of(const char* path, FileIdentity* id) {
  struct stat st;
  if (::lstat(path, &st) != 0) return false;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->node = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool file_close(int handle) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux; it is not retried.
  return ::close(handle) == 0 || errno == EINTR;
}

// ---- putting data on the disk ----

namespace {

// A disk that falls far behind does not collect descriptors without end:
// a request past this many waiting is dropped (a later one follows).
constexpr size_t MOST_WAITING = 64;

struct SyncQueue {
  std::mutex lock;
  std::condition_variable wake;
  std::vector<int> waiting;
  bool started = false;
};

SyncQueue& queue() {
  static SyncQueue* q = new SyncQueue;  // never destroyed: the thread may outlive main
  return *q;
}

void sync_worker() {
  SyncQueue& q = queue();
  std::vector<int> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(q.lock);
      q.wake.wait(hold, [&] { return !q.waiting.empty(); });
      batch.swap(q.waiting);
    }
    for (int fd : batch) {
      ::fdatasync(fd);
      ::close(fd);
    }
    batch.clear();
  }
}

void start_worker() {
  sigset_t all, was;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &was);
  std::thread(sync_worker).detach();
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

}  // namespace

void file_sync_soon(int handle) {
  SyncQueue& q = queue();
  std::lock_guard<std::mutex> hold(q.lock);
  if (q.waiting.size() >= MOST_WAITING) return;
  int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  if (!q.started) {
    start_worker();
    q.started = true;
  }
  q.waiting.push_back(copy);
  q.wake.notify_one();
}
