// The ports published as Unix stream sockets. Every client of DIR/COMn gets
// what port n-1 receives from the moment it connects, and what it writes is
// offered to the monitor to send on the port, as a typed key is. Clients of
// DIR/events get every byte of every port and the line state changes as
// JSON lines. Output is queued per client and written in batches on the
// busy grid; a client whose queue passes the limit is disconnected, so a
// reader that stops never holds up the monitor or the other readers.
#include "service/port_sockets.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "pc/machine.h"
#include "lines/fd_backend.h"
#include "pc/uart_board.h"
#include "pc/wall_clock.h"
#include "service/event_lines.h"
#include "service/line_json.h"
#include "platform/unattended.h"

namespace hosted {
namespace {

constexpr int PORTS = 4;
constexpr int EVENTS = PORTS;           // the index of the events socket
constexpr size_t INPUT_AHEAD = 4096;    // client bytes held ahead of the port
constexpr uint64_t FLUSH_AFTER_US = 2000;

struct Client {
  int fd = -1;
  std::string out;   // queued output; out[sent..] is still to be written
  size_t sent = 0;
  bool blocked = false;  // the last write was refused: wait for POLLOUT
  size_t pending() const { return out.size() - sent; }
};

struct Published {
  std::string name;  // "COM1" ... "events"
  std::string path;
  ino_t inode = 0;
  int listen_fd = -1;
  std::vector<Client> clients;
  // Bytes the port took since they were last handed to the clients: one
  // append a byte, however many clients listen, and one copy per client
  // per round.
  std::string batch;
  // While the process has no descriptor left for another client, the
  // listener waits until then (NEVER: it accepts).
  uint64_t accept_again_us = NEVER;
};

// A listener that could not accept (no descriptor left) tries again after this.
constexpr uint64_t ACCEPT_AGAIN_US = 100'000;

class PortSockets : public Participant {
 public:
  bool open(const std::string& dir, int port_count, std::string& error);
  void close_all();

  // Kept out of line: share_received, asked for every byte, then costs a
  // compare while no sockets are published.
  [[gnu::noinline]] void received(int port, int b, uint64_t arrival_us);
  int input(int port) const { return input_[port].empty() ? -1 : input_[port].front(); }
  void input_taken(int port) {
    if (!input_[port].empty()) input_[port].pop_front();
  }
  void line_event(int port, const char* state, const std::string& text);
  void event_note(const std::string& line);
  void port_address(int port, uint16_t addr) { addr_[port] = addr; }
  const SocketCounters& counters() const { return counters_; }

  void add_fds(std::vector<pollfd>& fds) override;
  void service(const pollfd* fds, size_t n, uint64_t now_us) override;
  uint64_t next_due_us() const override;

 private:
  bool publish(Published& p, std::string& error);
  void accept_clients(int index);
  void read_client(int index, Client& c, bool gone);
  void write_client(Client& c);
  void hand_out_batches();
  void drop(Published& p, size_t k, const char* why);
  void mark_dirty();
  void emit_event_runs() {
    runs_.emit([this](const std::string& line) { queue_event(line); });
  }
  void queue_event(const std::string& line);

