/*
 * Picks an index by walking the weights and subtracting each from a random share of their total.
 */
#include "game/rng.h"

#include <limits>

#include "game/numeric.h"

namespace vc::game {

std::size_t weighted_pick(GameRng &rng, std::span<const float> weights) {
  float total = 0.0f;
  for (const float w : weights) total = total + max_f(w, 0.0f);
  // Drawn before the early returns, so every path costs exactly one step.
  const std::uint64_t x = rng.next();
  if (weights.empty()) return 0;
  if (total <= std::numeric_limits<float>::epsilon()) return static_cast<std::size_t>(x % weights.size());
  const float u = static_cast<float>(u64_to_f64(x) * 0x1p-64);
  float roll = total * u;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const float w = max_f(weights[i], 0.0f);
    // With weights 1 and 3 and u = 0.5 the roll is 2: the first weight leaves 1, and the second
    // covers it.
    if (w >= roll) return i;
    roll = roll - w;
  }
  // Float rounding can leave a small remainder after the last weight, so the last index takes it.
  return weights.size() - 1;
}

}  // namespace vc::game
