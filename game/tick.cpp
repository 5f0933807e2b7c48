#include "game/tick.h"

#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
#include <string>
#include <utility>

#include "game/births.h"
#include "game/cards/card_runtime.h"
#include "game/cards/reform_operations.h"
#include "game/child_care.h"
#include "game/construction.h"
#include "game/crime.h"
#include "game/deaths.h"
#include "game/economy.h"
#include "game/frontier.h"
#include "game/journal.h"
#include "game/loadouts.h"
#include "game/memory.h"
#include "game/metrics.h"
#include "game/numeric.h"
#include "game/path_search.h"
#include "game/runtime_context.h"
#include "game/settlement.h"
#include "game/social_runtime.h"
#include "game/succession.h"
#include "game/terrain_evolution.h"
#include "game/threats.h"
#include "game/transport.h"
#include "game/village_plan.h"
#include "game/villager_ai.h"
#include "game/villager_needs.h"
#include "game/villager_stress.h"
#include "game/villager_work.h"
#include "game/yields.h"

namespace vc::game {
namespace {

// What one villager's turn in the villager step carries from one stretch
// to the next.
struct VillagerTurn {
  const VillageRuntimeContext *context = nullptr;
  StressInputs stress;
  NeedsOutcome needs;
  // The strain of village politics, taken before the needs moved.
  float social_strain = 0.0f;
  ActivityOutcome activity;
  // A Child or Adolescent still in care: its turn ends after the death
  // check.
  bool young = false;
  // The villager as its turn began, for the daily events.
  DailyStart start;
};

// Everything one tick works with besides the world; dropped when the tick
// ends.
struct Tick {
  GameWorld &world;
  // The tick count after the clock moved (at least 1).
  std::uint64_t number = 0;
  // The clamped step in milliseconds.
  std::uint32_t step_ms = 0;
  // Events of the tick's phases, recorded into the world at the end.
  std::vector<RuntimeEvent> pending_events;
  VillageContexts contexts;
  EconomyTick economy;
  std::optional<TickIndexes> indexes;
  // Owned by the villager step while it runs.
  PathCache paths;
  // The ground the villager step searches on: the indexes' terrain, with
  // the world's kept path answers.
  PathTerrain ground;
  // Villages named by an active threat encounter, as the indexes list them.
  std::unordered_set<std::uint64_t> threatened_villages;
  // The turn of the villager the step is on.
  VillagerTurn turn;
  // What the villagers' work added up to.
  WorkTallies work;
  // Who died in the villager step, in the order of death.
  std::vector<VillagerDeath> deaths;
  // What the active threat encounters do to their villages.
  ThreatImpacts threat_impact;
  // Children taken into care by another household during the villager step.
  std::vector<FosterPair> fosters;
  // Births due this tick, collected by the pregnancy countdown.
  std::vector<PendingBirth> births;
};

// A phase of the tick. `gate` null: every tick. `run` null: the phase's
// rules are not part of the game yet; it holds its place in the order.
struct Phase {
  std::string_view name;
  bool (*gate)(const Tick &);
  void (*run)(Tick &);
};

// ---- Phase bodies --------------------------------------------------------

void run_loadouts(Tick &t) { sync_villager_loadouts(t.world.villagers); }

// Cooldowns count down; the threat spawn budget grows with danger and
// unrest, less what the guards cover, scaled by the step.
void run_village_cooldowns(Tick &t) {
  const float scale = clamp_f(static_cast<float>(t.step_ms) / 250.0f, 0.25f, 6.0f);
  for (VillageRecord &village : t.world.villages) {
    village.structure_action_cooldown_ticks = sat_sub_u32(village.structure_action_cooldown_ticks, 1);
    village.threat_spawn_cooldown_ticks = sat_sub_u32(village.threat_spawn_cooldown_ticks, 1);
    village.threat_spawn_budget =
        clamp_f(village.threat_spawn_budget + (((village.danger * 0.028f + 0.022f) + village.unrest * 0.018f) -
                                               village.structure_effects.guard_coverage * 0.012f) *
                                                  scale,
                0.0f, 1.25f);
  }
}

void run_card_refill(Tick &t) { tick_card_runtime(t.world, t.step_ms); }

void run_village_contexts(Tick &t) { t.contexts = build_village_runtime_contexts(t.world); }

void run_village_economy_phase(Tick &t) {
  t.economy = gather_village_survival_states(t.world);
  run_village_economy(t.world, t.economy, t.pending_events);
}

std::uint32_t respawn_yield(std::string_view kind) {
  if (kind == "timber-stand") return 22;
  if (kind == "reed-bank") return 18;
  if (kind == "stone-outcrop") return 18;
  if (kind == "herb-patch") return 14;
  if (kind == "ore-seam") return 12;
  if (kind == "essence-spring") return 10;
  return 16;
}

// Exhausted nodes count down their cooldown and yield again at its end.
void respawn_resource_nodes(Tick &t) {
  for (ResourceNode &node : t.world.resource_nodes) {
    if (node.active || node.respawn_cooldown_ticks == 0) continue;
    --node.respawn_cooldown_ticks;
    if (node.respawn_cooldown_ticks != 0) continue;
    node.active = true;
    node.remaining_yield = respawn_yield(node.kind);
    t.pending_events.push_back(RuntimeEvent{t.number, "resource", node.kind + " recovers",
                                            node.kind + " is yielding again near the settlement.", std::nullopt,
                                            node.village_id});
  }
}

void run_respawn_and_threats(Tick &t) {
  respawn_resource_nodes(t);
  resolve_threat_encounters(t.world, t.pending_events);
}

void run_construction_planning(Tick &t) {
  assign_or_plan_construction(t.world, t.pending_events);
  maybe_autonomous_demolition(t.world, t.pending_events);
}

void run_tick_indexes(Tick &t) { t.indexes = build_tick_indexes(t.world); }

// One step of one villager's update (each step decides what it does for the
// dead); null: not part of the game yet. `young` steps are also taken by a
// child or adolescent in care.
struct VillagerStep {
  std::string_view name;
  void (*run)(Tick &, Villager &);
  bool young;
};

template <class Map>
auto *find_entry(Map &map, std::uint64_t key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// Needs and meals; a dead villager only loses its path.
void needs_and_meals(Tick &t, Villager &villager) {
  t.turn = VillagerTurn{};
  if (!villager.alive()) {
    clear_path_cache_entry(t.paths, villager.id);
    return;
  }
  const std::uint64_t village_id = villager.role.village_id;
  const TickIndexes &ix = *t.indexes;
  t.turn.context = find_entry(t.contexts, village_id);
  t.turn.stress = StressInputs{t.turn.context, find_entry(ix.household_hardship, villager.role.household_id), 0.0f,
                               t.number, t.world.seed};
  if (const float *kin = find_entry(ix.kin_distress, villager.id)) t.turn.stress.kin_distress = *kin;
  t.turn.social_strain = villager_social_strain(villager, t.turn.stress);
  NeedsInputs in;
  in.dt_ms = static_cast<float>(t.step_ms);
  in.cold = t.economy.cold;
  in.survival = find_entry(t.economy.survival, village_id);
  in.economy = find_entry(t.economy.copies, village_id);
  in.context = t.turn.context;
  in.housing = find_entry(ix.household_housing, villager.role.household_id);
  in.strain = find_entry(ix.housing_strain, village_id);
  in.village_threatened = t.threatened_villages.contains(village_id);
  t.turn.start = remember_daily_start(villager);
  t.turn.needs = update_villager_needs(villager, in);
}

void stress_and_mental_state(Tick &t, Villager &villager) {
  update_villager_stress(villager, t.turn.stress, t.turn.needs, t.pending_events);
}

void fade_memory(Tick &, Villager &villager) { fade_memory_tags(villager); }

// Aging, care and following for the young; adults pass through.
void child_care(Tick &t, Villager &villager) {
  const TickIndexes &ix = *t.indexes;
  const std::uint64_t village_id = villager.role.village_id;
  ChildCareInputs in;
  in.villagers = &ix.villagers;
  in.household_index = &ix.villager_household_index;
  in.tile_index = &ix.villager_tile_index;
  in.survival = find_entry(t.economy.survival, village_id);
  in.economy = find_entry(t.economy.copies, village_id);
  in.step_ms = t.step_ms;
  in.tick_count = t.number;
  in.terrain = t.ground;
  in.terrain_revision = ix.terrain_revision;
  in.paths = &t.paths;
  t.turn.young = update_child_care(villager, in, t.fosters, t.pending_events);
}

void pregnancy_countdown(Tick &t, Villager &villager) { advance_pregnancy(villager, t.births); }

// A fatal state ends the villager's life.
void death_check(Tick &t, Villager &villager) {
  check_villager_death(villager, t.paths, t.number, t.deaths, t.pending_events);
}

void daily_events(Tick &t, Villager &villager) {
  if (!villager.alive()) return;
  raise_daily_events(villager, t.turn.start,
                     DailyInputs{t.turn.needs.meal, t.turn.needs.pressure, t.turn.activity.standby, t.number},
                     t.pending_events);
}

void activity_choice(Tick &t, Villager &villager) {
  if (!villager.alive()) return;
  TickIndexes &ix = *t.indexes;
  ActivityInputs in;
  in.context = t.turn.context;
  in.threats = &ix.threat_encounters;
  in.sites = &ix.construction_sites;
  in.animals = &ix.animals;
  in.nodes = &ix.resource_nodes;
  in.terrain = t.ground;
  in.terrain_revision = ix.terrain_revision;
  in.defender_counts = &ix.village_defender_counts;
  in.defender_caps = &ix.village_defender_caps;
  in.kin_distress = t.turn.stress.kin_distress;
  in.food_short = t.economy.food_short_villages.contains(villager.role.village_id);
  in.threatened = t.threatened_villages.contains(villager.role.village_id);
  in.paths = &t.paths;
  in.tick_count = t.number;
  t.turn.activity = assign_villager_activity(villager, in, t.pending_events);
}

// A villager that stepped onto its target works it.
void work_at_targets(Tick &t, Villager &villager) {
  if (!villager.alive() || !t.turn.activity.arrived) return;
  const TickIndexes &ix = *t.indexes;
  const std::uint64_t village_id = villager.role.village_id;
  WorkInputs in;
  in.context = t.turn.context;
  in.hardship = find_entry(ix.household_hardship, villager.role.household_id);
  in.social_strain = t.turn.social_strain;
  in.kin_distress = t.turn.stress.kin_distress;
  const VillageEconomyCopy *copy = find_entry(t.economy.copies, village_id);
  in.effects = copy != nullptr ? &copy->structure_effects : nullptr;
  in.survival = find_entry(t.economy.survival, village_id);
  if (in.survival != nullptr) in.total_food = in.survival->food_stock + in.survival->cooked_food;
  if (copy != nullptr) in.total_food += copy->food_system.preserved_food;
  in.tick_count = t.number;
  in.animal_species = &ix.animal_species_by_id;
  in.sites = &ix.construction_sites;
  in.terrain = PathTerrain{t.ground.grid, t.ground.fields};
  work_at_target(villager, in, t.work);
}

// The update of each villager, in this order. Later villagers of the list
// see what earlier ones changed.
constexpr VillagerStep kVillagerSteps[] = {
    {"needs and meals", needs_and_meals, true},
    {"stress and mental state", stress_and_mental_state, true},
    {"memory", fade_memory, true},
    {"child care", child_care, true},
    {"death check", death_check, true},
    {"activity choice and paths", activity_choice, false},
    {"work at targets", work_at_targets, false},
    {"pregnancy countdown", pregnancy_countdown, false},
    {"daily events", daily_events, false},
};

// What follows the villager loop, in this order.
constexpr Phase kAfterVillagerLoop[] = {
    {"grief, crime and punishment", nullptr,
     [](Tick &t) { run_grief_and_crime(t.world, t.deaths, t.economy, t.pending_events); }},
    {"foster move", nullptr, [](Tick &t) { apply_foster_moves(t.world, t.number, t.fosters, t.pending_events); }},
    {"births", nullptr, [](Tick &t) { resolve_births(t.world, t.number, t.births, t.pending_events); }},
    {"animals and ecology", nullptr, [](Tick &t) { settle_animals(t.world, t.work.hunt_work, t.number); }},
    {"labour commit", nullptr,
     [](Tick &t) {
       t.economy.crop_work = std::move(t.work.crop_work);
       t.economy.herd_work = std::move(t.work.herd_work);
       commit_village_labour(t.world, t.economy);
     }},
    {"resource yields", nullptr,
     [](Tick &t) { apply_resource_yields(t.world, t.work.node_work, t.number, t.pending_events); }},
};

void run_villager_step(Tick &t) {
  // The path cache belongs to the loop while it runs.
  t.paths = std::move(t.world.villager_paths);
  t.world.villager_paths.clear();
  const TickIndexes &ix = *t.indexes;
  t.ground = PathTerrain{ix.terrain, ix.terrain_fields, &t.world.path_answers};
  t.world.path_answers.fit(t.ground.grid, t.ground.fields, ix.terrain_revision);
  for (const ThreatEncounter &threat : t.indexes->threat_encounters) {
    if (threat.active && threat.village_id) t.threatened_villages.insert(*threat.village_id);
  }
  for (Villager &villager : t.world.villagers) {
    for (const VillagerStep &step : kVillagerSteps) {
      if (t.turn.young && !step.young) continue;
      if (step.run != nullptr) step.run(t, villager);
    }
  }
  t.world.villager_paths = std::move(t.paths);
  t.paths.clear();
  for (const Phase &after : kAfterVillagerLoop) {
    if (after.run != nullptr) after.run(t);
  }
}

void run_loadouts_again(Tick &t) { sync_villager_loadouts(t.world.villagers); }

void run_metrics(Tick &t) {
  refresh_world_metrics(t.world);
  // A village left without living villagers loses its stores; the working
  // copies, which go back to the record later in the tick, lose them too.
  for (VillageRecord &village : t.world.villages) {
    if (village.population != 0) continue;
    const VillageStores stores = village_stores(t.economy, village);
    reset_empty_village_stores(stores.food_system, stores.livestock);
  }
  promote_homesteads(t.world, t.number, t.pending_events);
}

void run_construction_progress(Tick &t) {
  advance_construction_sites(t.world, t.work.construction_work, t.economy, t.pending_events);
}

void run_creatures(Tick &t) { advance_creatures(t.world, t.work.threat_responses, t.pending_events); }

void run_threat_spawning(Tick &t) { spawn_threat_for_village(t.world, t.pending_events); }

void run_creature_attacks(Tick &t) { t.threat_impact = creature_attacks(t.world, t.pending_events); }

void run_site_labels(Tick &t) { sync_plan_site_labels(t.world); }

// The settlement update of every village; the economy's working copies go
// back to the record on the way.
void run_settlement_warnings(Tick &t) {
  const SettlementInputs in{&t.work, &t.threat_impact, t.indexes ? &t.indexes->housing_strain : nullptr};
  run_settlement_update(t.world, t.economy, in, t.pending_events);
}

void run_reform_operations(Tick &t) { advance_mc_operations(t.world, t.pending_events); }

void run_social_organization(Tick &t) { refresh_social_organization(t.world, t.pending_events); }

void run_diplomatic_relations(Tick &t) { refresh_diplomatic_relations(t.world, t.pending_events); }

void flush_pending_events(Tick &t) {
  push_events(t.world, t.pending_events);
  t.pending_events.clear();
  // The journals are complete for the tick: the longest dead can go.
  retire_dead_villagers(t.world);
}

// ---- Gates ---------------------------------------------------------------

bool every_fourth(const Tick &t) { return t.number % 4 == 0; }
bool every_sixth(const Tick &t) { return t.number % 6 == 0; }
bool has_terrain(const Tick &t) { return t.world.terrain_mask.has_value(); }

// ---- The order of a tick -------------------------------------------------
//
// The clock moves first (advance_clock). Phases without a body are rules the
// game does not have yet; their place in the order is fixed already.
constexpr Phase kPhases[] = {
    {"sync villager loadouts", nullptr, run_loadouts},
    {"village cooldowns and threat spawn budget", nullptr, run_village_cooldowns},
    {"card charge and hand refill", nullptr, run_card_refill},
    // The evolution pass itself runs on every third tick; on the others the
    // phase counts the coastline cooldown down and clears the delta.
    {"terrain evolution", nullptr, [](Tick &t) { tick_terrain_evolution(t.world, t.pending_events); }},
    {"invalidate flooded construction sites", has_terrain,
     [](Tick &t) { invalidate_flooded_construction_sites(t.world, t.pending_events); }},
    {"village runtime contexts", nullptr, run_village_contexts},
    {"village survival and food economy", nullptr, run_village_economy_phase},
    {"resource node respawn and threat encounters", nullptr, run_respawn_and_threats},
    {"frontier households", every_sixth,
     [](Tick &t) { maybe_form_frontier_households(t.world, t.number, t.pending_events); }},
    {"pregnancies", every_fourth, [](Tick &t) { maybe_start_pregnancies(t.world, t.number, t.pending_events); }},
    {"construction planning and demolition", nullptr, run_construction_planning},
    {"boat travel", nullptr, [](Tick &t) { maybe_process_boat_travel(t.world, t.pending_events); }},
    {"per-tick indexes", nullptr, run_tick_indexes},
    {"villager step", nullptr, run_villager_step},
    {"crafting", nullptr, [](Tick &t) { apply_crafting(t.world, t.pending_events); }},
    {"magic casting", nullptr, [](Tick &t) { apply_magic_casting(t.world, t.pending_events); }},
    {"sync villager loadouts again", nullptr, run_loadouts_again},
    {"construction progress and completion", nullptr, run_construction_progress},
    {"creature threat levels and defence", nullptr, run_creatures},
    {"threat spawning", nullptr, run_threat_spawning},
    {"creature attacks", nullptr, run_creature_attacks},
    {"claim empty villages", nullptr,
     [](Tick &t) { maybe_claim_empty_village(t.world, t.number, t.pending_events, &t.economy); }},
    {"active player succession", nullptr, [](Tick &t) { refresh_active_player(t.world); }},
    {"world metrics and homestead promotion", nullptr, run_metrics},
    {"plan site labels", nullptr, run_site_labels},
    {"settlement update and warnings", nullptr, run_settlement_warnings},
    {"household-reform operations", nullptr, run_reform_operations},
    {"social organisation", nullptr, run_social_organization},
    {"diplomatic relations", nullptr, run_diplomatic_relations},
    {"flush pending events", nullptr, flush_pending_events},
};

constexpr std::string_view kClockPhase = "advance the clock";

}  // namespace

std::uint32_t tick_step_ms(std::uint32_t delta_ms) {
  if (delta_ms < kMinTickStepMs) return kMinTickStepMs;
  if (delta_ms > kMaxTickStepMs) return kMaxTickStepMs;
  return delta_ms;
}

void advance_clock(GameClock &clock, std::uint32_t step_ms) {
  clock.tick_count = sat_add_u64(clock.tick_count, 1);
  clock.elapsed_ms = sat_add_u64(clock.elapsed_ms, step_ms);
  clock.hour_of_day = std::fmod(u64_to_f32(clock.elapsed_ms) / 1000.0f / 60.0f + 8.0f, 24.0f);
  const std::uint64_t day = clock.elapsed_ms / 86'400'000 + 1;
  clock.day = day > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(day);
  clock.season_index = ((clock.day > 0 ? clock.day - 1 : 0) / 30) % 4;
}

std::vector<std::string_view> tick_phase_names() {
  std::vector<std::string_view> names{kClockPhase};
  for (const Phase &phase : kPhases) names.push_back(phase.name);
  return names;
}

void tick_world(GameWorld &world, std::uint32_t delta_ms, std::vector<std::string_view> *ran) {
  const std::uint32_t step_ms = tick_step_ms(delta_ms);
  advance_clock(world.clock, step_ms);
  if (ran != nullptr) ran->push_back(kClockPhase);
  Tick t{world, world.clock.tick_count, step_ms, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  for (const Phase &phase : kPhases) {
    if (phase.gate != nullptr && !phase.gate(t)) continue;
    if (ran != nullptr) ran->push_back(phase.name);
    if (phase.run != nullptr) phase.run(t);
  }
}

}  // namespace vc::game
