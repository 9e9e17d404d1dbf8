// Many monitors on one broker: N headless monitors with L lines each at
// 115200, every line fed by a device process writing every 5 ms, publishing
// to one local Mosquitto (max_queued_messages 0, so the broker drops
// nothing for a slow subscriber) at QoS 1, and one subscriber on
// tapline/# (this program, over the monitor's own MQTT client). In the same
// run, N x L `cat > file` readers read the same streams from socat
// pseudo-terminal pairs: the floor of the job.
//
// With "plain" as the last argument, as many monitors again run in the
// same run without --mqtt, fed the same way: what the broker output adds.
//
// Printed: the bytes the devices sent and the subscriber got (after dropping
// repeats by n; nothing may be lost), the CPU (% of one core) of the
// monitors together, of the broker, and of the cat readers together, their
// ratio (goal: monitors at most 2 x the cats), and the latency from a
// device's write to the subscriber's receipt of its first byte (median,
// 99th percentile; goal: median under 5 ms).
//
//   bench_mqtt_fanout [seconds, default 10] [monitors, default 16] [lines, default 4] [plain]
//   bench_mqtt_fanout smoke|--smoke [plain]     (2 monitors, 2 lines, 2 s)
//
// Exits 1 when a byte was lost.
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/smoke.h"
#include "service/mqtt_client.h"
#include "tests/support/capture_run.h"
#include "tests/support/headless_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/peer_usage.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socat_pair.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr double RATE = 11000;  // bytes a second per line, just under 115200 8N1
constexpr double WRITE_EVERY_S = 0.005;

struct Line {
  std::unique_ptr<LinePeer> device;  // the monitor's line
  std::unique_ptr<LinePeer> far;     // the cat reader's line
  std::vector<std::pair<size_t, double>> writes;  // (end offset, time) of each write
  size_t received = 0;
  uint64_t last_n = 0;
  uint64_t duplicates = 0;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  int monitors = 16, lines = 4;
  bool plain = argc > 1 && std::strcmp(argv[argc - 1], "plain") == 0;
  if (plain) --argc;
  if (take_smoke_flag(argc, argv) || (argc > 1 && std::strcmp(argv[1], "smoke") == 0)) {
    seconds = 2;
    monitors = 2;
    lines = 2;
  } else {
    if (argc > 1) seconds = std::atof(argv[1]);
    if (argc > 2) monitors = std::atoi(argv[2]);
    if (argc > 3) lines = std::atoi(argv[3]);
  }
  if (seconds <= 0 || monitors < 1 || lines < 1 || lines > 4) {
    std::fprintf(stderr, "usage: bench_mqtt_fanout [seconds] [monitors] [lines 1-4] | smoke\n");
    return 2;
  }
  if (!hosted::mqtt_available()) {
    std::printf("built without MQTT: nothing to measure\n");
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);
  ScratchDir place;
  BrokerOptions options;
  options.unlimited_queue = true;
  MqttBroker broker(place.path(), options);

  hosted::MqttSettings sub_settings;
  hosted::MqttUrl url;
  std::string error;
  hosted::parse_mqtt_url(broker.url(), url, error);
  sub_settings.url = url;
  sub_settings.client_id = "bench-subscriber";
  sub_settings.qos = 1;
  sub_settings.subscriptions = {"tapline/#"};
  hosted::MqttClient subscriber(sub_settings);
  subscriber.start();
  if (!wait_for(10, [&] { return subscriber.connected(); })) {
    std::fprintf(stderr, "the subscriber did not connect\n");
    return 2;
  }

