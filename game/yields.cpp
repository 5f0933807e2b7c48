/*
 * Settles one tick of gathering: work units per herd or node id become lost animals, village stock
 * and exhausted nodes. For animals the species total in the ecology table is the lasting figure;
 * herd populations are dealt out again from it at the end of each call. Nodes keep their own
 * remaining yield and pay into the stockpile of their village. Both work maps are ordered by id,
 * so results and events come in the same order for the same input.
 */
#include "game/yields.h"

#include <algorithm>
#include <limits>

#include "game/numeric.h"
#include "game/tables.h"

namespace vc::game {
namespace {

EcologyEntry *ecology_of(GameWorld &world, std::string_view species_key) {
  for (EcologyEntry &entry : world.ecology) {
    if (entry.species_key == species_key) return &entry;
  }
  return nullptr;
}

std::uint32_t add_units(std::uint32_t stock, std::uint32_t taken, std::uint32_t gain) {
  // Widened first: the product of two 32-bit values plus a third still fits in 64 bits, so the cap
  // below sees the true total.
  const std::uint64_t added = static_cast<std::uint64_t>(taken) * gain;
  const std::uint64_t total = stock + added;
  return total > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(total);
}

}  // namespace

// Gain per unit of work, not per node; an unknown kind falls through with the stockpile's
// defaults.
VillageStockpile node_unit_gain(std::string_view kind) {
  VillageStockpile gain;
  if (kind == "ore-seam") {
    gain.stone = 1;
    gain.ore = 2;
  } else if (kind == "stone-outcrop") {
    gain.stone = 2;
  } else if (kind == "timber-stand") {
    gain.wood = 2;
    gain.fiber = 1;
  } else if (kind == "reed-bank") {
    gain.fiber = 2;
  } else if (kind == "herb-patch") {
    gain.fiber = 1;
    gain.herbs = 2;
  } else if (kind == "essence-spring") {
    gain.essence = 1;
  }
  return gain;
}

void settle_animals(GameWorld &world, const std::map<std::string, std::uint32_t> &hunt_work,
                    std::uint64_t tick_count) {
  // Runs before the hunt, so it judges the populations the herds came in with. Only "scarce" is
  // reset here; other states are kept.
  for (AnimalHerd &herd : world.animals) {
    if (herd.population == 0) {
      herd.behavior_state = "scarce";
    } else if (herd.behavior_state == "scarce") {
      herd.behavior_state = std::string(animal_behavior_name(herd.species_key));
    }
  }

  for (const auto &[animal_id, units] : hunt_work) {
    const auto herd = std::find_if(world.animals.begin(), world.animals.end(),
                                   [&](const AnimalHerd &h) { return h.id == animal_id; });
    if (herd == world.animals.end()) continue;
    const std::uint32_t before = herd->population;
    // A hunt cannot take more than the herd holds: 5 units on a herd of 3 take 3 and leave it
    // "scattered", while 2 units leave 1 and "fleeing".
    const std::uint32_t taken = std::min(units, before);
    herd->population = before - taken;
    herd->behavior_state = units < before ? "fleeing" : "scattered";
    EcologyEntry *entry = ecology_of(world, herd->species_key);
    if (entry == nullptr) continue;
    // The total can be smaller than the sum of its herds, since the split below gives every herd
    // at least 1, so a plain subtraction could wrap.
    entry->current = sat_sub_u32(entry->current, taken);
    entry->hunted_recently = taken > 0;
  }

  for (EcologyEntry &entry : world.ecology) {
    // Growth comes after the hunt: one animal per species on ticks divisible by 4, stopping at
    // capacity.
    if (entry.current < entry.carrying_capacity && tick_count % 4 == 0) ++entry.current;
    if (tick_count % 6 == 0) entry.hunted_recently = false;
    const float fill =
        static_cast<float>(entry.current) / static_cast<float>(std::max<std::uint32_t>(1, entry.carrying_capacity));
    // Half full is the balance point: a full species adds 0.01 per call, an empty one loses 0.01.
    entry.reproduction_pressure = clamp01(entry.reproduction_pressure + 0.02f * (fill - 0.5f));
  }

  // The pointers stay valid because no herd is added or removed while they are in use.
  std::vector<AnimalHerd *> groups;
  for (const EcologyEntry &entry : world.ecology) {
    groups.clear();
    for (AnimalHerd &herd : world.animals) {
      if (herd.species_key == entry.species_key) groups.push_back(&herd);
    }
    if (groups.empty()) continue;
    const auto n = static_cast<std::uint32_t>(groups.size());
    // For example, 11 animals in 4 herds give q = 2 and r = 3, so the herds get 3, 3, 3 and 2.
    // This overwrites the populations left by the hunt, whose losses last through the species
    // total.
    const std::uint32_t q = entry.current / n;
    const std::uint32_t r = entry.current % n;
    const std::uint32_t base = q == 0 ? 1 : q;
    for (std::uint32_t i = 0; i < n; ++i) groups[i]->population = i < r ? base + 1 : base;
  }
}

void apply_resource_yields(GameWorld &world, const std::map<std::string, std::uint32_t> &node_work,
                           std::uint64_t tick_count, std::vector<RuntimeEvent> &events) {
  for (const auto &[node_id, units] : node_work) {
    // Exhausted nodes are inactive and so passed over, which keeps them from being reported again.
    const auto node = std::find_if(world.resource_nodes.begin(), world.resource_nodes.end(),
                                   [&](const ResourceNode &n) { return n.active && n.id == node_id; });
    if (node == world.resource_nodes.end()) continue;
    // With 5 left and 8 units of work, a timber stand gives 5 times its gain: 10 wood and 5 fiber.
    const std::uint32_t taken = std::min(units, node->remaining_yield);
    if (taken > 0 && node->village_id) {
      const auto village = std::find_if(world.villages.begin(), world.villages.end(),
                                        [&](const VillageRecord &v) { return v.id == *node->village_id; });
      if (village != world.villages.end()) {
        const VillageStockpile gain = node_unit_gain(node->kind);
        VillageStockpile &stock = village->stockpile;
        stock.wood = add_units(stock.wood, taken, gain.wood);
        stock.stone = add_units(stock.stone, taken, gain.stone);
        stock.ore = add_units(stock.ore, taken, gain.ore);
        stock.fiber = add_units(stock.fiber, taken, gain.fiber);
        stock.herbs = add_units(stock.herbs, taken, gain.herbs);
        stock.essence = add_units(stock.essence, taken, gain.essence);
      }
    }
    // Must be decided before the subtraction, which changes the value compared: 10 left and 6
    // taken leaves 4, and 4 <= 6 would wrongly read as dry.
    const bool runs_dry = node->remaining_yield <= taken;
    node->remaining_yield -= taken;
    if (!runs_dry) continue;
    node->active = false;
    node->respawn_cooldown_ticks = 14;
    events.push_back(RuntimeEvent{tick_count, "resource", node->kind + " exhausted",
                                  node->kind + " has been stripped for now and will recover later.", std::nullopt,
                                  node->village_id});
  }
}

}  // namespace vc::game
