// Captures of the real monitor that can be trusted, with real peers on its
// pseudo-terminals: time files whose records match the gaps that were sent,
// a slow line on disk within a second and a half, an existing file kept, a
// full disk, links and FIFOs refused, and fatal signals losing nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/capture_run.h"
#include "tests/support/headless_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/small_disk.h"
#include "tests/support/term_session.h"
#include "tests/support/time_file_reader.h"
#include "tests/support/time_tolerance.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The monitor in a scratch directory with count ports at 115200 baud.
struct Monitor {
  ScratchDir dir;
  std::unique_ptr<TermSession> s;
  int count;

  explicit Monitor(int ports) : count(ports) {
    fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
    write_capture_config(dir.path(), count, 115200, "NNNN");
    TermOptions o;
    o.path = dir.file("tapline");
    o.cwd = dir.path();
    s = std::make_unique<TermSession>(o);
  }
  int status_row(int i) const { return default_status_row(count, i); }
  char marker(int i) const { return s->row_cp437(i == 4 ? 23 : status_row(i))[0]; }
  // The name form of port i (the selected one; 4: merged) committed with
  // name ("" keeps the shown name); true once the form has closed or the
  // port's marker shows.
  bool capture(int i, const std::string& name = "") {
    s->send(i == 4 ? keys::alt_pgdn : keys::pgdn);
    if (!s->wait_for_text(i == 4 ? "Capture merge window to file:" : "Capture window " + std::to_string(i + 1)))
      return false;
    if (!name.empty()) s->send("x" + std::string(keys::backspace) + name);
    s->send(keys::enter);
    return s->wait_until([&](const TermSession&) { return marker(i) != ' ' || !s->screen_contains("to file:"); });
  }
  bool shows(int i, long n) const { return shown_count(*s, count, i) == n; }
};

std::string text_of(const std::string& path) {
  std::vector<uint8_t> b = read_bytes(path);
  return std::string(b.begin(), b.end());
}

// The exact rules (one record per burst, the gaps to the microsecond) are
// proved on the machine's clock (Capture.TimeRecordsMarkEveryBurst...);
// here, through real pseudo-terminals, every burst starts with a record,
// every record is in order, and the gaps are those sent within what holds
// on a busy machine.
TEST(CaptureTimes, TimeRecordsMarkEveryBurstWithTheGapsThatWereSent) {
  Monitor m(2);
  ASSERT_TRUE(m.s->wait_for_text("Alt-X Exit"));
  ASSERT_TRUE(m.capture(4));
  ASSERT_TRUE(m.capture(0));
  m.s->send(keys::down);
  ASSERT_TRUE(m.capture(1));
  // The markers may reach the terminal in more than one frame.
  ASSERT_TRUE(m.s->wait_until([&](const TermSession&) {
    return m.marker(0) == '*' && m.marker(1) == '*' && m.marker(4) == '*';
  })) << m.s->screen_text();
  LinePeer p0(m.dir.file("COM1")), p1(m.dir.file("COM2"));
  // The lines are up (the monitor sees the peers hold them) before the first burst.
  ASSERT_TRUE(m.s->wait_until([&](const TermSession& t) {
    return t.row_cp437(m.status_row(0)).substr(2, 2) == "CD" && t.row_cp437(m.status_row(1)).substr(2, 2) == "CD";
  })) << m.s->screen_text();
  // Bursts of 40 bytes, 300 ms apart on each port, the second port 150 ms
  // after the first.
  constexpr int BURSTS = 6;
  std::vector<double> sent_at[2];
  std::string sent[2];
  double t0 = monotonic_seconds();
  for (int j = 0; j < 2 * BURSTS; ++j) {
    int port = j % 2;
    double due = t0 + j * 0.150;
    while (monotonic_seconds() < due) m.s->pump(1);
    std::string burst(40, static_cast<char>('A' + j));
    (port == 0 ? p0 : p1).send_now(burst);
    (port == 0 ? p0 : p1).step();
    sent_at[port].push_back(monotonic_seconds());
    sent[port] += burst;
  }
  ASSERT_TRUE(m.s->wait_until([&](const TermSession&) { return m.shows(0, 240) && m.shows(1, 240); }))
      << m.s->screen_text();
  m.s->send(keys::alt('x'));
  ASSERT_TRUE(m.s->wait_exit());
  EXPECT_EQ(m.s->exit_status(), 0);

  EXPECT_EQ(text_of(m.dir.file("CAPMON1.TXT")), sent[0]);
  EXPECT_EQ(text_of(m.dir.file("CAPMON2.TXT")), sent[1]);
  std::vector<uint8_t> merged = read_bytes(m.dir.file("CAPMRG.TXT")), tags = read_bytes(m.dir.file("CAPMRG.MRG"));
  std::vector<uint8_t> split[4];
  ASSERT_TRUE(split_merged(merged, tags, split));
  EXPECT_EQ(std::string(split[0].begin(), split[0].end()), sent[0]);
  EXPECT_EQ(std::string(split[1].begin(), split[1].end()), sent[1]);

  // Each file's records: one at every burst's first byte (a machine that
  // stalls the monitor mid-burst may add one), offsets and times rising,
  // and the gaps between burst starts those that were sent.
  auto check = [](const TimeFileText& t, const std::vector<uint64_t>& starts, const std::vector<double>& at,
                  const char* name) {
    ASSERT_GE(t.records.size(), starts.size()) << name;
    for (size_t j = 1; j < t.records.size(); ++j) {
      EXPECT_GT(t.records[j].offset, t.records[j - 1].offset) << name;
      EXPECT_GE(t.records[j].micros, t.records[j - 1].micros) << name;
    }
    std::vector<uint64_t> micros;
    for (uint64_t start : starts) {
      auto r = std::find_if(t.records.begin(), t.records.end(), [&](const TimeRecord& x) { return x.offset == start; });
      ASSERT_NE(r, t.records.end()) << name << ": no record at the burst starting at " << start;
      micros.push_back(r->micros);
    }
    for (size_t j = 1; j < starts.size(); ++j) {
      double gap = (static_cast<double>(micros[j]) - static_cast<double>(micros[0])) / 1e6;
      EXPECT_NEAR(gap, at[j] - at[0], testing_support::time_tolerance_s) << name << " burst " << j;
    }
  };
  std::string why;
  const char* names[2] = {"CAPMON1.TIM", "CAPMON2.TIM"};
  for (int port = 0; port < 2; ++port) {
    TimeFileText t;
    ASSERT_TRUE(read_time_file(m.dir.file(names[port]), t, &why)) << why;
    EXPECT_NE(t.header.find("# capture CAPMON"), std::string::npos) << t.header;
    std::vector<uint64_t> starts;
    for (int j = 0; j < BURSTS; ++j) starts.push_back(40u * j);
    check(t, starts, sent_at[port], names[port]);
  }
  TimeFileText t;
  ASSERT_TRUE(read_time_file(m.dir.file("CAPMRG.TIM"), t, &why)) << why;
  std::vector<uint64_t> starts;
  std::vector<double> at;
  for (int j = 0; j < 2 * BURSTS; ++j) {
    starts.push_back(40u * j);
    at.push_back(sent_at[j % 2][j / 2]);
  }
  check(t, starts, at, "CAPMRG.TIM");
}

