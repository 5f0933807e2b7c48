/*
 * Builds a whole starting world from one seed in a single pass. Terrain comes first, then
 * settlements and their plans, then wildlife and resources that are placed around those plans, and
 * last the events, journals, relations and derived figures. The terrain stays in a local variable
 * while later steps read it and moves into the world near the end. The player choice and the card
 * generator each mix the seed with their own stream constant, so neither takes draws from the
 * generator used for founding.
 */
#include "game/bootstrap.h"

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <vector>

#include "game/cards/card_runtime.h"
#include "game/founding.h"
#include "game/islands.h"
#include "game/loadouts.h"
#include "game/metrics.h"
#include "game/social_runtime.h"
#include "game/tables.h"
#include "game/village_plan.h"
#include "game/wildlife.h"

namespace vc::game {
namespace {

// Founding events carry tick 0 and no villager; only the village is optional.
RuntimeEvent founding_event(std::string category, std::string title, std::string body,
                            std::optional<std::uint64_t> village_id = std::nullopt) {
  return RuntimeEvent{0, std::move(category), std::move(title), std::move(body), std::nullopt, village_id};
}

// Adults and elders are preferred, anyone living is the fallback, and a world with nobody alive
// yields no player. The pick takes one draw modulo the list length, so it depends on villager
// order: a draw of 17 over 5 candidates takes index 2.
std::optional<std::uint64_t> pick_active_player(std::uint64_t seed, const std::vector<Villager> &villagers) {
  std::vector<std::uint64_t> candidates;
  for (const Villager &v : villagers) {
    if (v.alive() && (v.identity.life_stage == LifeStage::Adult || v.identity.life_stage == LifeStage::Elder)) {
      candidates.push_back(v.id);
    }
  }
  if (candidates.empty()) {
    for (const Villager &v : villagers) {
      if (v.alive()) candidates.push_back(v.id);
    }
  }
  // Also keeps the modulo below from dividing by zero.
  if (candidates.empty()) return std::nullopt;
  GameRng rng = GameRng::seeded(seed ^ kActivePlayerStream);
  return candidates[rng.next() % candidates.size()];
}

// Lines up each village's people in rows of four around the plan's core, in list order, with the
// core as their target. Villagers whose village has no plan keep the position they had.
void set_home_tiles(GameWorld &world) {
  std::map<std::uint64_t, GridPoint> centres;
  for (const VillageRecord &v : world.villages) {
    // If an id repeats, the first record with a plan decides the centre.
    if (centres.contains(v.id)) continue;
    if (const VillagePlan *plan = plan_of_village(world.village_plans, v.id)) {
      centres.emplace(v.id, GridPoint{plan->site.core_x, plan->site.core_y});
    }
  }
  std::map<std::uint64_t, std::int64_t> counts;
  for (Villager &v : world.villagers) {
    const auto centre = centres.find(v.role.village_id);
    if (centre == centres.end()) continue;
    // The count before the increment is this villager's slot, starting at 0 in each village.
    const std::int64_t c = counts[v.role.village_id]++;
    const std::int64_t cx = centre->second.x;
    const std::int64_t cy = centre->second.y;
    // With the core at (40, 30), slot 0 stands at (39, 29), slot 5 at (40, 30) and slot 7 at (42,
    // 30). The sum is done in 64 bits and clamped before it is narrowed.
    v.position.tile_x = static_cast<std::int32_t>(std::clamp<std::int64_t>(cx + c % 4 - 1, 0, 127));
    v.position.tile_y = static_cast<std::int32_t>(std::clamp<std::int64_t>(cy + c / 4 - 1, 0, 79));
    v.position.target_tile_x = centre->second.x;
    v.position.target_tile_y = centre->second.y;
    v.position.movement_state = MovementState::Idle;
    v.position.activity_level = 0.0f;
  }
}

}  // namespace

void initialize_card_runtime(GameWorld &world) {
  CardRuntime &cards = world.card_runtime;
  cards.hand.clear();
  cards.recent_card_keys.clear();
  cards.card_key_history.clear();
  cards.last_outcome.reset();
  cards.charge_ms = 0;
  cards.interval_ms = 5000;
  cards.cap_ms = 25000;
  cards.rng = GameRng::seeded(world.seed ^ kCardStream);
  cards.next_instance_number = 1;
  cards.hand_size_max = 5;
  // Must come last: the deal uses the generator, numbering and hand limit set above. A full first
  // hand of five leaves the next card number at 6.
  refill_hand(world, true);
}

GameWorld generate_world(std::uint64_t s, std::optional<TerrainMask> mask) {
  GameWorld world;
  GameRng rng = GameRng::seeded(s);
  const std::vector<SettlementSeed> seeds = settlement_seed_table(s);

  // A supplied mask replaces the painted terrain entirely, but the settlement seeds are used
  // either way.
  TerrainMask terrain = mask ? std::move(*mask) : generate_island_terrain(s, seeds);
  world.terrain_fields = terrain_field_update(s, terrain);
  const std::vector<Island> islands = label_islands(terrain);
  world.biome_mask = assign_island_biomes(s, terrain, islands);

  found_settlements(rng, seeds, world);

  // Villages beyond the end of the table reuse its last seed, which requires a table with at least
  // one entry.
  for (std::size_t p = 0; p < world.villages.size(); ++p) {
    // The default table gives one seed per village, in the same order.
    const SettlementSeed &seed = seeds[std::min(p, seeds.size() - 1)];
    world.village_plans.push_back(build_village_plan(p, world.villages[p], seed, s));
  }
  std::uint64_t adjusted = 0;
  for (VillagePlan &plan : world.village_plans) adjusted += fit_plan_to_terrain(plan, &terrain);
  // Counted only after fitting, since fitting can remove structures. A count too large for 32 bits
  // is held at the maximum.
  for (std::size_t p = 0; p < world.village_plans.size() && p < world.villages.size(); ++p) {
    const std::size_t n = world.village_plans[p].structures.size();
    world.villages[p].structure_count = n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
  }

  world.ecology = seed_ecology(s);
  world.creatures = seed_creatures();
  // Runs after the plans are fitted and the ecology is seeded, because it reads both.
  world.animals = place_animal_groups(s, world.ecology, world.villages, world.village_plans, terrain);
  world.resource_nodes = place_resource_nodes(s, world.villages, world.village_plans, terrain, *world.biome_mask);

  std::uint64_t village_count = 0, homestead_count = 0;
  for (const VillageRecord &v : world.villages) {
    if (v.settlement_kind == "village") ++village_count;
    if (v.settlement_kind == "homestead") ++homestead_count;
  }
  const std::optional<std::uint64_t> first_village =
      world.villages.empty() ? std::nullopt : std::optional<std::uint64_t>(world.villages.front().id);
  world.recent_events.push_back(founding_event(
      "world", "World forged",
      "Seed " + std::to_string(s) + " raised " + std::to_string(village_count) + " villages and " +
          std::to_string(homestead_count) + " frontier homesteads across the archipelago."));
  world.recent_events.push_back(founding_event(
      "settlement", "Founding fires lit",
      "Two village hearths and two frontier huts have been staked out for the first season.", first_village));
  world.recent_events.push_back(founding_event(
      "world", "Terrain calibration complete",
      adjusted > 0 ? std::to_string(adjusted) + " seeded structures were relocated or removed to avoid water placement."
                   : "Seeded structures were aligned to the generated terrain and biome layout."));
  world.recent_events.push_back(founding_event(
      "world", "Biome currents settled",
      "Woodlands, fertile belts, wetlands, highlands, and spirit sites now shape resources across the islands."));

  world.active_player_villager_id = pick_active_player(s, world.villagers);

  for (const Villager &v : world.villagers) {
    VillagerLifeEntry entry;
    entry.tick = 0;
    entry.category = "family";
    entry.domain = "family";
    entry.severity = "info";
    entry.title = v.display_name() + " enters the world";
    entry.body = v.identity.life_stage != LifeStage::Child ? "Began life in this world as an established villager."
                                                            : "Born into a household at world start.";
    // Assigns a fresh one-entry journal rather than appending to an existing one.
    world.villager_life_journals[v.id] = {std::move(entry)};
  }

  // Each ordered pair of distinct active settlements gets its own record, so four of them give 4 x
  // 3 = 12. Trust and trade depend on the pair alone and start equal in both directions.
  for (const VillageRecord &a : world.villages) {
    if (a.settlement_state != "active") continue;
    for (const VillageRecord &b : world.villages) {
      if (b.id == a.id || b.settlement_state != "active") continue;
      DiplomaticRelation r;
      r.source_village_id = a.id;
      r.target_village_id = b.id;
      r.stance = "neutral";
      r.trust = a.settlement_kind == b.settlement_kind ? 0.56f : 0.48f;
      r.trade_intensity = (a.role == "main" || b.role == "main") ? 0.34f : 0.22f;
      r.open_route = true;
      world.diplomatic_relations.push_back(std::move(r));
    }
  }

  // The remainder is not padded: seed 123456789 gives 6789, and seed 10042 gives just 42.
  world.world_name = "Tidewater Saga " + std::to_string(s % 10000);
  world.world_preset = "broken-archipelago";
  // Rotation and XOR are both reversible, so different seeds always give different ids. Seed 0
  // gives the constant itself.
  world.world_id = std::rotl(s, 13) ^ 0xd1cecafe50171234ull;
  // Must be set before initialize_card_runtime, which derives the card stream from it.
  world.seed = s;
  // The local terrain is given up here, so any step that reads it belongs above this line.
  world.terrain_mask = std::move(terrain);
  world.clock = GameClock{};
  world.next_mc_operation_number = 1;
  world.terrain_revision = 0;
  world.coastline_event_cooldown_ticks = 0;

  sync_villager_loadouts(world.villagers);
  // Needs the village plans and each villager's village id, both in place by now.
  set_home_tiles(world);
  refresh_world_metrics(world);
  initialize_card_runtime(world);
  // Heads, leaders and the households' and villages' figures are settled
  // before play starts; the events of that first pass are not news.
  std::vector<RuntimeEvent> founding_events;
  refresh_social_organization(world, founding_events);
  sync_plan_site_labels(world);
  return world;
}

}  // namespace vc::game