  std::vector<std::unique_ptr<ScratchDir>> dirs;
  std::vector<std::unique_ptr<HeadlessRun>> runs, plain_runs;
  auto start_monitor = [&](std::vector<std::string> args) {
    dirs.push_back(std::make_unique<ScratchDir>());
    const std::string& d = dirs.back()->path();
    fs::copy_file(TAPLINE_EXE, fs::path(d) / "tapline");
    write_capture_config(d, lines, 115200, "NNNN");
    args.insert(args.begin(), "--headless");
    return std::make_unique<HeadlessRun>(dirs.back()->file("tapline"), d, args);
  };
  for (int m = 0; m < monitors; ++m)
    runs.push_back(start_monitor(
        {"--mqtt", broker.url(), "--mqtt-topic", "tapline/m" + std::to_string(m), "--mqtt-qos", "1"}));
  std::vector<std::unique_ptr<LinePeer>> plain_devices;
  if (plain) {
    for (int m = 0; m < monitors; ++m) plain_runs.push_back(start_monitor({}));
    for (int m = 0; m < monitors; ++m)
      for (int l = 0; l < lines; ++l) {
        std::string link = dirs[static_cast<size_t>(monitors + m)]->file("COM" + std::to_string(l + 1));
        if (!wait_for(10, [&] { return fs::exists(link); })) return 2;
        plain_devices.push_back(std::make_unique<LinePeer>(link));
      }
  }
  std::vector<Line> all(static_cast<size_t>(monitors * lines));
  std::vector<std::unique_ptr<SocatPair>> pairs;
  std::vector<pid_t> cats;
  for (int m = 0; m < monitors; ++m) {
    for (int l = 0; l < lines; ++l) {
      std::string link = dirs[static_cast<size_t>(m)]->file("COM" + std::to_string(l + 1));
      if (!wait_for(10, [&] { return fs::exists(link); })) {
        std::fprintf(stderr, "monitor %d did not publish %s\n%s", m, link.c_str(), runs[static_cast<size_t>(m)]->errors().c_str());
        return 2;
      }
      Line& line = all[static_cast<size_t>(m * lines + l)];
      line.device = std::make_unique<LinePeer>(link);
      std::string pair_dir = place.file("pair" + std::to_string(m * lines + l));
      fs::create_directory(pair_dir);
      pairs.push_back(std::make_unique<SocatPair>(pair_dir));
      cats.push_back(spawn_logged({"cat", pairs.back()->dev()}, pair_dir + "/cat.out"));
      line.far = std::make_unique<LinePeer>(pairs.back()->far());
    }
  }
  for (int m = 0; m < monitors; ++m) {
    HeadlessRun& r = *runs[static_cast<size_t>(m)];
    if (!wait_for(10, [&] {
          std::string e = r.errors();
          size_t ups = 0;
          for (size_t at = e.find(": up"); at != std::string::npos; at = e.find(": up", at + 1)) ++ups;
          return ups >= static_cast<size_t>(lines) && e.find("connected") != std::string::npos;
        })) {
      std::fprintf(stderr, "monitor %d is not ready:\n%s", m, r.errors().c_str());
      return 2;
    }
  }

  std::vector<double> latencies, beyond;
  std::map<std::string, size_t> line_of;
  for (int m = 0; m < monitors; ++m)
    for (int l = 0; l < lines; ++l)
      line_of["tapline/m" + std::to_string(m) + "/COM" + std::to_string(l + 1) + "/rx"] = static_cast<size_t>(m * lines + l);
  auto take = [&] {
    std::vector<hosted::MqttMessage> messages;
    std::vector<hosted::MqttNotice> notices;
    subscriber.take(messages, notices);
    double now = monotonic_seconds();
    for (const hosted::MqttMessage& msg : messages) {
      auto it = line_of.find(msg.topic);
      if (it == line_of.end()) continue;
      Line& line = all[it->second];
      uint64_t n = 0;
      for (const auto& [k, v] : msg.properties)
        if (k == "n") n = std::strtoull(v.c_str(), nullptr, 10);
      if (n <= line.last_n) {
        ++line.duplicates;
        continue;
      }
      line.last_n = n;
      // The write that held this message's first byte.
      auto w = std::upper_bound(line.writes.begin(), line.writes.end(), line.received,
                                [](size_t off, const std::pair<size_t, double>& e) { return off < e.first; });
      if (w != line.writes.end()) {
        latencies.push_back((now - w->second) * 1000);
        // The write's own time on a 115200 8N1 line, which no reader of the
        // line can beat.
        size_t begin = w == line.writes.begin() ? 0 : (w - 1)->first;
        beyond.push_back((now - w->second) * 1000 - static_cast<double>(w->first - begin) * 10 / 115.2);
      }
      line.received += msg.payload.size();
    }
  };
  auto serve_until = [&](double until) {
    for (double now = monotonic_seconds(); now < until; now = monotonic_seconds()) {
      pollfd p{subscriber.wake_fd(), POLLIN, 0};
      ::poll(&p, 1, std::max(0, static_cast<int>((until - now) * 1000)));
      if (p.revents & POLLIN) take();
    }
  };

