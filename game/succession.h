// Who the player follows. While that villager lives nothing changes; when
// it has died the focus passes to a successor found by walking tiers of kin
// and neighbours from the closest bond outward; with nobody followed, the
// best-suited living adult anywhere takes the focus.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "game/world.h"

namespace vc::game {

// Ids of the living adults and elders, in list order.
std::vector<std::uint64_t> living_adult_ids(std::span<const Villager> villagers);

// 0.44 trust + 0.26 warmth + 0.12 attraction - 0.36 grievance - 0.18 tension
// of the first bond toward `other_id` (not clamped); 0 without one.
float bond_affinity(std::span<const VillagerRelationship> bonds, std::uint64_t other_id);

// How well the villager would carry the focus, 0 to 1.4.
float heir_score(const Villager &villager);

// The tie key of candidate `id` under `seed`: SplitMix64's output mix of
// (id x 0xa24baed4963ee407) XOR seed.
std::uint64_t succession_tie_key(std::uint64_t id, std::uint64_t seed);

// The tick's succession step. Its event goes straight to the world's
// records through push_event.
void refresh_active_player(GameWorld &world);

}  // namespace vc::game
