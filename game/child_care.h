// Children and adolescents: they age, follow and eat through the adult who
// cares for them, and without one pass through a short grace window into
// an orphan crisis. A caregiver from another household takes the child in
// after the villager loop (the foster move).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "game/economy.h"
#include "game/path_search.h"
#include "game/runtime_context.h"
#include "game/world.h"

namespace vc::game {

// Ticks of care grace a child has once it loses its caregiver.
inline constexpr std::uint32_t kCareGraceTicks = 30;

// A child taken into care by an adult of another household this tick.
struct FosterPair {
  std::uint64_t child_id = 0;
  std::uint64_t caregiver_id = 0;
  bool operator==(const FosterPair &) const = default;
};

// What the care of one young villager reads of the tick.
struct ChildCareInputs {
  // The villagers as they stood when the villager step began.
  const std::vector<VillagerAtStart> *villagers = nullptr;
  const std::unordered_map<std::uint64_t, std::uint64_t> *household_index = nullptr;
  const std::unordered_map<std::uint64_t, GridPoint> *tile_index = nullptr;
  // The village's working stores and food system copy; null without.
  VillageSurvivalState *survival = nullptr;
  VillageEconomyCopy *economy = nullptr;
  // The tick's step in whole milliseconds.
  std::uint32_t step_ms = 250;
  std::uint64_t tick_count = 0;
  PathTerrain terrain;
  std::uint64_t terrain_revision = 0;
  PathCache *paths = nullptr;
};

// The caregiver of a young villager among the living adults and elders of
// its village in `villagers`: a parent first, then a member of its
// household, then the lowest score of distance, kindness, loyalty, hunger
// and rest (the earlier on a tie).
std::optional<std::uint64_t> find_caregiver(const Villager &child, const std::vector<VillagerAtStart> &villagers);

// The care turn of a living Child or Adolescent: aging, caregiver, care
// state, care meal, events, shown job and following. Adds a pair to
// `fosters` when the caregiver belongs to another household. Returns
// whether the villager is still young (its turn then ends after the death
// check); false for adults and elders, which it leaves untouched, and for a
// child that came of age this tick.
bool update_child_care(Villager &child, const ChildCareInputs &in, std::vector<FosterPair> &fosters,
                       std::vector<RuntimeEvent> &pending_events);

// After the villager loop: each fostered child joins its caregiver's
// household, or falls back into care grace when the move cannot be made.
void apply_foster_moves(GameWorld &world, std::uint64_t tick_count, const std::vector<FosterPair> &fosters,
                        std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game