// The monitor writes a slow line out within half a second, proved on the
// machine's clock (Capture.BusyPassesWriteTheCapturesOutWithinHalfASecond);
// through a real pseudo-terminal every byte reaches the file, each within
// ten times that, which a busy machine keeps.
TEST(TrustedCaptures, ASlowLineIsOnDiskSoonAfterEveryByte) {
  constexpr double WITHIN_S = 5.0;
  Monitor m(1);
  ASSERT_TRUE(m.s->wait_for_text("Alt-X Exit"));
  ASSERT_TRUE(m.capture(0));
  LinePeer peer(m.dir.file("COM1"));
  std::vector<double> sent_at;
  double start = monotonic_seconds(), end = start + 4;
  std::string file = m.dir.file("CAPMON1.TXT");
  for (size_t on_disk = 0; monotonic_seconds() < end || on_disk < sent_at.size();) {
    if (monotonic_seconds() < end && sent_at.size() < (monotonic_seconds() - start) * 10) {  // ten bytes a second
      peer.send_now(std::string(1, static_cast<char>('a' + sent_at.size() % 26)));
      peer.step();
      sent_at.push_back(monotonic_seconds());
    }
    m.s->pump(5);
    on_disk = fs::file_size(file);
    for (size_t j = on_disk; j < sent_at.size(); ++j)
      ASSERT_LT(monotonic_seconds() - sent_at[j], WITHIN_S) << "byte " << j << " not in the file in time";
  }
  EXPECT_GE(sent_at.size(), 35u);
}

