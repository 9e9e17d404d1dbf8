// The viewer's store against the model store that expands the whole capture
// at load time: the same cells on every line, the same counters, the same
// "Merge File Error", and the same view after the same moves, over the
// loader's fixture cases and over random captures with random tag files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/screen.h"
#include "terminal/console_state.h"
#include "tests/support/reference_store.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/viewer_config.h"

using namespace viewer;

namespace {

using viewer_testing::all_lines;
using viewer_testing::ViewerTest;

struct Pair {
  std::string data;
  std::string tags;
  bool with_tags;
};

class StoreModel : public ViewerTest {
 protected:
  void TearDown() override {
    reference_store::free_lines(&model_);
    reference_store::line_memory_budget = 0;
    ViewerTest::TearDown();
  }

  // Loads both stores from the same files and compares them; moves are
  // applied to both and the view compared after each.
  void compare(const Pair& p, const std::vector<int>& moves, const std::string& what) {
    write_file("CAP.TXT", p.data);
    std::remove("CAP.MRG");
    if (p.with_tags) write_file("CAP.MRG", p.tags);
    put_text(23 * 80, 0x31, std::string(80, ' ').c_str());
    ASSERT_EQ(reference_store::load_capture(&model_, "CAP.TXT"), 0) << what;
    model_row_ = hosted::screen_row_text(23);
    std::vector<int> model_attrs = row23_attrs();
    put_text(23 * 80, 0x31, std::string(80, ' ').c_str());
    ASSERT_EQ(load("CAP.TXT"), 0) << what;
    EXPECT_EQ(hosted::screen_row_text(23), model_row_) << what;
    EXPECT_EQ(row23_attrs(), model_attrs) << what;
    ASSERT_EQ(store_.line_count, model_.line_count) << what;
    std::vector<TextLine> lines = all_lines(store_);
    const reference_store::TextLine* m = model_.first_line;
    for (size_t i = 0; i < lines.size(); ++i, m = m->next) {
      ASSERT_NE(m, nullptr) << what;
      ASSERT_EQ(lines[i].used, m->used) << what << " line " << i + 1;
      for (int c = 0; c < m->used; ++c) ASSERT_EQ(lines[i].cells[c], m->cells[c]) << what << " line " << i + 1 << " cell " << c;
    }
    EXPECT_EQ(m, nullptr) << what;
    for (int move : moves) {
      apply(move);
      ASSERT_EQ(store_.view_top_no, model_.view_top_no) << what << " move " << move;
    }
  }

  void apply(int move) {
    switch (move) {
      case 0: scroll_back(&store_, 1), reference_store::scroll_back(&model_, 1); break;
      case 1: scroll_forward(&store_, 1), reference_store::scroll_forward(&model_, 1); break;
      case 2: scroll_back(&store_, 22), reference_store::scroll_back(&model_, 22); break;
      case 3: scroll_forward(&store_, 22), reference_store::scroll_forward(&model_, 22); break;
      case 4: jump_to(&store_, 0), reference_store::jump_to(&model_, 0); break;
      default: jump_to(&store_, -1), reference_store::jump_to(&model_, -1); break;
    }
  }

  static std::vector<int> row23_attrs() {
    std::vector<int> attrs;
    for (int c = 0; c < 80; ++c) attrs.push_back(hosted::screen_row_attr(23, c));
    return attrs;
  }

