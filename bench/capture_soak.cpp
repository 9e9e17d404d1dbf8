// Capture soak: the real monitor on a terminal, four ports at 115200 baud fed
// with random bytes by peers on their pseudo-terminals, every per-port
// capture and the merged capture open. Two runs:
//   1. for the whole duration, then Alt-X: every byte each peer sent must be
//      in its port's capture file, and the merged capture split by its tag
//      file must give back each port's stream;
//   2. the same, with SIGHUP (the terminal gone) halfway: each capture file
//      must be an exact prefix of what its peer sent, missing at most a
//      receive queue's worth (128 bytes) of what the port had received by
//      the signal (its counter on the screen just before it) plus what was
//      still on its way (in the pseudo-terminal or on the modelled line),
//      and the merged capture must agree with the per-port files.
// In both runs every capture's time file must read back, its offsets rising
// and inside its capture; the first run prints the time files' size as a
// share of the captured bytes.
// Usage: bench_capture_soak [seconds per run, default 30]
#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/smoke.h"
#include "tests/support/capture_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/term_session.h"
#include "tests/support/time_file_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int PORTS = 4;
constexpr double LINE_BYTES_PER_SECOND = 115200.0 / 10;  // 8N1: ten bit times a byte
const char* const HANDSHAKES = "NNXX";                   // ports 3 and 4 with XON/XOFF
constexpr size_t QUEUE_BYTES = 128;

struct Run {
  ScratchDir dir;
  std::unique_ptr<TermSession> session;
  std::vector<std::unique_ptr<LinePeer>> peers;
  // Pauses of 5 ms or more between two writes of the first peer: each is a
  // gap in what the monitor receives, which its time file records.
  size_t feed_pauses = 0;
};

bool start(Run& run) {
  fs::path exe = fs::path(run.dir.path()) / "tapline";
  fs::copy_file(TAPLINE_EXE, exe);
  write_capture_config(run.dir.path(), PORTS, 115200, HANDSHAKES);
  TermOptions o;
  o.path = exe.string();
  o.cwd = run.dir.path();
  run.session = std::make_unique<TermSession>(o);
  if (!run.session->wait_for_text("Alt-X Exit")) return false;
  for (int i = 0; i < PORTS; ++i) {
    if (run.session->row_cp437(default_status_row(PORTS, i)).find("115200") == std::string::npos) {
      std::printf("port %d did not start: %s\n", i + 1, run.session->row_cp437(default_status_row(PORTS, i)).c_str());
      return false;
    }
  }
  if (!open_all_captures(*run.session, PORTS)) return false;
  for (int i = 0; i < PORTS; ++i) run.peers.push_back(std::make_unique<LinePeer>(run.dir.file("COM" + std::to_string(i + 1))));
  for (int i = 0; i < PORTS; ++i) run.peers[i]->start_random(1000u + static_cast<uint32_t>(i), LINE_BYTES_PER_SECOND, HANDSHAKES[i] == 'X');
  return true;
}

// Feeds the peers for the given time, keeping the terminal read.
void feed(Run& run, double seconds) {
  double end = monotonic_seconds() + seconds;
  double last_write = 0;
  while (monotonic_seconds() < end) {
    for (size_t i = 0; i < run.peers.size(); ++i) {
      size_t written = run.peers[i]->step();
      run.peers[i]->take_received();  // flow control the monitor sends is read and dropped
      if (i == 0 && written > 0) {
        double now = monotonic_seconds();
        if (last_write > 0 && now - last_write >= 0.005) ++run.feed_pauses;
        last_write = now;
      }
    }
    run.session->pump(2);
  }
}

std::vector<uint8_t> capture(const Run& run, const std::string& name) { return read_bytes(run.dir.file(name)); }

bool check_merged(const Run& run, const std::vector<uint8_t> per_port[PORTS]) {
  std::vector<uint8_t> merged = capture(run, "CAPMRG.TXT");
  std::vector<uint8_t> tags = capture(run, "CAPMRG.MRG");
  std::vector<uint8_t> split[4];
  bool ok = split_merged(merged, tags, split);
  std::printf("  merged capture %zu bytes, tag file %zu bytes%s\n", merged.size(), tags.size(),
              ok ? "" : " (length or tag digits wrong)");
  for (int i = 0; i < PORTS && ok; ++i) {
    if (split[i] != per_port[i]) {
      std::printf("  merged capture of port %d differs from its own capture\n", i + 1);
      ok = false;
    }
  }
  return ok;
}

