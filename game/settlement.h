// The settlement update late in each tick: every village settles the
// accounts of the tick. The villagers' work moves food security, morale and
// danger; the economy's working copies go back to the village record;
// creature pressure and housing strain are applied; and the village's
// leaders hear of the tick's problems through warning events (housing
// strain, favouritism, stalled construction, unfinished works, failing and
// recovering food stores, dying and recovering fires).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "game/economy.h"
#include "game/runtime_context.h"
#include "game/threats.h"
#include "game/villager_work.h"
#include "game/world.h"

namespace vc::game {

// A village's open construction sites: how many, and the sum of their
// completion fractions (whole percents).
struct OpenSiteSummary {
  std::uint32_t count = 0;
  float completion_sum = 0.0f;
  bool operator==(const OpenSiteSummary &) const = default;
};
std::unordered_map<std::uint64_t, OpenSiteSummary> summarize_open_sites(const std::vector<ConstructionSite> &sites);

// What the settlement update reads besides the world. Null maps count as
// empty.
struct SettlementInputs {
  const WorkTallies *work = nullptr;
  const ThreatImpacts *threat_impact = nullptr;
  const std::unordered_map<std::uint64_t, HousingStrain> *housing_strain = nullptr;
};

// The update of every village in list order; the working copies of
// `economy` are written back on the way (and marked written back).
void run_settlement_update(GameWorld &world, EconomyTick &economy, const SettlementInputs &in,
                           std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game