  mode_t socket_mode_ = 0600;
  Published published_[PORTS + 1];
  int shared_ports_ = 0;
  std::deque<uint8_t> input_[PORTS];
  uint16_t addr_[PORTS] = {};
  EventRuns runs_;
  bool dirty_ = false;
  uint64_t flush_due_ = NEVER;
  SocketCounters counters_;
  // Which entry of add_fds belongs to what: socket index, client index or
  // -1 for the listener.
  std::vector<std::pair<int, int>> fd_owner_;
};

bool socket_address(const std::string& path, sockaddr_un& addr, std::string& error) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    error = path + ": too long for a socket address (at most " + std::to_string(sizeof addr.sun_path - 1) + " bytes)";
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// DIR as the sockets need it: created 0700 when absent; a directory of this
// user (not a link to one), that others cannot write to.
bool prepare_dir(const std::string& dir, mode_t& socket_mode, std::string& error) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = dir + ": cannot be created: " + errno_text(errno);
    return false;
  }
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) {
    error = dir + ": " + errno_text(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = dir + ": not a directory (a link or a file is not used for sockets)";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = dir + ": belongs to another user";
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    error = dir + ": writable by " + ((st.st_mode & S_IWOTH) ? "others" : "its group") +
            ", so the sockets could be replaced; use a directory of your own";
    return false;
  }
  // A directory its owner opened to the group and closed to others is one
  // shared on purpose (a service's runtime directory): the group may connect.
  bool group_shared = (st.st_mode & S_IXGRP) && !(st.st_mode & S_IRWXO);
  socket_mode = group_shared ? 0660 : 0600;
  return true;
}