// Reads back the time file of each capture; adds their sizes and the
// captures' sizes to the totals.
bool check_time_files(const Run& run, size_t& time_bytes, size_t& captured_bytes) {
  const char* captures[] = {"CAPMON1", "CAPMON2", "CAPMON3", "CAPMON4", "CAPMRG"};
  bool ok = true;
  for (const char* base : captures) {
    std::string capture_file = run.dir.file(std::string(base) + ".TXT");
    std::string time_file = run.dir.file(std::string(base) + ".TIM");
    size_t length = fs::file_size(capture_file);
    TimeFileText t;
    std::string why;
    bool good = read_time_file(time_file, t, &why);
    for (size_t j = 0; good && j < t.records.size(); ++j) {
      if (t.records[j].offset >= length || (j > 0 && t.records[j].offset <= t.records[j - 1].offset)) {
        why = "record " + std::to_string(j) + " out of order or past the capture";
        good = false;
      }
    }
    if (good && length > 0 && (t.records.empty() || t.records[0].offset != 0)) {
      why = "no record for the first byte";
      good = false;
    }
    if (!good) std::printf("  %s.TIM: %s\n", base, why.c_str());
    if (good && t.records.size() > 1) {
      // A continuous stream asks for a record every 100 ms; a record sooner
      // than that after the one before was written for a gap of 5 ms.
      size_t sooner = 0;
      for (size_t j = 1; j < t.records.size(); ++j)
        if (t.records[j].micros - t.records[j - 1].micros < 100000) ++sooner;
      double span = static_cast<double>(t.records.back().micros - t.records.front().micros) / 1e6;
      std::printf("  %s.TIM: %zu records, %.2f a second, %zu sooner than 100 ms after the one before; %.1f bytes a record\n",
                  base, t.records.size(), static_cast<double>(t.records.size() - 1) / span, sooner,
                  static_cast<double>(fs::file_size(time_file)) / static_cast<double>(t.records.size()));
    }
    ok = ok && good;
    time_bytes += fs::file_size(time_file);
    captured_bytes += length;
  }
  return ok;
}

bool full_run(double seconds) {
  std::printf("run 1: %.0f s, all captures, then Alt-X\n", seconds);
  Run run;
  if (!start(run)) return false;
  double began = monotonic_seconds();
  feed(run, seconds);
  for (auto& p : run.peers) p->stop_sending();
  // Everything written must reach the monitor: wait for the counters.
  double stopped = monotonic_seconds();
  bool drained = run.session->wait_until(
      [&](const TermSession& t) {
        for (int i = 0; i < PORTS; ++i) {
          run.peers[i]->step();
          if (shown_count(t, PORTS, i) != static_cast<long>(run.peers[i]->sent().size())) return false;
        }
        return true;
      },
      30000);
  double elapsed = monotonic_seconds() - began;
  std::printf("  after the peers stopped, the last bytes arrived within %.2f s\n", monotonic_seconds() - stopped);
  // The peers hang up, then the user leaves with Alt-X.
  std::vector<uint8_t> sent_by[PORTS];
  for (int i = 0; i < PORTS; ++i) sent_by[i] = run.peers[i]->sent();
  run.peers.clear();
  run.session->wait_until([](const TermSession& t) {
    for (int i = 0; i < PORTS; ++i)
      if (t.row_cp437(default_status_row(PORTS, i)).substr(2, 2) != "  ") return false;
    return true;
  });
  run.session->send(keys::alt('x'));
  if (!run.session->wait_exit(30000)) return false;
  bool ok = drained && run.session->exit_status() == 0;
  std::vector<uint8_t> per_port[PORTS];
  size_t total = 0, lost = 0;
  for (int i = 0; i < PORTS; ++i) {
    per_port[i] = capture(run, "CAPMON" + std::to_string(i + 1) + ".TXT");
    const std::vector<uint8_t>& sent = sent_by[i];
    bool same = per_port[i] == sent;
    total += sent.size();
    lost += sent.size() > per_port[i].size() ? sent.size() - per_port[i].size() : 0;
    std::printf("  port %d: sent %zu, captured %zu, %s\n", i + 1, sent.size(), per_port[i].size(),
                same ? "identical" : "DIFFERENT");
    ok = ok && same;
  }
  ok = check_merged(run, per_port) && ok;
  std::printf("  %zu bytes in %.1f s (%.0f bytes/s over four lines), %zu lost, exit status %d\n", total, elapsed,
              total / elapsed, lost, run.session->exit_status());
  size_t time_bytes = 0, captured_bytes = 0;
  ok = check_time_files(run, time_bytes, captured_bytes) && ok;
  std::printf("  time files %zu bytes for %zu captured bytes (four ports and the merged capture): %.2f%%\n",
              time_bytes, captured_bytes, 100.0 * static_cast<double>(time_bytes) / static_cast<double>(captured_bytes));
  std::printf("  the peer of port 1 paused 5 ms or more between writes %zu times\n", run.feed_pauses);
  return ok;
}

