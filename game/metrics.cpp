/*
 * Turns the state of the world into scores for each village. Creature and wildlife averages come
 * first and are shared by all inhabited villages; sums over living villagers follow, and the last
 * loop joins the two by village number. A village without living villagers takes fixed ruin values
 * instead, so no average divides by a head count of zero. Stocks, livestock, guard coverage and
 * the spawn budget are read from the village record itself, so what a reset clears also lowers
 * later refreshes.
 */
#include "game/metrics.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "game/numeric.h"
#include "game/tables.h"

namespace vc::game {
namespace {

// Weight totals at or below this count as no species at all, which keeps the averages from
// dividing by zero.
constexpr float kEps = std::numeric_limits<float>::epsilon();

// Shares of one species in the three wildlife averages. A zero leaves the species out of that
// average instead of pulling it down.
struct SpeciesWeights {
  float food;
  float draught;
  float predator;
};

// Keys must match exactly. Any other key gets the last row, which is nonzero in all three columns,
// so an unlisted species also adds to predator pressure.
SpeciesWeights species_weights(std::string_view key) {
  if (key == "deer") return {1.0f, 0.1f, 0.0f};
  if (key == "boar") return {1.1f, 0.0f, 0.04f};
  if (key == "goat") return {0.85f, 0.55f, 0.0f};
  if (key == "sheep") return {0.88f, 0.42f, 0.0f};
  if (key == "rabbit") return {0.9f, 0.1f, 0.0f};
  if (key == "chicken") return {0.6f, 0.12f, 0.0f};
  if (key == "crab") return {0.72f, 0.05f, 0.0f};
  if (key == "reef_fish") return {1.25f, 0.08f, 0.0f};
  if (key == "ox") return {0.35f, 0.92f, 0.0f};
  if (key == "pack_mule") return {0.3f, 1.0f, 0.0f};
  if (key == "wolf") return {0.0f, 0.0f, 0.45f};
  return {0.4f, 0.1f, 0.08f};
}

struct Aggregate {
  std::uint64_t n = 0;
  float hunger = 0.0f;
  float hope = 0.0f;
  float belonging = 0.0f;
  float comfort = 0.0f;
  float suspicion = 0.0f;
  float fear = 0.0f;
  std::uint64_t criminals = 0;
  std::uint64_t cultists = 0;
};

// food_stock, cooked_food and structure_count are left alone, so remaining stocks count towards
// food security again once somebody lives here.
void reset_empty(VillageRecord &v) {
  v.population = 0;
  v.political_temperature = 1.0f;
  v.morale = 0.0f;
  v.food_security = 0.0f;
  v.danger = 1.0f;
  v.leader_villager_id.reset();
  v.leadership_legitimacy = 0.0f;
  v.unrest = 1.0f;
  v.organization = 0.0f;
  v.threat_spawn_cooldown_ticks = 0;
  v.threat_spawn_budget = 0.0f;
  reset_empty_village_stores(v.food_system, v.livestock);
  v.settlement_state = "claimable-ruin";
  v.is_claimable = true;
}

}  // namespace

void reset_empty_village_stores(VillageFoodSystem &food_system, VillageLivestock &livestock) {
  food_system.rationing_policy = "strict";
  food_system.preserved_food = 0.0f;
  livestock.goats = 0;
  livestock.rabbits = 0;
  livestock.chickens = 0;
  livestock.pack_animals = 0;
}

void refresh_world_metrics(GameWorld &world) {
  // World-wide terms.
  float creature_pressure = 0.0f;
  if (!world.creatures.empty()) {
    float sum = 0.0f;
    for (const Creature &c : world.creatures) sum += c.pressure;
    creature_pressure = 0.43f * (sum / u64_to_f32(world.creatures.size()));
  }
  float food_sum = 0.0f, food_total = 0.0f;
  float draught_sum = 0.0f, draught_total = 0.0f;
  float predator_sum = 0.0f, predator_total = 0.0f;
  for (const EcologyEntry &e : world.ecology) {
    // A capacity of 0 counts as 1. The ratio may exceed 1; only the weighted average is clamped,
    // so an overstocked species can make up for a scarce one.
    const float r = static_cast<float>(e.current) / static_cast<float>(e.carrying_capacity > 1 ? e.carrying_capacity : 1u);
    const SpeciesWeights w = species_weights(e.species_key);
    if (w.food > 0.0f) {
      food_sum += r * w.food;
      food_total += w.food;
    }
    if (w.draught > 0.0f) {
      draught_sum += r * w.draught;
      draught_total += w.draught;
    }
    if (w.predator > 0.0f) {
      predator_sum += r * w.predator;
      predator_total += w.predator;
    }
  }
  // Deer at ratio 0.5 and rabbits at 1.0 give (0.5 + 0.9) / 1.9, about 0.74, and so a supply of
  // about 0.147. With no food species the supply is 0.1, the same as for a half-stocked ecology.
  const float wildlife_food_supply = food_total <= kEps ? 0.1f : 0.2f * clamp01(food_sum / food_total);
  const float draught_animal_supply = draught_total <= kEps ? 0.0f : clamp01(draught_sum / draught_total);
  const float predator_pressure = predator_total <= kEps ? 0.0f : clamp01(predator_sum / predator_total);

  // Structure count per village number; a later plan with the same number wins.
  std::unordered_map<std::uint64_t, std::uint32_t> structure_counts;
  for (const VillagePlan &plan : world.village_plans) {
    const std::size_t n = plan.structures.size();
    structure_counts[id_number(plan.site.id)] = n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
  }

  // Living villagers per village, summed in list order.
  std::unordered_map<std::uint64_t, Aggregate> aggregates;
  for (const Villager &v : world.villagers) {
    // The dead must be skipped before the map is indexed: indexing creates an entry, and a village
    // of only dead villagers would then divide by n = 0 instead of becoming a ruin.
    if (!v.alive()) continue;
    Aggregate &a = aggregates[v.role.village_id];
    ++a.n;
    a.hunger += v.needs.hunger;
    a.hope += v.memory.hope;
    a.belonging += v.needs.belonging;
    a.comfort += v.needs.comfort;
    a.suspicion += v.memory.suspicion;
    a.fear += v.memory.trauma;
    if (v.status_flags.flagged_criminal) ++a.criminals;
    if (v.status_flags.flagged_cultist) ++a.cultists;
  }

  for (VillageRecord &village : world.villages) {
    const auto found = aggregates.find(village.id);
    if (found == aggregates.end()) {
      reset_empty(village);
    } else {
      const Aggregate &a = found->second;
      const float n = u64_to_f32(a.n);
      const float hunger = a.hunger / n;
      const float hope = a.hope / n;
      const float belonging = a.belonging / n;
      const float comfort = a.comfort / n;
      const float suspicion = a.suspicion / n;
      const float fear = a.fear / n;
      const float criminal = u64_to_f32(a.criminals) / n;
      const float cultist = u64_to_f32(a.cultists) / n;
      village.population = a.n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(a.n);
      village.settlement_state = "active";
      village.is_claimable = false;
      const VillageLivestock &stock = village.livestock;
      // Widened before adding, so two large capacities cannot wrap around.
      const std::uint64_t room = static_cast<std::uint64_t>(stock.pen_capacity) + stock.barn_capacity;
      // With room for 26, 20 chickens and 4 pack animals count as 10 + 3 = 13 head, a load of 0.5.
      const float load = min_f(1.0f, (static_cast<float>(stock.goats) + static_cast<float>(stock.rabbits) +
                                      0.5f * static_cast<float>(stock.chickens) +
                                      0.75f * static_cast<float>(stock.pack_animals)) /
                                         u64_to_f32(room > 1 ? room : 1));
      const float stores =
          clamp01((village.food_stock + village.cooked_food + village.food_system.preserved_food) / 14.0f);
      // The terms can add up to 1.12, so the clamp is needed at the top end: a village can reach 1
      // with one of them short.
      village.food_security = clamp01((1.0f - hunger) * 0.5f + wildlife_food_supply + 0.2f * stores + 0.14f * load +
                                      0.08f * draught_animal_supply);
      village.morale = clamp01(0.4f * hope + 0.3f * belonging + 0.2f * comfort - 0.2f * fear +
                               0.05f * draught_animal_supply - 0.03f * predator_pressure);
      village.danger = clamp01(0.22f * suspicion + creature_pressure + 0.15f * criminal + 0.12f * fear +
                               0.08f * cultist + 0.12f * predator_pressure -
                               0.08f * village.structure_effects.guard_coverage);
      // The four weights add up to 1, so the score reaches 1 only when all four averages do.
      village.political_temperature =
          clamp01(0.36f * suspicion + 0.22f * fear + 0.28f * criminal + 0.14f * cultist);
      // The budget is not derived here; the value already on the record is only brought into
      // range.
      village.threat_spawn_budget = clamp_f(village.threat_spawn_budget, 0.0f, 1.25f);
    }
    // Runs for ruins too. A village without a plan keeps its earlier count.
    if (const auto count = structure_counts.find(village.id); count != structure_counts.end()) {
      village.structure_count = count->second;
    }
  }
}

}  // namespace vc::game