TEST(TrustedCaptures, AnExistingCaptureSurvivesEnterAndASecondEnterOverwritesIt) {
  Monitor m(1);
  write_bytes(m.dir.file("CAPMON1.TXT"), {'k', 'e', 'e', 'p'});
  ASSERT_TRUE(m.s->wait_for_text("Alt-X Exit"));
  m.s->send(keys::pgdn);
  ASSERT_TRUE(m.s->wait_for_text("Capture window 1 to file:"));
  m.s->send(keys::enter);
  ASSERT_TRUE(m.s->wait_for_text("CAPMON1.TXT exists: Enter again to overwrite it, Esc to keep it"));
  EXPECT_EQ(text_of(m.dir.file("CAPMON1.TXT")), "keep");
  EXPECT_EQ(m.marker(0), ' ');
  m.s->send(keys::enter);
  ASSERT_TRUE(m.s->wait_until([&](const TermSession&) { return m.marker(0) == '*'; })) << m.s->screen_text();
  LinePeer peer(m.dir.file("COM1"));
  peer.send_now("new");
  peer.step();
  ASSERT_TRUE(m.s->wait_until([&](const TermSession&) { return text_of(m.dir.file("CAPMON1.TXT")) == "new"; }));
}

TEST(TrustedCaptures, AFullDiskStopsTheCapturesWithExactPrefixesAndMonitoringGoesOn) {
  Monitor m(2);
  SmallDisk disk(m.dir.file("small"), "64k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_TRUE(m.s->wait_for_text("Alt-X Exit"));
  ASSERT_TRUE(m.capture(4, "small/MRG.TXT"));
  ASSERT_TRUE(m.capture(0, "small/ONE.TXT"));
  ASSERT_EQ(m.marker(0), '*');
  ASSERT_EQ(m.marker(4), '*');
  LinePeer p0(m.dir.file("COM1")), p1(m.dir.file("COM2"));
  p0.start_random(7, 11520, false);
  p1.start_random(8, 11520, false);
  ASSERT_TRUE(m.s->wait_until(
      [&](const TermSession&) {
        p0.step();
        p1.step();
        return m.marker(0) == '!' && m.marker(4) == '!';
      },
      20000))
      << m.s->screen_text();
  EXPECT_NE(m.s->row_cp437(m.status_row(0)).find("Capture stopped: disk full"), std::string::npos)
      << m.s->row_cp437(m.status_row(0));
  EXPECT_NE(m.s->row_cp437(24).find("Merged capture stopped: disk full"), std::string::npos) << m.s->row_cp437(24);
  // The monitor goes on receiving: the counters keep up with the peers.
  p0.stop_sending();
  p1.stop_sending();
  ASSERT_TRUE(m.s->wait_until([&](const TermSession&) {
    p0.step();
    p1.step();
    return m.shows(0, static_cast<long>(p0.sent().size())) && m.shows(1, static_cast<long>(p1.sent().size()));
  })) << m.s->screen_text();
  std::vector<uint8_t> own = read_bytes(disk.path + "/ONE.TXT");
  EXPECT_GT(own.size(), 4096u);
  EXPECT_TRUE(std::equal(own.begin(), own.end(), p0.sent().begin())) << "not an exact prefix";
  std::vector<uint8_t> merged = read_bytes(disk.path + "/MRG.TXT"), tags = read_bytes(disk.path + "/MRG.MRG");
  EXPECT_EQ(merged.size(), tags.size());
  std::vector<uint8_t> split[4];
  ASSERT_TRUE(split_merged(merged, tags, split));
  EXPECT_TRUE(std::equal(split[0].begin(), split[0].end(), p0.sent().begin()));
  EXPECT_TRUE(std::equal(split[1].begin(), split[1].end(), p1.sent().begin()));
  m.s->send(keys::alt('x'));
  ASSERT_TRUE(m.s->wait_exit());
  EXPECT_EQ(m.s->exit_status(), 0);
}

TEST(TrustedCaptures, ALinkOrAFifoAtTheNameIsRefusedAndTheMonitorRunsOn) {
  Monitor m(1);
  write_bytes(m.dir.file("target"), {'t'});
  fs::create_symlink("target", m.dir.file("LINK.TXT"));
  ASSERT_EQ(::mkfifo(m.dir.file("FIFO.TXT").c_str(), 0600), 0);
  ASSERT_TRUE(m.s->wait_for_text("Alt-X Exit"));
  struct Case {
    const char* name;
    const char* why;
  } cases[] = {{"LINK.TXT", "Capture refused: name is a link"}, {"FIFO.TXT", "Capture refused: name is a pipe"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(m.capture(0, c.name));
    ASSERT_TRUE(m.s->wait_for_text(c.why)) << m.s->screen_text();
    EXPECT_EQ(m.marker(0), '!');
  }
  EXPECT_EQ(text_of(m.dir.file("target")), "t");
  EXPECT_TRUE(fs::is_symlink(m.dir.file("LINK.TXT")));
  LinePeer peer(m.dir.file("COM1"));
  peer.send_now("alive");
  peer.step();
  ASSERT_TRUE(m.s->wait_until([&](const TermSession&) { return m.shows(0, 5); }));
  m.s->send(keys::alt('x'));
  ASSERT_TRUE(m.s->wait_exit());
  EXPECT_EQ(m.s->exit_status(), 0);
}

// Streams COM1 into its capture and the merged one for 0.3 s, a moment after
// the line's first byte and before anything had to be written out, then
// sends sig: the monitor ends with 128 + sig, gives the terminal back, and
// its port capture (returned in own) is what was sent so far, as is the
// merged capture.
void stream_then_signal(Monitor& m, int sig, unsigned seed, std::vector<uint8_t>& own) {
  ASSERT_TRUE(m.s->wait_for_text("Alt-X Exit"));
  ASSERT_TRUE(m.capture(4));
  ASSERT_TRUE(m.capture(0));
  LinePeer peer(m.dir.file("COM1"));
  peer.start_random(seed, 11520, false);
  double end = monotonic_seconds() + 0.3;
  while (monotonic_seconds() < end) {
    peer.step();
    m.s->pump(2);
  }
  m.s->signal(sig);
  ASSERT_TRUE(m.s->wait_exit());
  EXPECT_EQ(m.s->exit_status(), 128 + sig);
  EXPECT_EQ(m.s->restore_problems(), "");
  own = read_bytes(m.dir.file("CAPMON1.TXT"));
  EXPECT_GT(own.size(), 1000u);
  EXPECT_TRUE(std::equal(own.begin(), own.end(), peer.sent().begin()));
  EXPECT_EQ(read_bytes(m.dir.file("CAPMRG.TXT")), own);
}

// Every signal that ends the monitor leaves what was taken in the files.
TEST(TrustedCaptures, EverySignalThatEndsTheMonitorLeavesItsCapturesWhole) {
  for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGRTMIN + 2, SIGTERM}) {
    SCOPED_TRACE(sig);
    Monitor m(1);
    std::vector<uint8_t> own;
    stream_then_signal(m, sig, 5, own);
    if (HasFatalFailure()) return;
    EXPECT_EQ(read_bytes(m.dir.file("CAPMRG.MRG")), std::vector<uint8_t>(own.size(), '0'));
    TimeFileText t;
    EXPECT_TRUE(read_time_file(m.dir.file("CAPMON1.TIM"), t));
    EXPECT_FALSE(t.records.empty());
  }
}

}  // namespace