bool PortSockets::publish(Published& p, std::string& error) {
  sockaddr_un addr;
  if (!socket_address(p.path, addr, error)) return false;
  struct stat st;
  if (::lstat(p.path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = p.path + ": exists and is not a socket; it is left alone";
      return false;
    }
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    int why = errno;
    if (probe >= 0) ::close(probe);
    if (live) {
      error = p.path + ": another program is serving this socket";
      return false;
    }
    if (why != ECONNREFUSED && why != ENOENT) {
      error = p.path + ": cannot be checked: " + errno_text(why);
      return false;
    }
    ::unlink(p.path.c_str());  // a stale socket of an earlier run
  }
  p.listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (p.listen_fd < 0) {
    error = p.path + ": " + errno_text(errno);
    return false;
  }
  // The socket file is born with the mask's mode; none wider than the one
  // it is meant to have, even for a moment.
  mode_t old_mask = ::umask(0177);
  int bound = ::bind(p.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int why = errno;
  ::umask(old_mask);
  if (bound != 0 || ::chmod(p.path.c_str(), socket_mode_) != 0 || ::listen(p.listen_fd, 16) != 0) {
    if (bound != 0) error = p.path + ": cannot be bound: " + errno_text(why);
    else error = p.path + ": " + errno_text(errno);
    ::close(p.listen_fd);
    p.listen_fd = -1;
    return false;
  }
  if (::lstat(p.path.c_str(), &st) == 0) p.inode = st.st_ino;
  return true;
}

bool PortSockets::open(const std::string& dir, int port_count, std::string& error) {
  if (!prepare_dir(dir, socket_mode_, error)) return false;
  shared_ports_ = port_count < 0 ? 0 : port_count > PORTS ? PORTS : port_count;
  for (int k = 0; k <= PORTS; ++k) {
    Published& p = published_[k];
    p.name = k == EVENTS ? "events" : "COM" + std::to_string(k + 1);
    p.path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + p.name;
  }
  for (int k = 0; k <= PORTS; ++k) {
    if (k != EVENTS && k >= shared_ports_) continue;
    if (!publish(published_[k], error)) {
      close_all();
      return false;
    }
  }
  return true;
}

void PortSockets::close_all() {
  for (Published& p : published_) {
    for (Client& c : p.clients) ::close(c.fd);
    p.clients.clear();
    if (p.listen_fd >= 0) {
      ::close(p.listen_fd);
      p.listen_fd = -1;
      struct stat st;
      // Only the socket this run made: a program that took the name over
      // since keeps it.
      if (::lstat(p.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == p.inode) ::unlink(p.path.c_str());
    }
  }
  for (auto& q : input_) q.clear();
  dirty_ = false;
}

void PortSockets::mark_dirty() {
  if (dirty_) return;
  dirty_ = true;
  flush_due_ = io_time_us() + FLUSH_AFTER_US;
  request_service_at(flush_due_);
}

void PortSockets::received(int port, int b, uint64_t arrival_us) {
  Published& p = published_[port];
  // Asked for every byte of every port: with nobody connected to hear it
  // (the usual case) nothing is queued and nothing is due.
  if (p.clients.empty() && published_[EVENTS].clients.empty()) return;
  if (!p.clients.empty()) p.batch += static_cast<char>(b);
  if (!published_[EVENTS].clients.empty()) runs_.add(port, b, addr_[port], arrival_us);
  mark_dirty();
}

void PortSockets::queue_event(const std::string& line) {
  for (Client& c : published_[EVENTS].clients) c.out += line;
}

void PortSockets::line_event(int port, const char* state, const std::string& text) {
  if (published_[EVENTS].clients.empty()) return;
  emit_event_runs();  // bytes that came before the change go first
  queue_event(line_state_json(port, wall_clock_us(), line_report_fields(addr_[port]), state, text) + "\n");
  mark_dirty();
}

void PortSockets::event_note(const std::string& line) {
  if (published_[EVENTS].clients.empty()) return;
  emit_event_runs();
  queue_event(line);
  mark_dirty();
}

void PortSockets::add_fds(std::vector<pollfd>& fds) {
  fd_owner_.clear();
  for (int k = 0; k <= PORTS; ++k) {
    Published& p = published_[k];
    if (p.listen_fd < 0) continue;
    fds.push_back(pollfd{p.accept_again_us == NEVER ? p.listen_fd : -1, POLLIN, 0});
    fd_owner_.emplace_back(k, -1);
    for (size_t j = 0; j < p.clients.size(); ++j) {
      Client& c = p.clients[j];
      // Input is read while the port's share of it has room; the events
      // socket's input is only watched for the end.
      short events = 0;
      if (k == EVENTS || input_[k].size() < INPUT_AHEAD) events |= POLLIN;
      if (c.blocked) events |= POLLOUT;
      fds.push_back(pollfd{c.fd, events, 0});
      fd_owner_.emplace_back(k, static_cast<int>(j));
    }
  }
}

void PortSockets::accept_clients(int index) {
  Published& p = published_[index];
  for (;;) {
    int fd = ::accept4(p.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      p.clients.push_back(Client{fd, {}, 0, false});
      continue;
    }
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // The listener stays readable while the client waits: rather than
      // spin on it, it is left out of the wait for a while, and told once.
      p.accept_again_us = io_time_us() + ACCEPT_AGAIN_US;
      request_service_at(p.accept_again_us);
      if (!counters_.clients_refused++) {
        std::string line = "socket " + p.path + ": no more clients can be taken: " + errno_text(errno);
        log_line(line.c_str());
      }
    }
    return;
  }
}

uint64_t PortSockets::next_due_us() const {
  uint64_t due = dirty_ ? flush_due_ : NEVER;
  for (const Published& p : published_) due = std::min(due, p.accept_again_us);
  return due;
}

// What each port took since the last round, to every client of the port.
void PortSockets::hand_out_batches() {
  for (int k = 0; k < PORTS; ++k) {
    Published& p = published_[k];
    if (p.batch.empty()) continue;
    for (Client& c : p.clients) c.out += p.batch;
    p.batch.clear();
  }
}

void PortSockets::drop(Published& p, size_t k, const char* why) {
  ::close(p.clients[k].fd);
  p.clients.erase(p.clients.begin() + static_cast<long>(k));
  if (why) {
    ++counters_.clients_dropped;
    std::string line = "socket " + p.path + ": a client was disconnected: " + why;
    log_line(line.c_str());
  }
}

// A client that went (a hang-up) is read to its end whatever the port's
// share holds: what it sent still goes to the line, at the line's pace, and
// its descriptor, whose hang-up every wait would report, is closed now. The
// kernel's buffer bounds what that adds.
void PortSockets::read_client(int index, Client& c, bool gone) {
  uint8_t buf[INPUT_AHEAD];
  for (;;) {
    size_t held = index == EVENTS ? 0 : input_[index].size();
    size_t room = index == EVENTS || gone ? sizeof buf : held < INPUT_AHEAD ? INPUT_AHEAD - held : 0;
    if (room == 0) return;
    ssize_t n = ::recv(c.fd, buf, room < sizeof buf ? room : sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      ::close(c.fd);  // the client went; dropped by the service
      c.fd = -1;
      return;
    }
    if (n < 0) return;
    if (index != EVENTS) input_[index].insert(input_[index].end(), buf, buf + n);
  }
}

void PortSockets::write_client(Client& c) {
  while (c.pending() > 0) {
    ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.pending(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      c.sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      c.blocked = true;
      break;
    }
    if (n < 0 && errno == EINTR) continue;
    ::close(c.fd);
    c.fd = -1;
    return;
  }
  if (c.pending() == 0) {
    c.out.clear();
    c.sent = 0;
    c.blocked = false;
  } else if (c.sent > (64u << 10) && c.sent > c.out.size() / 2) {
    c.out.erase(0, c.sent);
    c.sent = 0;
  }
}

void PortSockets::service(const pollfd* fds, size_t n, uint64_t now_us) {
  // Before anyone new is accepted: a client hears what came after it came.
  hand_out_batches();
  for (size_t e = 0; e < n && e < fd_owner_.size(); ++e) {
    auto [k, j] = fd_owner_[e];
    short rev = fds[e].revents;
    if (rev == 0) continue;
    if (j < 0) {
      accept_clients(k);
      continue;
    }
    Client& c = published_[k].clients[static_cast<size_t>(j)];
    if (rev & (POLLIN | POLLHUP | POLLERR)) read_client(k, c, (rev & (POLLHUP | POLLERR)) != 0);
    if (c.fd >= 0 && (rev & POLLOUT)) c.blocked = false;
  }
  for (Published& p : published_)
    if (now_us >= p.accept_again_us) p.accept_again_us = NEVER;
  if (dirty_ && now_us >= flush_due_) {
    emit_event_runs();
    dirty_ = false;
    flush_due_ = NEVER;
  }
  for (Published& p : published_) {
    for (size_t j = p.clients.size(); j-- > 0;) {
      Client& c = p.clients[j];
      if (c.fd >= 0 && !c.blocked) write_client(c);
      if (c.fd < 0) {
        p.clients.erase(p.clients.begin() + static_cast<long>(j));
      } else if (c.pending() > SOCKET_CLIENT_LIMIT) {
        drop(p, j, "it stopped reading (over 1 MB waiting)");
      }
    }
  }
}

PortSockets* sockets = nullptr;

}  // namespace

