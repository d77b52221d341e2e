// The log panes' ring: the newest lines, oldest first, with their kinds.
#include "window/log_ring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/kind_colour.h"

namespace vlfw {
namespace {

std::vector<TLogLine> Lines(int first, int count, TLogKind kind = lkNormal) {
  std::vector<TLogLine> lines;
  for (int i = first; i < first + count; ++i) lines.push_back({kind, "line " + std::to_string(i)});
  return lines;
}

// Reads rows 0 to Count()-1, which the ring gives oldest first.
std::vector<std::string> Texts(const TLogRing& ring) {
  std::vector<std::string> texts;
  for (size_t row = 0; row < ring.Count(); ++row) texts.push_back(ring.Text(row));
  return texts;
}

// Plan(n) tells, for a batch of n, how many of its oldest lines are skipped, how many go in and
// how many held lines are dropped. In a ring of 5 holding 2, adding 8 skips 3, adds 5 and drops
// both held lines; holding 4, adding 3 overflows by 2.
TEST(LogRing, PlansWhatAnAdditionKeepsAndDrops) {
  struct TCase {
    size_t Held;
    size_t Adding;
    TLogRing::TPlan Plan;
  };
  // A ring of 5 lines.
  const TCase cases[] = {{0, 3, {0, 3, 0}}, {3, 2, {0, 2, 0}}, {4, 3, {0, 3, 2}},
                         {5, 5, {0, 5, 5}}, {2, 8, {3, 5, 2}}, {0, 0, {0, 0, 0}}};
  for (const TCase& c : cases) {
    TLogRing ring(5);
    // The held lines only set the ring's fill level before Plan is asked.
    auto held = Lines(0, static_cast<int>(c.Held));
    ring.Append(held);
    const TLogRing::TPlan plan = ring.Plan(c.Adding);
    EXPECT_EQ(plan.Skip, c.Plan.Skip) << c.Held << "+" << c.Adding;
    EXPECT_EQ(plan.Adding, c.Plan.Adding) << c.Held << "+" << c.Adding;
    EXPECT_EQ(plan.Dropped, c.Plan.Dropped) << c.Held << "+" << c.Adding;
  }
}

TEST(LogRing, KeepsTheNewestLinesInOrderAcrossTheWrap) {
  TLogRing ring(4);
  auto first = Lines(0, 3);
  // Append returns how many held lines it pushed out: 3 into an empty ring of 4 drop none.
  EXPECT_EQ(ring.Append(first), 0u);
  auto second = Lines(3, 3, lkError);
  EXPECT_EQ(ring.Append(second), 2u);
  EXPECT_EQ(Texts(ring), (std::vector<std::string>{"line 2", "line 3", "line 4", "line 5"}));
  EXPECT_EQ(ring.Kind(0), lkNormal);
  EXPECT_EQ(ring.Kind(1), lkError);
  // A batch longer than the ring keeps its newest lines only.
  auto flood = Lines(10, 9);
  EXPECT_EQ(ring.Append(flood), 4u);
  EXPECT_EQ(Texts(ring), (std::vector<std::string>{"line 15", "line 16", "line 17", "line 18"}));
  EXPECT_EQ(ring.Count(), 4u);
}

TEST(LogRing, HoldsAHundredThousandLinesByDefault) {
  TLogRing ring;
  EXPECT_EQ(ring.Capacity(), 100000u);
  auto lines = Lines(0, 100001);
  EXPECT_EQ(ring.Append(lines), 0u);
  EXPECT_EQ(ring.Count(), 100000u);
  EXPECT_EQ(ring.Text(0), "line 1");
}

TEST(LogRing, KindsAreNormalisedAndColoured) {
  TLogRing ring(8);
  std::vector<TLogLine> lines = {{lkNormal, "n"},
                                 {lkError, "e"},
                                 {lkSuccess, "s"},
                                 {lkDetail, "d"},
                                 {static_cast<TLogKind>(7), "x"}};
  ring.Append(lines);
  // lkDetail and the out-of-range kind 7 both read back as lkNormal.
  const TLogKind kinds[] = {lkNormal, lkError, lkSuccess, lkNormal, lkNormal};
  const uint32_t colours[] = {0x000000, 0xFF0000, 0x008000, 0x000000, 0x000000};
  for (size_t row = 0; row < 5; ++row) {
    EXPECT_EQ(ring.Kind(row), kinds[row]) << row;
    EXPECT_EQ(KindColour(ring.Kind(row)), colours[row]) << row;
  }
}

TEST(LogRing, JoinsTheRowsGivenAndMeasuresTheWidestLine) {
  TLogRing ring(8);
  std::vector<TLogLine> lines = {{lkNormal, "a"}, {lkNormal, "three"}, {lkNormal, "bb"}};
  ring.Append(lines);
  // The rows given are joined by one '\n', in the order given.
  EXPECT_EQ(ring.Join({0, 2}), "a\nbb");
  EXPECT_EQ(ring.Join({1, 9}), "three");  // rows past the end are left out
  EXPECT_EQ(ring.Join({}), "");
  // "three" is the widest line, 5 characters.
  EXPECT_EQ(ring.WidestLine(), 5u);
}

}  // namespace
}  // namespace vlfw
