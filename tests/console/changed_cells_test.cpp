// The changed cells of a row as a frame finds them: every cell that differs
// in its code or its attribute, whatever its bytes and its place in the
// row, and the runs a frame writes for them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "terminal/changed_cells.h"

namespace {

using hosted::CellMask;
using hosted::ROW_BYTES;
using hosted::ROW_CELLS;
using Runs = std::vector<std::pair<int, int>>;  // col, count

CellMask mask_of(const std::string& marks) {  // 'x' marks a cell, from cell 0 on
  CellMask m;
  for (int c = 0; c < static_cast<int>(marks.size()); ++c)
    if (marks[c] == 'x') (c < 64 ? m.low : m.high) |= 1ull << (c % 64);
  return m;
}

Runs runs_of(const CellMask& m) {
  Runs runs;
  hosted::for_each_run(m, [&](int col, int count) { runs.emplace_back(col, count); });
  return runs;
}

// The runs as a frame found them cell by cell: a changed cell starts a run,
// which takes in changed cells and gaps of at most RUN_GAP unchanged ones
// followed by a changed cell.
Runs runs_cell_by_cell(const bool* changed) {
  Runs runs;
  for (int col = 0; col < ROW_CELLS;) {
    if (!changed[col]) {
      ++col;
      continue;
    }
    int end = col + 1;
    for (;;) {
      while (end < ROW_CELLS && changed[end]) ++end;
      int next = end;
      while (next < ROW_CELLS && next - end <= hosted::RUN_GAP && !changed[next]) ++next;
      if (next >= ROW_CELLS || next - end > hosted::RUN_GAP) break;
      end = next;
    }
    runs.emplace_back(col, end - col);
    col = end;
  }
  return runs;
}

TEST(ChangedCells, RunsJoinShortGapsAndEndAtTheLastChangedCell) {
  const std::string gap4 = "xx....xx", gap5 = "xx.....xx";
  struct Case {
    std::string marks;
    Runs runs;
  } const cases[] = {
      {"", {}},
      {"x", {{0, 1}}},
      {gap4, {{0, 8}}},
      {gap5, {{0, 2}, {7, 2}}},
      {"x...x...x....x.....x", {{0, 14}, {19, 1}}},
      {std::string(79, '.') + "x", {{79, 1}}},
      {std::string(60, '.') + "xxxxxxxx..", {{60, 8}}},  // across the two words
      {std::string(62, '.') + "x...x", {{62, 5}}},
      {std::string(75, '.') + "x...x", {{75, 5}}},         // up to the last cell of the row
      {std::string(74, '.') + "x.....", {{74, 1}}},        // unchanged cells to the end stay out
      {std::string(80, 'x'), {{0, 80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marks);
    EXPECT_EQ(runs_of(mask_of(c.marks)), c.runs);
  }
  EXPECT_EQ(runs_of(hosted::every_cell()), (Runs{{0, 80}}));
}

TEST(ChangedCells, MaskRunsAreTheCellByCellRuns) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20000; ++trial) {
    bool changed[ROW_CELLS];
    CellMask m;
    unsigned density = rng() % 8;  // from rows nearly alike to rows nearly all changed
    for (int c = 0; c < ROW_CELLS; ++c) {
      changed[c] = rng() % 8 < density;
      if (changed[c]) (c < 64 ? m.low : m.high) |= 1ull << (c % 64);
    }
    ASSERT_EQ(runs_of(m), runs_cell_by_cell(changed)) << trial;
  }
}

// Rows that differ in chosen cells, by their code, their attribute or both,
// with bytes of every value (high bits set, zero, all ones).
TEST(ChangedCells, EveryDifferingCellIsFoundWhateverItsBytes) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 20000; ++trial) {
    uint8_t was[ROW_BYTES], now[ROW_BYTES];
    for (uint8_t& b : was) b = trial % 3 == 0 ? 0xFF : static_cast<uint8_t>(rng());
    std::memcpy(now, was, sizeof now);
    int changes = static_cast<int>(rng() % 12);
    if (trial % 50 == 0) changes = 200;  // nearly every cell
    for (int k = 0; k < changes; ++k) {
      int c = static_cast<int>(rng() % ROW_CELLS);
      unsigned which = rng() % 3;
      uint8_t delta = static_cast<uint8_t>(1u << (rng() % 8));
      if (which != 1) now[2 * c] ^= delta;
      if (which != 0) now[2 * c + 1] ^= delta;
    }
    CellMask want;
    int count = 0;
    for (int c = 0; c < ROW_CELLS; ++c)
      if (now[2 * c] != was[2 * c] || now[2 * c + 1] != was[2 * c + 1]) {
        (c < 64 ? want.low : want.high) |= 1ull << (c % 64);
        ++count;
      }
    for (CellMask got : {hosted::differing_cells(now, was), hosted::differing_cells_by_words(now, was)}) {
      ASSERT_EQ(got.low, want.low) << trial;
      ASSERT_EQ(got.high, want.high) << trial;
    }
    ASSERT_EQ(hosted::cells_differing(now, was), count) << trial;
    ASSERT_EQ(hosted::rows_differ(now, was), count != 0) << trial;
  }
}

TEST(ChangedCells, ADifferenceInAnyOneByteIsSeen) {
  uint8_t was[ROW_BYTES] = {}, now[ROW_BYTES] = {};
  EXPECT_FALSE(hosted::rows_differ(now, was));
  EXPECT_TRUE(hosted::differing_cells(now, was).empty());
  for (int b = 0; b < ROW_BYTES; ++b) {
    SCOPED_TRACE(b);
    now[b] = 0x80;
    EXPECT_TRUE(hosted::rows_differ(now, was));
    EXPECT_EQ(runs_of(hosted::differing_cells(now, was)), (Runs{{b / 2, 1}}));
    EXPECT_EQ(runs_of(hosted::differing_cells_by_words(now, was)), (Runs{{b / 2, 1}}));
    EXPECT_EQ(hosted::cells_differing(now, was), 1);
    now[b] = 0;
  }
}

}  // namespace