bool sockets_open(const std::string& dir, int port_count, std::string& error) {
  sockets_close();
  // Every client takes a descriptor: as many as the system lets this
  // process have, not the default 1024.
  rlimit files;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  auto s = std::make_unique<PortSockets>();
  if (!s->open(dir, port_count, error)) return false;
  sockets = s.release();
  add_participant(sockets);
  return true;
}

void sockets_close() {
  if (!sockets) return;
  remove_participant(sockets);
  sockets->close_all();
  delete sockets;
  sockets = nullptr;
}

void sockets_line_event(int port, const char* state, const std::string& text) {
  if (sockets && port >= 0 && port < PORTS) sockets->line_event(port, state, text);
}

SocketCounters socket_counters() { return sockets ? sockets->counters() : SocketCounters{}; }

void sockets_received(int port, int b, uint64_t arrival_us) {
  if (sockets && port >= 0 && port < PORTS) sockets->received(port, b, arrival_us);
}

int sockets_input(int port) {
  if (!sockets || port < 0 || port >= PORTS) return -1;
  return sockets->input(port);
}

void sockets_input_taken(int port) {
  if (sockets && port >= 0 && port < PORTS) sockets->input_taken(port);
}

void sockets_event_note(const std::string& line) {
  if (sockets) sockets->event_note(line);
}

void sockets_port_address(int port, uint16_t addr) {
  if (sockets && port >= 0 && port < PORTS) sockets->port_address(port, addr);
}

}  // namespace hosted

