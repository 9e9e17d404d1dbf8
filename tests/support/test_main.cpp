// The main function of every test program. HOME and XDG_CONFIG_HOME point
// into a scratch directory of this run's own, so that neither the programs
// under test nor any tool a test starts (tmux, tshark, ...) reads or writes
// the user's settings, wherever the test forgets to say.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/scratch_dir.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing_support::ScratchDir home;
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.file(".config").c_str(), 1);
  return RUN_ALL_TESTS();
}
