// Household reform: the one operation the player runs through the MC. A
// card launches it against the most troubled household of the MC's
// village; while it runs, follow-up cards push its progress, risk and
// support; every tick it drifts, changes stage and, at its end, closes with
// a success, a partial result or a failure that reaches the household and
// its village. At most one operation runs at a time.
#pragma once

#include <string>
#include <vector>

#include "game/cards/card_runtime.h"
#include "game/world.h"

namespace vc::game {

inline constexpr const char *kHouseholdReformKey = "mc.operation.household_reform";
inline constexpr std::uint32_t kReformDurationTicks = 14;

// The sixth card generator: the running reform's step cards, or (when no
// operation runs) the launch card for the neediest household of the MC's
// village other than the MC's own, when its need is at least 0.62.
void generate_operation_cards(const GameWorld &world, std::vector<CardOpportunity> &out);

// The effects of the launch card and the five step cards, with strength x.
std::string resolve_reform_card(GameWorld &world, const CardOpportunity &record, float x);

// The tick's operation phase: each reform drifts, changes stage and closes
// (or is dropped when its owner, household or village is gone); events go
// to `pending`.
void advance_mc_operations(GameWorld &world, std::vector<RuntimeEvent> &pending);

}  // namespace vc::game
