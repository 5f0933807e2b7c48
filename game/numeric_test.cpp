/*
 * Pins the numeric helpers to exact values rather than tolerances. The sine is compared with a
 * reference rounded from the double sine, over random and hand-picked floats. The other helpers
 * are checked where their behaviour changes: NaN operands, the edges of the integer ranges,
 * rounding ties and the border of a grid. The tests share constants and the reference function but
 * no mutable state, so their order does not matter.
 */
#include "game/numeric.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace vc::game {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The correctly rounded single-precision sine, taken from the double sine
// (good to well under a float ulp on every input).
float reference_sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }

TEST(GameSine, MatchesTheRoundedDoubleSineAcrossTheWholeRange) {
  // The fixed seed repeats the generator's sequence from run to run, so a failing input turns up
  // again.
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> near(-2000.0, 2000.0);
  int checked = 0;
  for (int i = 0; i < 200000; ++i) {
    // Any finite float bit pattern: covers tiny, subnormal and huge values,
    // where the argument reduction needs many bits of 2/pi.
    const float any = std::bit_cast<float>(static_cast<std::uint32_t>(gen()));
    // NaN compares equal to nothing, itself included, so non-finite patterns are left to the
    // special-value test.
    if (std::isfinite(any)) {
      // Bits are compared because -0 and +0 are equal as floats but must be told apart here.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(game_sinf(any)), std::bit_cast<std::uint32_t>(reference_sin(any)))
          << std::hexfloat << any;
      ++checked;
    }
    // Random bit patterns spread over the exponents, about half of them below 1 in size, so a
    // second draw covers -2000 to 2000 evenly.
    const float small = static_cast<float>(near(gen));
    ASSERT_EQ(game_sinf(small), reference_sin(small)) << std::hexfloat << small;
  }
  // One pattern in 256 is not finite, so about 199,200 of the 200,000 draws should get checked; a
  // count far below that means the filter skips too much.
  EXPECT_GT(checked, 190000);
}

TEST(GameSine, HardArgumentsAndSpecialValues) {
  // Floats closest to multiples of pi/2, the edge of the unreduced range,
  // the largest float and the seed-sized arguments of the terrain noise.
  const float cases[] = {0x1.921fb6p+0f, 0x1.921fb6p+1f, 0x1.2d97c8p+3f, 0x1.fffffep+127f, 0.78125f,
                         0x1.8fffffp-1f, 1e22f,          2.5e17f,        0x1p-149f,       0x1p-126f};
  for (const float x : cases) {
    EXPECT_EQ(game_sinf(x), reference_sin(x)) << std::hexfloat << x;
    EXPECT_EQ(game_sinf(-x), -game_sinf(x)) << std::hexfloat << x;
  }
  // -0.0f == 0.0f holds, so the sign bit has to be asked for directly.
  EXPECT_TRUE(std::signbit(game_sinf(-0.0f)));
  EXPECT_EQ(game_sinf(0.0f), 0.0f);
  EXPECT_TRUE(std::isnan(game_sinf(kNaN)));
  EXPECT_TRUE(std::isnan(game_sinf(kInf)));
  EXPECT_TRUE(std::isnan(game_sinf(-kInf)));
}

