// Construction: villages plan new structures from a fixed set of
// prototypes, find free ground near the structures they belong with, pay
// from their stockpile and send a builder; the builders' work raises the
// sites to completion, when the structure joins the village plan with its
// effect and a new dwelling goes to the household that needs it most; and
// villages pull down the one structure they need least.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "game/economy.h"
#include "game/terrain.h"
#include "game/world.h"

namespace vc::game {

struct StructurePrototype {
  std::string_view kind;
  std::string_view prototype_id;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::uint32_t build_ticks = 0;
  RuntimeVillageZoneKind zone = RuntimeVillageZoneKind::CivicCore;
};

// The prototype the planner raises for a kind; nothing for a kind it does
// not build. A farm plot takes 5 ticks (4 on a homestead's list).
std::optional<StructurePrototype> structure_prototype(std::string_view kind);

// The index of the best builder of a village among the eligible villagers
// who are not fighting: building skill, a third of repairing, a fifth of
// hope, and a bonus for one bound to a village site; later villagers win
// ties. Nothing without a candidate.
std::optional<std::size_t> village_builder_index(const std::vector<Villager> &villagers, std::uint64_t village_id);

// The first anchor + offset, anchors outer and offsets inner, whose
// footprint is free; nothing when none is.
std::optional<GridPoint> find_site_near_anchors(const CellKeySet &occupied, const TerrainMask *grid,
                                                const std::vector<GridPoint> &anchors, std::uint32_t cols,
                                                std::uint32_t rows, std::string_view kind,
                                                const std::vector<GridPoint> &offsets);

// The prototype a village would plan now by its decision list, or nothing.
// Reads the village, its plan and the world; changes nothing.
std::optional<StructurePrototype> choose_construction(const GameWorld &world, const VillageRecord &village,
                                                      const VillagePlan &plan);

// Builder upkeep for every open site, then each village's planning on its
// ticks. Events go to `pending_events`.
void assign_or_plan_construction(GameWorld &world, std::vector<RuntimeEvent> &pending_events);

// The demolition score of one plan structure, given the counts of the
// plan's kinds and the village's food security and danger.
struct DemolitionScore {
  std::string id;
  std::string kind;
  double score = 0.0;
};
DemolitionScore demolition_score(const std::unordered_map<std::string, std::uint32_t> &kind_counts,
                                 float food_security, float danger, const PlanStructure &structure);

// On a village's demolition ticks: removes the plan structure it needs
// least, when it needs it little enough.
void maybe_autonomous_demolition(GameWorld &world, std::vector<RuntimeEvent> &pending_events);

// How much a household needs a new home: 0.08 per living member, plus 5
// without a dwelling (or in one that holds nobody), plus the overcrowding
// of its dwelling.
float household_housing_need(const std::unordered_map<std::string, std::string> &housing,
                             const std::unordered_set<std::uint64_t> &living, const Household &household);

// Adds the tick's work to the open sites with the milestone events, and
// completes every open site at its build ticks (also one brought there
// outside the tick's work). Food and livestock effects of a completion go
// through `economy`'s working copies while the tick holds them.
void advance_construction_sites(GameWorld &world, const std::map<std::string, std::uint32_t> &construction_work,
                                EconomyTick &economy, std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game
