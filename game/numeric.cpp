#include "game/numeric.h"

#include <bit>
#include <cmath>

namespace vc::game {
namespace {

// The first 512 bits of the binary expansion of 2/pi, most significant first
// (0.a2f9836e... in hex).
constexpr std::uint64_t kTwoOverPi[] = {
    0xa2f9836e4e441529ull, 0xfc2757d1f534ddc0ull, 0xdb6295993c439041ull, 0xfe5163abdebbc561ull,
    0xb7246e3a424dd2e0ull, 0x06492eea09d1921cull, 0xfe1deb1cb129a73eull, 0xe88235f52ebb4484ull,
};
constexpr int kTwoOverPiBits = 64 * 8;

// Bits start .. start + 63 of 2/pi as one word, bit 1 being the first bit
// after the binary point. Bits at positions 0 and below (the integer part)
// are zero.
std::uint64_t two_over_pi_bits(int start) {
  constexpr int kWords = kTwoOverPiBits / 64;
  auto word = [&](int w) { return w >= 0 && w < kWords ? kTwoOverPi[w] : std::uint64_t{0}; };
  if (start < 1) {
    // Leading zeros for the integer part, then the bits from position 1.
    const int zeros = 1 - start;
    return zeros >= 64 ? 0 : word(0) >> zeros;
  }
  const int index = start - 1;
  const int w = index / 64;
  const int offset = index % 64;
  if (offset == 0) return word(w);
  return (word(w) << offset) | (word(w + 1) >> (64 - offset));
}

// Taylor kernels in double on |r| <= pi/4 (plus a hair): the omitted terms
// are below 1e-19 relative, far under the double rounding noise.
double sin_kernel(double r) {
  const double r2 = r * r;
  double p = -1.0 / 121645100408832000.0;
  p = 1.0 / 355687428096000.0 + r2 * p;
  p = -1.0 / 1307674368000.0 + r2 * p;
  p = 1.0 / 6227020800.0 + r2 * p;
  p = -1.0 / 39916800.0 + r2 * p;
  p = 1.0 / 362880.0 + r2 * p;
  p = -1.0 / 5040.0 + r2 * p;
  p = 1.0 / 120.0 + r2 * p;
  p = -1.0 / 6.0 + r2 * p;
  return r + (r * r2) * p;
}

double cos_kernel(double r) {
  const double r2 = r * r;
  double p = 1.0 / 2432902008176640000.0;
  p = -1.0 / 6402373705728000.0 + r2 * p;
  p = 1.0 / 20922789888000.0 + r2 * p;
  p = -1.0 / 87178291200.0 + r2 * p;
  p = 1.0 / 479001600.0 + r2 * p;
  p = -1.0 / 3628800.0 + r2 * p;
  p = 1.0 / 40320.0 + r2 * p;
  p = -1.0 / 720.0 + r2 * p;
  p = 1.0 / 24.0 + r2 * p;
  return 1.0 + r2 * (-0.5 + r2 * p);
}

// pi/2 to double precision.
constexpr double kHalfPi = 1.57079632679489661923;

}  // namespace

float game_sinf(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t abs_bits = bits & 0x7fffffffu;
  if (abs_bits >= 0x7f800000u) return x - x;  // NaN for NaN and both infinities
  const bool negative = (bits >> 31) != 0;
  // Below 2^-12, sin(x) rounds to x itself (this also keeps the sign of -0).
  if (abs_bits < 0x39800000u) return x;
  // |x| < 0.78125 lies inside [-pi/4, pi/4]: no reduction.
  if (abs_bits < 0x3f480000u) return static_cast<float>(sin_kernel(static_cast<double>(x)));

  // |x| = m * 2^e with a 24-bit integer m. Then |x| * 2/pi mod 4 needs only
  // the bits of 2/pi from position e - 1 on (earlier bits add multiples of
  // 4). A 128-bit window W of them gives |x| * 2/pi ~ m * W * 2^-126 with an
  // error below 2^-102; bits 126..127 of the product are the quadrant and
  // the bits below form the fraction.
  const int exponent = static_cast<int>(abs_bits >> 23);
  const std::uint64_t m = (abs_bits & 0x7fffffu) | 0x800000u;
  const int e = exponent - 150;
  const int first = e - 1;
  const std::uint64_t w_hi = two_over_pi_bits(first);
  const std::uint64_t w_lo = two_over_pi_bits(first + 64);
  using u128 = unsigned __int128;
  const u128 product = ((static_cast<u128>(m) * w_hi << 64)) + static_cast<u128>(m) * w_lo;
  unsigned quadrant = static_cast<unsigned>(product >> 126) & 3u;
  const u128 fraction = product << 2;  // the fraction as a 128-bit fixed point
  // Round to the nearest quadrant: a fraction of one half or more counts
  // as negative from the next one, which the signed reading gives directly.
  if ((fraction >> 127) != 0) quadrant = (quadrant + 1) & 3u;
  const auto signed_fraction = static_cast<__int128>(fraction);
  const double r = static_cast<double>(signed_fraction) * 0x1p-128 * kHalfPi;

  double s = 0.0;
  switch (quadrant) {
    case 0: s = sin_kernel(r); break;
    case 1: s = cos_kernel(r); break;
    case 2: s = -sin_kernel(r); break;
    default: s = -cos_kernel(r); break;
  }
  if (negative) s = -s;
  return static_cast<float>(s);
}

float u64_to_f32(std::uint64_t v) {
  if (v < (1ull << 24)) return static_cast<float>(static_cast<std::uint32_t>(v));
  const int width = std::bit_width(v);
  const int shift = width - 24;
  std::uint64_t mantissa = v >> shift;
  const std::uint64_t rest = v & ((1ull << shift) - 1);
  const std::uint64_t half = 1ull << (shift - 1);
  if (rest > half || (rest == half && (mantissa & 1u) != 0)) ++mantissa;
  // A carry out of 24 bits (2^24) is still exact as a float.
  return std::ldexp(static_cast<float>(static_cast<std::uint32_t>(mantissa)), shift);
}

double u64_to_f64(std::uint64_t v) {
  if (v < (1ull << 53)) return static_cast<double>(static_cast<std::int64_t>(v));
  const int width = std::bit_width(v);
  const int shift = width - 53;
  std::uint64_t mantissa = v >> shift;
  const std::uint64_t rest = v & ((1ull << shift) - 1);
  const std::uint64_t half = 1ull << (shift - 1);
  if (rest > half || (rest == half && (mantissa & 1u) != 0)) ++mantissa;
  return std::ldexp(static_cast<double>(static_cast<std::int64_t>(mantissa)), shift);
}

float sine_noise(float v) {
  const float t = game_sinf(v) * 43758.547f;
  return t - std::floor(t);
}

float seed_offset(std::uint64_t seed, std::uint64_t k) { return u64_to_f32(seed + k) * 0.0137f; }

}  // namespace vc::game