TEST(NanIgnoringHelpers, PickTheNumberOverNaN) {
  EXPECT_EQ(min_f(kNaN, 2.0f), 2.0f);
  EXPECT_EQ(min_f(2.0f, kNaN), 2.0f);
  EXPECT_EQ(max_f(kNaN, -1.0f), -1.0f);
  EXPECT_EQ(max_f(3.0f, kNaN), 3.0f);
  EXPECT_TRUE(std::isnan(max_f(kNaN, kNaN)));
  EXPECT_EQ(min_f(1.0f, 2.0f), 1.0f);
  EXPECT_EQ(max_f(1.0f, 2.0f), 2.0f);
  // A NaN value clamps to the lower bound; bounds apply lower first.
  EXPECT_EQ(clamp_f(kNaN, 0.45f, 1.65f), 0.45f);
  EXPECT_EQ(clamp_f(2.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(clamp_f(-2.0f, 0.0f, 1.0f), 0.0f);
  // With the bounds crossed, the lower one lifts 0.5 to 1 and the upper one then cuts it to 0.
  EXPECT_EQ(clamp_f(0.5f, 1.0f, 0.0f), 0.0f);
  EXPECT_EQ(clamp01(kInf), 1.0f);
  EXPECT_EQ(clamp01(-kInf), 0.0f);
}

TEST(SaturatingCast, TruncatesAndSaturates) {
  EXPECT_EQ(saturating_cast<std::int32_t>(2.9f), 2);
  EXPECT_EQ(saturating_cast<std::int32_t>(-2.9f), -2);
  EXPECT_EQ(saturating_cast<std::int32_t>(kNaN), 0);
  EXPECT_EQ(saturating_cast<std::int32_t>(3e9f), std::numeric_limits<std::int32_t>::max());
  // Exactly 2^31, one past the largest value, so the upper check must include equality.
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483648.0f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturating_cast<std::int32_t>(-3e9f), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturating_cast<std::int32_t>(-2147483648.0f), std::numeric_limits<std::int32_t>::min());
  // -0.5 passes the range check and becomes 0 by truncation, while -7 is stopped by the check
  // itself.
  EXPECT_EQ(saturating_cast<std::uint32_t>(-0.5f), 0u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-7.0f), 0u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(kInf), std::numeric_limits<std::uint32_t>::max());
  // 2^32 - 256 is the largest float below 2^32 and must convert exactly instead of saturating.
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967040.0f), 4294967040u);
  // As a float this literal is 2^64, one past the range; the literal after it is 2^63, which still
  // fits.
  EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744e19f), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_cast<std::uint64_t>(9.2233720e18f), 9223372036854775808ull);
  EXPECT_EQ(saturating_cast<std::uint8_t>(300.0f), 255);
  EXPECT_EQ(saturating_cast<std::int64_t>(-kInf), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_cast<std::int32_t>(1e10), std::numeric_limits<std::int32_t>::max());
}

TEST(U64ToFloat, RoundsOnceToNearestEven) {
  struct Case {
    std::uint64_t in;
    float out;
  };
  // Floats step by 2 above 2^24 and by 2^40 above 2^63, so 16777217 and 2^63 + 2^39 are ties, and
  // one more unit on the latter must tip it upward.
  const Case cases[] = {
      {0, 0.0f},
      {16777215, 16777215.0f},
      {16777217, 16777216.0f},  // tie, to even
      {16777219, 16777220.0f},  // tie, to even (upward)
      {0x8000008000000001ull, 0x1.000002p+63f},  // through a double this would give 2^63
      {0x8000008000000000ull, 0x1p+63f},         // exact tie, to even
      {0x8000018000000000ull, 0x1.000004p+63f},  // exact tie, to even (upward)
      {std::numeric_limits<std::uint64_t>::max(), 0x1p+64f},
  };
  for (const Case &c : cases) EXPECT_EQ(u64_to_f32(c.in), c.out) << std::hex << c.in;
  // Doubles step by 2048 above 2^63: an excess of 1025 rounds up, while 1024 is a tie and goes to
  // even.
  EXPECT_EQ(u64_to_f64(0x8000000000000401ull), 0x1.0000000000001p+63);
  EXPECT_EQ(u64_to_f64(0x8000000000000400ull), 0x1p+63);
  EXPECT_EQ(u64_to_f64(std::numeric_limits<std::uint64_t>::max()), 0x1p+64);
  EXPECT_EQ(u64_to_f64(12345), 12345.0);
}

TEST(TileArithmetic, SaturatesInsteadOfWrapping) {
  EXPECT_EQ(sat_add_i32(std::numeric_limits<std::int32_t>::max(), 1), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(sat_add_i32(std::numeric_limits<std::int32_t>::min(), -1), std::numeric_limits<std::int32_t>::min());
  // The second operand is 64 bits wide; cut to 32 bits it would be -1 and the sum 4.
  EXPECT_EQ(sat_add_i32(5, 4294967295ll), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(sat_add_u64(std::numeric_limits<std::uint64_t>::max(), 1), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(sat_add_u32(4294967290u, 10u), 4294967295u);
  EXPECT_EQ(sat_sub_u32(3, 5), 0u);
  // 79 * 128 + 127 = 10239, the last tile of 10240.
  EXPECT_EQ(grid_index(128, 80, 127, 79), std::optional<std::size_t>(10239));
  EXPECT_EQ(grid_index(128, 80, 128, 0), std::nullopt);
  EXPECT_EQ(grid_index(128, 80, -1, 0), std::nullopt);
  EXPECT_EQ(grid_index(-5, 80, 0, 0), std::nullopt);
  // The index, 4294967301, no longer fits 32 bits, so the product must be formed in 64.
  EXPECT_EQ(grid_index(std::numeric_limits<std::int32_t>::max(), 3, 7, 2),
            std::optional<std::size_t>(2ull * 2147483647ull + 7));
}

}  // namespace
}  // namespace vc::game
