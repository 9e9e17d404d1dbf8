// Putting written data on the disk without holding up the program: a
// helper thread calls fdatasync on copies of the descriptors it is handed,
// so that the program's own descriptors may be closed at any time. The
// thread takes no signals; they stay with the program's thread.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/output_files.h"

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