bool hangup_run(double seconds) {
  std::printf("run 2: %.0f s with SIGHUP after %.0f s\n", seconds, seconds / 2);
  Run run;
  if (!start(run)) return false;
  feed(run, seconds / 2);
  for (auto& p : run.peers) p->stop_sending();
  int unread[PORTS];
  long counted[PORTS];
  run.session->pump(20);  // the counters on the screen catch up to within a frame
  for (int i = 0; i < PORTS; ++i) {
    unread[i] = run.peers[i]->unread_by_monitor();
    counted[i] = shown_count(*run.session, PORTS, i);
  }
  run.session->signal(SIGHUP);
  if (!run.session->wait_exit(30000)) return false;
  bool ok = run.session->exit_status() == 128 + SIGHUP;
  std::printf("  exit status %d\n", run.session->exit_status());
  std::vector<uint8_t> per_port[PORTS];
  for (int i = 0; i < PORTS; ++i) {
    per_port[i] = capture(run, "CAPMON" + std::to_string(i + 1) + ".TXT");
    const std::vector<uint8_t>& sent = run.peers[i]->sent();
    bool prefix = per_port[i].size() <= sent.size() &&
                  std::equal(per_port[i].begin(), per_port[i].end(), sent.begin());
    size_t missing = sent.size() - (prefix ? per_port[i].size() : 0);
    // Bytes the port had received by the signal are on disk but for what
    // its receive queue may still have held.
    size_t received = counted[i] > 0 ? static_cast<size_t>(counted[i]) : 0;
    size_t on_the_way = sent.size() > received ? sent.size() - received : 0;
    bool within = prefix && counted[i] >= 0 && per_port[i].size() + QUEUE_BYTES >= received;
    std::printf("  port %d: sent %zu, received by the signal %zu, captured %zu (%s); missing %zu = %zu still on the"
                " way (%d of them in the pseudo-terminal) + %zd of the received: %s\n",
                i + 1, sent.size(), received, per_port[i].size(), prefix ? "exact prefix" : "NOT A PREFIX", missing,
                on_the_way, unread[i], static_cast<ssize_t>(received) - static_cast<ssize_t>(per_port[i].size()),
                within ? "ok" : "FAIL");
    ok = ok && within;
  }
  size_t time_bytes = 0, captured_bytes = 0;
  ok = check_time_files(run, time_bytes, captured_bytes) && ok;
  return check_merged(run, per_port) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = take_smoke_flag(argc, argv);
  double seconds = argc > 1 ? std::atof(argv[1]) : smoke ? 1 : 30;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: %s [seconds per run]\n", argv[0]);
    return 2;
  }
  bool first = full_run(seconds);
  std::printf("run 1: %s\n", first ? "PASS" : "FAIL");
  bool second = hangup_run(seconds);
  std::printf("run 2: %s\n", second ? "PASS" : "FAIL");
  return first && second ? 0 : 1;
}
