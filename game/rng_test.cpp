#include "game/rng.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vc::game {
namespace {

// The state whose next step yields `target`: each part of the step is
// invertible (the multiplier is odd).
std::uint64_t state_before(std::uint64_t target) {
  std::uint64_t inverse = GameRng::kMultiplier;  // Newton: 5 rounds give 64 bits
  for (int i = 0; i < 5; ++i) inverse *= 2 - GameRng::kMultiplier * inverse;
  std::uint64_t x = target * inverse;
  std::uint64_t y = x;  // undo x ^= x >> 9
  for (int s = 9; s < 64; s += 9) y ^= x >> s;
  x = y;
  y = x;  // undo x ^= x << 7
  for (int s = 7; s < 64; s += 7) y ^= x << s;
  return y;
}

std::size_t pick_with_next(std::uint64_t next_state, std::vector<float> weights) {
  GameRng rng{state_before(next_state)};
  const std::size_t index = weighted_pick(rng, weights);
  EXPECT_EQ(rng.state, next_state);  // exactly one step
  return index;
}

TEST(GameRng, SeedingAndSteps) {
  EXPECT_EQ(GameRng::seeded(0).state, 0x9e3779b97f4a7c15ull);
  EXPECT_EQ(GameRng::seeded(5).state, 5u);
  GameRng one{1};
  EXPECT_EQ(one.next(), 0xc823191fb5b0e787ull);  // 1 ^ 128 = 129, >> 9 adds nothing, times the multiplier
  EXPECT_EQ(one.state, 0xc823191fb5b0e787ull);
  GameRng zero{0};
  EXPECT_EQ(zero.next(), 0u);  // the step itself keeps zero
  GameRng seeded = GameRng::seeded(0);
  EXPECT_EQ(seeded.next(), 0x706cf04f7e2010c2ull);
  // A copy continues the same sequence on its own.
  GameRng copy = seeded;
  EXPECT_EQ(copy.next(), seeded.next());
  EXPECT_EQ(state_before(0xc823191fb5b0e787ull), 1u);
}

TEST(GameRng, UnitFractionAndBoundedDraws) {
  GameRng top{state_before(std::numeric_limits<std::uint64_t>::max())};
  EXPECT_EQ(top.next_unit(), 16777215.0f / 16777216.0f);  // never 1.0
  GameRng low{state_before((1ull << 40) - 1)};
  EXPECT_EQ(low.next_unit(), 0.0f);
  GameRng mid{state_before(0x8000000000000000ull)};
  EXPECT_EQ(mid.next_unit(), 0.5f);

  GameRng a{state_before(1000)};
  EXPECT_EQ(a.next_below(7), 1000u % 7);
  // n = 0 must not divide by zero; it still costs its one step.
  GameRng b{state_before(1234)};
  EXPECT_EQ(b.next_below(0), 0u);
  EXPECT_EQ(b.state, 1234u);
  GameRng c{state_before(99)};
  EXPECT_EQ(c.next_below(1), 0u);
}

TEST(WeightedPick, Cases) {
  constexpr std::uint64_t kHalf = 0x8000000000000000ull;
  struct Case {
    const char *name;
    std::uint64_t next;
    std::vector<float> weights;
    std::size_t expected;
  };
  const Case cases[] = {
      {"all zero: uniform by modulo", 1000, {0, 0, 0}, 1000 % 3},
      {"all zero: uniform by modulo (2)", 1001, {0, 0, 0}, 1001 % 3},
      {"total at epsilon is uniform", 5, {1.1920929e-7f, 0, 0}, 5 % 3},
      {"negative weight skipped", kHalf, {-1, 2}, 1},
      {"roll of exactly 0 takes the first entry, even with weight 0", 0, {-1, 2}, 0},
      {"single entry", 0xffffffffffffffffull, {0.5f}, 0},
      {"weight equal to the roll fits", kHalf, {1, 1}, 0},
      {"just past the first weight", kHalf + (1ull << 40), {1, 1}, 1},
      {"NaN counts as 0", kHalf, {std::numeric_limits<float>::quiet_NaN(), 1, 1}, 1},
      {"u rounded to 1 walks to the last index", 0xffffffffffffffffull, {1, 1, 1}, 2},
      {"zero weights after the roll are passed over", kHalf + (1ull << 40), {1, 0, 0, 1}, 3},
  };
  for (const Case &c : cases) EXPECT_EQ(pick_with_next(c.next, c.weights), c.expected) << c.name;
}

TEST(WeightedPick, EmptyListDoesNotDivideByZero) {
  GameRng rng{state_before(77)};
  EXPECT_EQ(weighted_pick(rng, std::span<const float>{}), 0u);
  EXPECT_EQ(rng.state, 77u);
  GameRng listed{state_before(0x8000000000000000ull)};
  EXPECT_EQ(weighted_pick(listed, {1.0f, 1.0f}), 0u);
}

}  // namespace
}  // namespace vc::game
