// Numeric discipline of the simulation.
//
// The world must come out byte for byte the same on every build, so game
// code follows a few rules:
//  - every game float is a 32-bit `float`, literals carry `f`, and formulas
//    keep their written order and grouping (the folder is compiled with
//    -ffp-contract=off and never with fast-math);
//  - all noise goes through `game_sinf`, our own single-precision sine with
//    exact argument reduction, never the platform's;
//  - `min_f`, `max_f` and `clamp_f` ignore a NaN operand instead of passing
//    it on (a NaN value clamps to the lower bound);
//  - float-to-integer conversions saturate (`saturating_cast`), and a 64-bit
//    integer becomes a float with exactly one rounding (`u64_to_f32`);
//  - tile arithmetic is done in 64 bits and saturated back, so that it
//    cannot wrap.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace vc::game {

// sin(x) rounded to float. The argument is reduced modulo pi/2 exactly (a
// 128-bit window of 2/pi per exponent), the kernel runs in double, and the
// one final rounding to float gives the correctly rounded result except in
// cases far rarer than any game input hits. NaN and infinities give NaN.
float game_sinf(float x);

// The generation noise: frac(sin(v) * 43758.547), in [0, 1).
float sine_noise(float v);

// The seed shift of a noise layer: (seed + k, wrapping) as a float, times
// 0.0137. The seed is used as supplied (0 stays 0).
float seed_offset(std::uint64_t seed, std::uint64_t k);

// Minimum and maximum that return the other operand when one is NaN.
inline float min_f(float a, float b) {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}
inline float max_f(float a, float b) {
  if (a != a) return b;
  if (b != b) return a;
  return b > a ? b : a;
}
// max with the lower bound first, then min with the upper: a NaN value gives
// `lo`, and when lo > hi the result is hi.
inline float clamp_f(float v, float lo, float hi) { return min_f(max_f(v, lo), hi); }
inline float clamp01(float v) { return clamp_f(v, 0.0f, 1.0f); }
inline float abs_f(float v) { return std::fabs(v); }

// Float to integer, truncating toward zero and saturating at the integer's
// range; NaN gives 0.
template <class I, class F>
I saturating_cast(F v) {
  static_assert(std::is_integral_v<I> && std::is_floating_point_v<F>);
  if (v != v) return 0;
  using L = std::numeric_limits<I>;
  // 2^digits, one past the largest value, is exact in every float type.
  const F upper = std::ldexp(static_cast<F>(1), L::digits);
  if (v >= upper) return L::max();
  if constexpr (std::is_signed_v<I>) {
    const F lower = static_cast<F>(L::min());
    if (v <= lower) return L::min();
  } else {
    if (!(v > static_cast<F>(-1))) return 0;
  }
  return static_cast<I>(v);
}

// Round-to-nearest-even conversions with exactly one rounding (never through
// an intermediate type): 0x8000008000000001 becomes 2^63 + 2^40.
float u64_to_f32(std::uint64_t v);
double u64_to_f64(std::uint64_t v);

// Saturating integer steps for counters and tile coordinates.
inline std::uint64_t sat_add_u64(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t s = a + b;
  return s < a ? std::numeric_limits<std::uint64_t>::max() : s;
}
inline std::uint32_t sat_add_u32(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t s = a + b;
  return s < a ? std::numeric_limits<std::uint32_t>::max() : s;
}
inline std::uint32_t sat_sub_u32(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }
inline std::int32_t sat_i32(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}
inline std::int32_t sat_add_i32(std::int32_t a, std::int64_t b) { return sat_i32(static_cast<std::int64_t>(a) + b); }

// Row-major index of tile (x, y) on a cols x rows grid, or nothing when the
// tile is off the grid or the grid has no positive size.
inline std::optional<std::size_t> grid_index(std::int32_t cols, std::int32_t rows, std::int32_t x,
                                             std::int32_t y) {
  if (cols <= 0 || rows <= 0 || x < 0 || y < 0 || x >= cols || y >= rows) return std::nullopt;
  return static_cast<std::size_t>(static_cast<std::int64_t>(y) * cols + x);
}

}  // namespace vc::game
