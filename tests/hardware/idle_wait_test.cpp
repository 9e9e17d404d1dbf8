// cpu_idle() on the real clock: it sleeps until the next UART event or
// wake-up time instead of the whole cap, and sleeps the cap when nothing is
// due: 100 ms shortly after an event, a second on a machine quiet for longer.
// A shutdown signal ends the wait at once, even one that lands just before
// the wait begins.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <thread>

#include "pc/machine.h"
#include "tests/support/scripted_backend.h"
#include "pc/uart_board.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/io_ports.h"

using namespace hosted;

namespace {

constexpr uint16_t B = 0x3F8;

class IdleWait : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_reset(false);
    install_uart(B, 4, std::make_unique<ScriptedBackend>());
    outp(B + 3, 0x80);
    outp(B, 96);  // 1200 baud: 8.3 ms a character
    outp(B + 3, 0x03);
    // The line settings are applied a moment later: wait for that.
    uint64_t t0 = now_us();
    while (uart_at(B)->next_due_us() != NEVER && now_us() - t0 < 1000000) cpu_idle();
  }
  void TearDown() override { remove_all_uarts(); }
};

TEST_F(IdleWait, WakesForATransmissionThatCompletes) {
  outp(B, 'x');
  uint64_t t0 = now_us();
  while (!(inp(B + 5) & 0x20) && now_us() - t0 < 500000) cpu_idle();
  uint64_t took = now_us() - t0;
  EXPECT_GE(took, 8000u);
  EXPECT_LT(took, 50000u) << "woke for the event, not at the 100 ms cap";
}

TEST_F(IdleWait, WakesForAReceivedByteThatFallsDue) {
  static_cast<ScriptedBackend&>(uart_at(B)->backend()).push_rx("r");
  uint64_t t0 = now_us();
  while (!(inp(B + 5) & 0x01) && now_us() - t0 < 500000) cpu_idle();
  EXPECT_LT(now_us() - t0, 50000u);
}

// How long one idle wait took.
uint64_t one_idle_wait() {
  uint64_t t0 = now_us();
  cpu_idle();
  return now_us() - t0;
}

TEST_F(IdleWait, AQuietMachineSleepsASecondWhenNothingIsDue) {
  uint64_t took = one_idle_wait();
  EXPECT_GE(took, 900000u);
  EXPECT_LT(took, 1500000u);
}

TEST_F(IdleWait, SleepsOnly100MsForAWhileAfterAnEvent) {
  // A received byte raised an interrupt: the program may have timed work
  // after it that it tells nobody of.
  static bool taken;
  taken = false;
  set_vector(0x0C, [] {
    inp(B);
    taken = true;
    outp(0x20, 0x20);
  });
  outp(B + 4, 0x08);  // OUT2 passes the UART's request to the controller
  outp(B + 1, 0x01);
  outp(0x21, 0x00);
  static_cast<ScriptedBackend&>(uart_at(B)->backend()).push_rx("r");
  uint64_t t0 = now_us();
  while (!taken && now_us() - t0 < 500000) cpu_idle();
  ASSERT_TRUE(taken);
  uint64_t took = one_idle_wait();
  EXPECT_GE(took, 90000u);
  EXPECT_LT(took, 400000u);
}

TEST_F(IdleWait, EndsAtEachWakeUpTimeAskedFor) {
  // Two times asked out of order: neither is lost to the other.
  uint32_t t0 = clock_ms();
  wake_at_ms(t0 + 120);
  wake_at_ms(t0 + 40);
  uint32_t woke[2];
  for (uint32_t& w : woke) {
    cpu_idle();
    w = clock_ms() - t0;
  }
  EXPECT_GE(woke[0], 40u);
  EXPECT_LT(woke[0], 90u);
  EXPECT_GE(woke[1], 120u);
  EXPECT_LT(woke[1], 400u);
}

// Raises a signal while the idle wait gathers its descriptors: after the
// last look at the signal record, before the wait itself.
class SignalBeforeTheWait : public Participant {
 public:
  SignalBeforeTheWait(int sig, bool other_thread) : sig_(sig), other_thread_(other_thread) {}
  void add_fds(std::vector<pollfd>&) override {
    if (sent_) return;
    sent_ = true;
    // raise() on a thread of its own runs the handler there, as a signal
    // the kernel hands to any thread of the process may be.
    if (other_thread_) std::thread([this] { ::raise(sig_); }).join();
    else ::raise(sig_);
  }
  void service(const pollfd*, size_t, uint64_t) override {}

 private:
  int sig_;
  bool other_thread_;
  bool sent_ = false;
};

void record_shutdown_signal(int sig) { note_signal(sig); }

TEST_F(IdleWait, ASignalJustBeforeTheWaitEndsItAtOnce) {
  struct Case {
    int sig;
    bool other_thread;
  };
  struct sigaction sa {}, old_term {}, old_hup {};
  sa.sa_handler = record_shutdown_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, &old_term);
  sigaction(SIGHUP, &sa, &old_hup);
  for (Case c : {Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGTERM, true}, Case{SIGHUP, true}}) {
    SCOPED_TRACE(testing::Message() << "signal " << c.sig << (c.other_thread ? " on another thread" : ""));
    // Many times in a row, each on a machine quiet enough to wait a second.
    for (int round = 0; round < 10; ++round) {
      SignalBeforeTheWait sender(c.sig, c.other_thread);
      add_participant(&sender);
      int status = -1;
      uint64_t t0 = now_us();
      try {
        cpu_idle();
      } catch (const ProgramExit& e) {
        status = e.status;
      }
      uint64_t took = now_us() - t0;
      remove_participant(&sender);
      EXPECT_EQ(status, 128 + c.sig);
      EXPECT_LT(took, 300000u) << "round " << round;
    }
  }
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGHUP, &old_hup, nullptr);
}

}  // namespace
