// The player's own orders, given through the villager the player follows
// (the MC): three cards for the MC's village and household, and thirteen
// directives that each pick the villager of the MC's village who needs it
// most, offered in twenty variants (five strategies by four scopes).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "game/cards/card_runtime.h"
#include "game/world.h"

namespace vc::game {

// One way of carrying out a directive: its key word, label, multiplier of
// the offer's score and description.
struct DirectiveMode {
  std::string_view key;
  std::string_view label;
  float multiplier;
  std::string_view description;
};

// Steady, urgent, careful, precise, adaptive.
extern const DirectiveMode kDirectiveStrategies[5];
// Balanced, single, household, village.
extern const DirectiveMode kDirectiveScopes[4];

// Appends the MC's cards and the directive variants; nothing without a
// living MC in an active village.
void generate_command_cards(const GameWorld &world, std::vector<CardOpportunity> &out);

// The twenty variants of one directive aimed at `target_id`, strategy-major,
// each scored max(0.05, base_score x strategy x scope); nothing when no
// living villager has that id.
void build_directive_variants(const std::vector<Villager> &villagers, std::vector<CardOpportunity> &out,
                              std::uint64_t mc_id, std::uint64_t mc_village_id, std::uint64_t target_id,
                              CardDomain domain, std::string_view base_key, std::string_view base_title,
                              std::string_view base_body, float base_score);

}  // namespace vc::game
