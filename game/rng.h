// The game's one source of randomness: a 64-bit xorshift-multiply generator.
// Every random choice of generation, the tick and the cards goes through it,
// so the same seed and inputs always draw the same numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace vc::game {

struct GameRng {
  // Generator state; the output of a step is the new state. A zero state
  // stays zero, so owners start from `seeded`.
  std::uint64_t state = 0;

  static constexpr std::uint64_t kZeroSeedReplacement = 0x9e3779b97f4a7c15ull;
  static constexpr std::uint64_t kMultiplier = 0xa24baed4963ee407ull;

  // The seed, with 0 replaced by 0x9e3779b97f4a7c15.
  static GameRng seeded(std::uint64_t seed) {
    return GameRng{seed == 0 ? kZeroSeedReplacement : seed};
  }

  // One step: x ^= x << 7; x ^= x >> 9; x *= multiplier (wrapping).
  std::uint64_t next() {
    std::uint64_t x = state;
    x ^= x << 7;
    x ^= x >> 9;
    x *= kMultiplier;
    state = x;
    return x;
  }

  // One step; the top 24 bits as a fraction in [0, 1).
  float next_unit() { return static_cast<float>(static_cast<std::uint32_t>(next() >> 40)) / 16777216.0f; }

  // One step modulo n. n = 0 still costs one step and gives 0 (no caller
  // passes it; a division by zero would end the program).
  std::uint64_t next_below(std::uint64_t n) {
    const std::uint64_t x = next();
    return n == 0 ? 0 : x % n;
  }

  bool operator==(const GameRng &) const = default;
};

// Index drawn in proportion to the weights (negative and NaN weights count
// as 0; a total at or below the float epsilon picks uniformly). Always one
// step of the generator. An empty list costs its step and gives 0, which the
// caller must not use as an index.
std::size_t weighted_pick(GameRng &rng, std::span<const float> weights);
inline std::size_t weighted_pick(GameRng &rng, std::initializer_list<float> weights) {
  return weighted_pick(rng, std::span<const float>(weights.begin(), weights.size()));
}

}  // namespace vc::game
