// What the game knows about a structure kind ("house", "watch-post", ...):
// housing, shelter, class memberships and building cost, the plan summary
// that counts a plan's structures by class, stockpile payment and the food
// multiplier of a rationing policy. Kinds match whole and case-sensitively;
// an unknown kind behaves as "any other kind".
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "game/records.h"

namespace vc::game {

// A building cost, in the stockpile's six materials and order.
struct StructureCost {
  std::uint32_t wood = 0;
  std::uint32_t stone = 0;
  std::uint32_t ore = 0;
  std::uint32_t fiber = 0;
  std::uint32_t herbs = 0;
  std::uint32_t essence = 0;
  bool operator==(const StructureCost &) const = default;
};

// "house", "lean-to", "elder-hut", "family-house". "homestead-hut" has
// places and a shelter value but is not a housing kind.
bool is_housing_kind(std::string_view kind);
// People a dwelling holds: house 3, family-house 5, the others 2; 0 for
// every non-dwelling kind.
std::uint32_t housing_capacity(std::string_view kind);
// 0.68 house, 0.44 lean-to, 0.82 elder-hut, 0.92 family-house,
// 0.6 homestead-hut, 0.2 any other kind.
float shelter_quality(std::string_view kind);
bool is_utility_kind(std::string_view kind);
bool is_defense_kind(std::string_view kind);
// Kinds counted as work structures in the plan summary.
bool is_work_kind(std::string_view kind);
StructureCost construction_cost(std::string_view kind);

// Takes the cost when every material suffices, all or nothing.
bool try_spend_stockpile(VillageStockpile &stockpile, const StructureCost &cost);

// The eight counts of a plan's structures by class.
PlanSummary summarize_village_plan(std::span<const PlanStructure> structures);

// "lean" 0.86, "strict" 0.72, "generous" 1.08, anything else 1.0.
float rationing_multiplier(std::string_view policy);

}  // namespace vc::game