  reference_store::LineStore model_{};
  std::string model_row_;  // row 23 as the model's load left it
};

const std::vector<int> every_move = {1, 3, 3, 0, 2, 5, 1, 0, 4, 3, 5, 2, 2, 2, 2};

TEST_F(StoreModel, FixtureCasesGiveTheModelsCells) {
  viewer_config.color1[0] = 0x0E;
  std::string text;
  for (int i = 1; i <= 100; ++i) text += std::to_string(10000 + i) + std::string(75, '.');
  const std::vector<std::pair<std::string, Pair>> cases = {
      {"empty", {"", "", false}},
      {"empty_with_tags", {"", "", true}},
      {"eighty", {std::string(80, 'a'), std::string(80, '1'), true}},
      {"eighty_one", {std::string(80, 'a') + "b", "", false}},
      {"mnemonic_split", {std::string(78, 'x') + "\r", std::string(79, '2'), true}},
      {"crlf", {"ab\r\ncd", "012301", true}},
      {"edges", {std::string("\x7f\x80 ~\x1f\xff\0", 7), "3210x4/", true}},
      {"tags_short", {std::string(300, 'z'), std::string(200, '1'), true}},
      {"tags_long", {std::string(250, 'z'), std::string(260, '1'), true}},
      {"tags_empty", {std::string(300, 'z'), "", true}},
      {"tags_one_more", {std::string(125, 'z'), std::string(126, '3'), true}},
      {"hundred_lines", {text, std::string(text.size(), '2'), true}},
      {"fifteen_lines", {text.substr(0, 15 * 80), "", false}},
      {"thirty_lines", {text.substr(0, 30 * 80), std::string(30 * 80, '0'), true}},
      {"many_marks", {std::string(80 * 1000 + 7, '\x01'), std::string(80 * 1000 + 7, '3'), true}},
  };
  for (const auto& [what, pair] : cases) compare(pair, every_move, what);
}

// With room for 256 lines in each store, both loads stop at the same cell,
// a mnemonic cut at the limit included, with the same messages on row 23.
TEST_F(StoreModel, RunningOutOfMemoryStopsBothAtTheSameCell) {
  std::mt19937 rng(1225);
  std::string text, noise, noise_tags;
  for (int i = 1; i <= 300; ++i) text += std::to_string(10000 + i) + std::string(75, '.');
  for (int i = 0; i < 40000; ++i) {
    noise += static_cast<char>(rng() % 256);
    noise_tags += static_cast<char>('0' + rng() % 4);
  }
  const int limit = 2 * MARK_LINES;
  const std::vector<std::pair<std::string, Pair>> cases = {
      {"text", {text, std::string(text.size(), '1'), true}},
      {"mnemonic_at_the_limit", {std::string(limit * 80 - 2, 'x') + "\r" + std::string(500, 'y'), "", false}},
      {"binary", {noise, noise_tags, true}},
      {"binary_tags_short", {noise, noise_tags.substr(0, 30000), true}},
  };
  for (const auto& [what, pair] : cases) {
    reference_store::line_memory_budget = reference_store::budget_for_lines(limit);
    line_memory_budget = 2 * sizeof(uint64_t);  // two index marks
    compare(pair, every_move, what);
    EXPECT_EQ(store_.line_count, limit) << what;
    EXPECT_NE(model_row_.find("Error adding character"), std::string::npos) << what << ": " << model_row_;
  }
}

// Random captures: bytes of every kind in runs, tag files of the same length
// or a little shorter or longer, with digits outside 0 to 3 among them.
TEST_F(StoreModel, RandomCapturesGiveTheModelsCells) {
  std::mt19937 rng(20261224);
  for (int round = 0; round < 1000; ++round) {
    Pair p;
    size_t length = rng() % 4 == 0 ? rng() % 40000 : rng() % 3000;
    int printable = static_cast<int>(rng() % 101);
    while (p.data.size() < length) {
      bool text = static_cast<int>(rng() % 100) < printable;
      p.data += text ? static_cast<char>(0x20 + rng() % 95) : static_cast<char>(rng() % 256);
    }
    for (size_t i = 0; i < length; ++i) p.tags += rng() % 20 == 0 ? static_cast<char>(rng() % 256) : static_cast<char>('0' + rng() % 4);
    switch (rng() % 5) {
      case 0: p.with_tags = false; break;
      case 1: p.tags.resize(rng() % (length + 1)); p.with_tags = true; break;
      case 2: p.tags += std::string(rng() % 300, '2'); p.with_tags = true; break;
      default: p.with_tags = true; break;
    }
    std::vector<int> moves;
    for (int k = 0; k < 12; ++k) moves.push_back(static_cast<int>(rng() % 6));
    compare(p, moves, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
