// What a played card does to the world. `resolve_opportunity` picks the
// effect of the card's action key, scales it (command cards by their
// strategy and scope words, orders carried out only in part by 0.55),
// changes the world and answers with one sentence for the player. No
// effect fails: when its target is gone it changes nothing and says so.
#pragma once

#include <string>
#include <string_view>

#include "game/cards/card_runtime.h"
#include "game/world.h"

namespace vc::game {

// The answer of a key that has no effect.
inline constexpr std::string_view kNoEffectHook = "The card resolved but no effect hook was registered.";

// The factor of a command card's strategy and scope words: the pieces of
// the key after its base key ("steady" and "balanced" when missing),
// multiplied and kept within [0.72, 1.35].
float command_variant_factor(std::string_view action_key);

// The strength an effect runs with: m times the variant factor for keys
// whose base key starts with "mc.", m itself for every other key.
float effective_multiplier(std::string_view action_key, float m);

// Carries out the card; m is 1 for an ordinary play, 0.55 for an order an
// executor carried out only in part.
std::string resolve_opportunity(GameWorld &world, const CardOpportunity &record, float m);

// The thirteen orders the MC gives one villager of its village, with the
// effective multiplier x; the first living villager whose id is the card's
// target number takes them. Answers the order's fallback sentence for any
// other key's target or a missing villager.
std::string resolve_villager_directive(GameWorld &world, const CardOpportunity &record, float x);

// `value` with `decimals` digits after the point, correctly rounded.
std::string fixed_decimals(float value, int decimals);

}  // namespace vc::game