namespace {

// A fault cannot wait for the main loop: the capture buffers are written out
// from the signal handler itself, before the terminal is given back.
TEST(TrustedCaptures, AFaultSignalStillWritesOutTheCaptures) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer owns the fault signals in this build";
#else
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT}) {
    SCOPED_TRACE(sig);
    Monitor m(1);
    std::vector<uint8_t> own;
    stream_then_signal(m, sig, 3, own);
    if (HasFatalFailure()) return;
    EXPECT_EQ(read_bytes(m.dir.file("CAPMRG.MRG")).size(), own.size());
  }
#endif
}

// Unattended there is no terminal, yet a fault still writes out the captures.
TEST(TrustedCaptures, AFaultSignalStillWritesOutTheCapturesOfAnUnattendedRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer owns the fault signals in this build";
#else
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
  write_capture_config(dir.path(), 1, 115200, "N");
  fs::create_directory(dir.file("logs"));
  HeadlessRun run(dir.file("tapline"), dir.path(), {"--headless", "--log-dir", "logs"});
  ASSERT_TRUE(wait_for(10, [&] { return fs::exists(dir.file("COM1")); })) << run.errors();
  LinePeer peer(dir.file("COM1"));
  std::string capture;
  ASSERT_TRUE(wait_for(5, [&] {
    for (const auto& e : fs::directory_iterator(dir.file("logs"))) {
      std::string name = e.path().filename().string();
      if (name.rfind("COM1-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".TXT")
        capture = e.path().string();
    }
    return !capture.empty();
  })) << run.errors();
  peer.start_random(4, 11520, false);
  // Enough for the capture's buffer to hold some, however slowly this
  // machine runs the peer today.
  double end = monotonic_seconds() + 10;
  while (peer.sent().size() < 3000 && monotonic_seconds() < end) {
    peer.step();
    usleep(2000);
  }
  run.signal(SIGSEGV);
  int status = -1;
  ASSERT_TRUE(run.wait_exit(10, status));
  EXPECT_EQ(status, 128 + SIGSEGV);
  std::vector<uint8_t> own = read_bytes(capture);
  EXPECT_GT(own.size(), 500u);
  EXPECT_TRUE(std::equal(own.begin(), own.end(), peer.sent().begin()));
#endif
}

}  // namespace