  std::vector<pid_t> monitor_pids, plain_pids;
  for (auto& r : runs) monitor_pids.push_back(r->pid());
  for (auto& r : plain_runs) plain_pids.push_back(r->pid());
  auto cpu_of = [](const std::vector<pid_t>& pids) {
    double ns = 0;
    for (pid_t p : pids) ns += usage_of(p).cpu_ns;
    return ns;
  };
  double mon0 = cpu_of(monitor_pids), broker0 = usage_of(broker.pid()).cpu_ns, cats0 = cpu_of(cats),
         plain0 = cpu_of(plain_pids);
  double start = monotonic_seconds();
  size_t chunk = static_cast<size_t>(RATE * WRITE_EVERY_S);
  uint32_t seed = 1;
  std::vector<std::string> chunks;
  for (int k = 0; k < 64; ++k) {
    std::string c(chunk, '\0');
    for (char& ch : c) {
      seed = seed * 1103515245u + 12345u;
      ch = static_cast<char>('!' + (seed >> 16) % 90);
    }
    chunks.push_back(c);
  }
  for (int tick = 0; monotonic_seconds() - start < seconds; ++tick) {
    double now = monotonic_seconds();
    for (Line& line : all) {
      const std::string& c = chunks[static_cast<size_t>(tick) % chunks.size()];
      line.device->send_now(c);
      line.device->step();
      line.writes.emplace_back(line.device->sent().size(), now);
      line.far->send_now(c);
      line.far->step();
    }
    for (auto& d : plain_devices) {
      d->send_now(chunks[static_cast<size_t>(tick) % chunks.size()]);
      d->step();
    }
    serve_until(start + (tick + 1) * WRITE_EVERY_S);
  }
  double elapsed = monotonic_seconds() - start;
  double mon1 = cpu_of(monitor_pids), broker1 = usage_of(broker.pid()).cpu_ns, cats1 = cpu_of(cats),
         plain1 = cpu_of(plain_pids);
  // Whatever is still on its way.
  double drain_until = monotonic_seconds() + 20;
  auto all_in = [&] {
    for (Line& line : all)
      if (line.received < line.device->sent().size()) return false;
    return true;
  };
  while (!all_in() && monotonic_seconds() < drain_until) {
    for (Line& line : all) line.device->step();
    serve_until(monotonic_seconds() + 0.05);
  }
  size_t device_bytes = 0, got = 0;
  uint64_t duplicates = 0;
  for (Line& line : all) {
    device_bytes += line.device->sent().size();
    got += std::min(line.received, line.device->sent().size());
    duplicates += line.duplicates;
  }
  auto pct = [&](double a, double b) { return (b - a) / 1e9 / elapsed * 100; };
  double mon = pct(mon0, mon1), brk = pct(broker0, broker1), cat = pct(cats0, cats1);
  std::printf("mqtt fan-out: %d monitors x %d lines at 115200 (%.0f B/s a line, writes every 5 ms), %.1f s, QoS 1\n",
              monitors, lines, RATE, elapsed);
  std::printf("  bytes the devices sent %zu, the subscriber got %zu, lost %zu, repeats dropped %llu\n", device_bytes,
              got, device_bytes - got, static_cast<unsigned long long>(duplicates));
  std::printf("  CPU (%% of one core): monitors %.1f (%.2f each), broker %.1f, monitors + broker %.1f\n", mon,
              mon / monitors, brk, mon + brk);
  std::printf("  CPU of %d cat > file readers in the same run: %.1f\n", monitors * lines, cat);
  if (plain)
    std::printf("  CPU of %d monitors without --mqtt in the same run: %.1f (the broker output adds %.1f)\n", monitors,
                pct(plain0, plain1), mon - pct(plain0, plain1));
  std::printf("  monitors / cats: %.2f (goal <= 2.0); monitors + broker / cats: %.2f\n", cat > 0 ? mon / cat : 0,
              cat > 0 ? (mon + brk) / cat : 0);
  std::printf("  latency, device write to subscriber: median %.2f ms, 99th %.2f ms over %zu messages (goal median < 5 ms)\n",
              percentile(latencies, 0.5), percentile(latencies, 0.99), latencies.size());
  std::printf("  the same less the write's own time on the line (%.2f ms): median %.2f ms, 99th %.2f ms\n",
              static_cast<double>(chunk) * 10 / 115.2, percentile(beyond, 0.5), percentile(beyond, 0.99));
  for (auto& r : plain_runs) runs.push_back(std::move(r));
  for (auto& r : runs) r->signal(SIGTERM);
  for (auto& r : runs) {
    int status = 0;
    r->wait_exit(10, status);
  }
  for (pid_t p : cats) ::kill(p, SIGTERM);
  wait_children(cats);
  subscriber.finish(1000);
  return device_bytes == got ? 0 : 1;
}
