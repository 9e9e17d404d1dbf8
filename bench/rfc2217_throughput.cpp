// RFC 2217 client throughput: the codec alone (decoding a server's stream
// with a doubled 0xFF in every 64 bytes and a modem-state notification in
// every 4 KB, and encoding data), then the backend over 127.0.0.1 taking
// what a server sends as fast as it can, into a sink that takes everything.
// A 115200-baud line carries 11.5 KB/s; the figures show the headroom.
// Usage: bench_rfc2217_throughput [megabytes, default 64]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/smoke.h"
#include "pc/machine.h"
#include "lines/rfc2217_backend.h"
#include "lines/rfc2217_codec.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Takes both the codec's events and the backend's line callbacks, so the two runs count alike. The
// bytes are only counted, not compared with what was sent.
struct Counter : hosted::Rfc2217Events, hosted::LineSink {
  size_t data = 0, notes = 0;
  void on_data(const uint8_t*, size_t n) override { data += n; }
  void on_modem_state(uint8_t) override { ++notes; }
  void on_line_state(uint8_t) override {}
  void on_com_port(bool) override {}
  void line_received(const uint8_t*, size_t n) override { data += n; }
  void line_condition(uint8_t) override {}
  void line_modem_changed() override { ++notes; }
};

// The fixed seed makes the stream the same in each run. Each 4096 data bytes become 4167 stream
// bytes: 64 doubled 0xFF and a 7-byte notification, well within the 128 extra that the reserve
// allows.
std::vector<uint8_t> server_stream(size_t bytes) {
  std::mt19937 rng(7);
  std::vector<uint8_t> s;
  s.reserve(bytes + bytes / 32);
  for (size_t i = 0; i < bytes; ++i) {
    uint8_t b = uint8_t(rng() % 255);  // 0xFF only where placed below
    if (i % 64 == 0) b = 0xFF;
    s.push_back(b);
    if (b == 0xFF) s.push_back(0xFF);
    // Placed after a whole data byte, so it never splits a doubled 0xFF. It is not data and must
    // not add to the data count.
    if (i % 4096 == 4095) s.insert(s.end(), {0xFF, 0xFA, 0x2C, 0x6B, 0x30, 0xFF, 0xF0});
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = take_smoke_flag(argc, argv);
  size_t mb = argc > 1 ? size_t(std::atol(argv[1])) : smoke ? 1 : 64;
  size_t bytes = mb << 20;
  std::vector<uint8_t> stream = server_stream(bytes);

  hosted::Rfc2217Codec codec;
  Counter count;
  auto t = Clock::now();
  // Blocks are cut without regard to the escapes, so a doubled 0xFF or a notification can straddle
  // two calls and the codec has to carry its state over.
  for (size_t at = 0; at < stream.size(); at += 4096)
    codec.receive(stream.data() + at, std::min<size_t>(4096, stream.size() - at), count);
  double s = seconds_since(t);
  std::printf("decode: %zu data bytes, %zu notifications in %.3f s = %.1f MB/s\n", count.data, count.notes, s,
              double(count.data) / s / 1e6);

  t = Clock::now();
  size_t encoded = 0;
  // Encodes the first bytes of the already escaped stream, taking the output after each block so
  // that it does not pile up. The rate below is for bytes put in, not bytes out.
  for (size_t at = 0; at < bytes; at += 4096) {
    codec.send_data(stream.data() + at, std::min<size_t>(4096, bytes - at));
    encoded += codec.output().size();
    codec.consumed(codec.output().size());
  }
  s = seconds_since(t);
  std::printf("encode: %zu bytes out in %.3f s = %.1f MB/s\n", encoded, s, double(bytes) / s / 1e6);

  // The backend against a server on 127.0.0.1 that only writes.
  hosted::machine_reset(false);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one, which getsockname reads back for the
  // backend's address.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listener, (sockaddr*)&a, sizeof a) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, (sockaddr*)&a, &len) != 0) {
    std::perror("listen");
    return 1;
  }
  std::string error;
  auto backend = hosted::make_rfc2217_backend("127.0.0.1:" + std::to_string(ntohs(a.sin_port)), error);
  Counter sink;
  backend->attach(&sink);
  backend->start();
  int peer = -1;
  size_t sent = 0;
  t = Clock::now();
  // One thread plays the server and drives the backend. The codec's data count is the target, and
  // the 60 seconds bound a run that stalls.
  while (sink.data < count.data && seconds_since(t) < 60) {
    std::vector<pollfd> fds;
    backend->add_fds(fds);
    if (peer < 0) fds.push_back({listener, POLLIN, 0});
    else if (sent < stream.size()) fds.push_back({peer, POLLOUT, 0});
    size_t own = fds.size() - 1;
    poll(fds.data(), fds.size(), 10);
    if (peer < 0 && (fds[own].revents & POLLIN)) {
      // Non-blocking, because a write waiting on a full socket would stop the same thread from
      // servicing the backend that empties it. The clock restarts below, leaving the connection
      // time out of the figure.
      peer = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
      t = Clock::now();
    } else if (peer >= 0 && sent < stream.size() && (fds[own].revents & POLLOUT)) {
      ssize_t n = write(peer, stream.data() + sent, std::min<size_t>(1 << 16, stream.size() - sent));
      if (n > 0) sent += size_t(n);
    }
    backend->service(fds.data(), own, hosted::now_us());
  }
  s = seconds_since(t);
  std::printf("backend over 127.0.0.1: %zu data bytes in %.3f s = %.1f MB/s (%.0f times a 115200-baud line)\n",
              sink.data, s, double(sink.data) / s / 1e6, double(sink.data) / s / 11520.0);
  backend->stop();
  if (peer >= 0) close(peer);
  close(listener);
  // The loop also ends on a surplus or on the time limit, so only an exact match counts as
  // success.
  return sink.data == count.data ? 0 : 1;
}
