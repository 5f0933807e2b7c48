// The tick driver: the clock, the order and gates of the phases, the village
// cooldowns and threat budget, node respawn, the event flush, the economy's
// write-back, and whole runs: the same seed and steps give the same bytes,
// and a long run stays bounded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "game/bootstrap.h"
#include "game/cards/card_effects.h"
#include "game/construction.h"
#include "game/economy.h"
#include "game/journal.h"
#include "game/projection.h"
#include "game/snapshot_json.h"
#include "game/test_support.h"
#include "game/threats.h"
#include "game/tick.h"
#include "testing/golden.h"

namespace vc::game {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

VillageRecord village_record(std::uint64_t id) {
  VillageRecord v;
  v.id = id;
  v.name = "Village " + std::to_string(id);
  v.settlement_state = "active";
  return v;
}

Villager living_villager(std::uint64_t id, std::uint64_t village_id) {
  Villager v;
  v.id = id;
  v.identity.given_name = "V" + std::to_string(id);
  v.identity.life_stage = LifeStage::Adult;
  v.role.village_id = village_id;
  return v;
}

// The plan of village `id`, its centre at (20, 20), with no structures.
VillagePlan empty_plan(std::uint64_t id) {
  VillagePlan plan;
  plan.site.id = "village-site-" + std::to_string(id);
  plan.site.core_x = 20;
  plan.site.core_y = 20;
  return plan;
}

// An open site of village 3 at (x, 20).
ConstructionSite open_site(std::string kind, std::int32_t x, std::uint32_t cols, std::uint32_t progress,
                           std::uint32_t build) {
  ConstructionSite site;
  site.id = "construction-3-1-" + kind;
  site.village_id = 3;
  site.kind = std::move(kind);
  site.tile_x = x;
  site.tile_y = 20;
  site.cols = cols;
  site.rows = cols;
  site.progress_ticks = progress;
  site.build_ticks = build;
  site.active = true;
  return site;
}

TEST(TickClock, StepsAndCalendar) {
  struct Case {
    const char *name;
    std::uint64_t elapsed_before;
    std::uint32_t delta_ms;
    std::uint64_t elapsed_after;
    float hour;
    std::uint32_t day;
    std::uint32_t season;
  };
  const Case cases[] = {
      {"deltaMs 0 is a 50 ms step", 0, 0, 50, 8.0f + 50.0f / 60000.0f, 1, 0},
      {"the largest deltaMs is a 60 s step", 0, 4294967295u, 60000, 9.0f, 1, 0},
      {"first tick of 500 ms", 0, 500, 500, 8.0f + 500.0f / 60000.0f, 1, 0},
      {"16 minutes in, the hour wraps to 0", 960000 - 1000, 1000, 960000, 0.0f, 1, 0},
      {"a day of 86,400,000 ms", 86'400'000 - 1000, 1000, 86'400'000, 8.0f, 2, 0},
      {"thirty days make a season", 30ull * 86'400'000 - 1000, 1000, 30ull * 86'400'000, 8.0f, 31, 1},
      {"after four seasons the first again", 120ull * 86'400'000 - 1000, 1000, 120ull * 86'400'000, 8.0f, 121, 0},
  };
  for (const Case &c : cases) {
    GameClock clock;
    clock.elapsed_ms = c.elapsed_before;
    advance_clock(clock, tick_step_ms(c.delta_ms));
    EXPECT_EQ(clock.tick_count, 1u) << c.name;
    EXPECT_EQ(clock.elapsed_ms, c.elapsed_after) << c.name;
    EXPECT_NEAR(clock.hour_of_day, c.hour, 1e-4f) << c.name;
    EXPECT_EQ(clock.day, c.day) << c.name;
    EXPECT_EQ(clock.season_index, c.season) << c.name;
  }
  // The hour is computed in single precision in the written order.
  GameClock clock;
  clock.elapsed_ms = 1234567;
  advance_clock(clock, 250);
  EXPECT_EQ(clock.hour_of_day, std::fmod(static_cast<float>(1234817) / 1000.0f / 60.0f + 8.0f, 24.0f));

  GameClock full;
  full.tick_count = kU64Max;
  full.elapsed_ms = kU64Max - 10;
  advance_clock(full, 60000);
  EXPECT_EQ(full.tick_count, kU64Max);
  EXPECT_EQ(full.elapsed_ms, kU64Max);
}

// The phases that ran in one tick, as tick_world reports them.
std::vector<std::string_view> phases_of_tick(GameWorld &world) {
  std::vector<std::string_view> ran;
  tick_world(world, 250, &ran);
  return ran;
}

TEST(TickPhases, RunInTheirFixedOrderWithTheirGates) {
  const std::vector<std::string_view> every_tick = {
      "advance the clock",
      "sync villager loadouts",
      "village cooldowns and threat spawn budget",
      "card charge and hand refill",
      "terrain evolution",
      "invalidate flooded construction sites",
      "village runtime contexts",
      "village survival and food economy",
      "resource node respawn and threat encounters",
      "construction planning and demolition",
      "boat travel",
      "per-tick indexes",
      "villager step",
      "crafting",
      "magic casting",
      "sync villager loadouts again",
      "construction progress and completion",
      "creature threat levels and defence",
      "threat spawning",
      "creature attacks",
      "claim empty villages",
      "active player succession",
      "world metrics and homestead promotion",
      "plan site labels",
      "settlement update and warnings",
      "household-reform operations",
      "social organisation",
      "diplomatic relations",
      "flush pending events",
  };
  const auto with = [&](std::vector<std::string_view> extra_after_respawn) {
    std::vector<std::string_view> out = every_tick;
    const auto at = std::find(out.begin(), out.end(), "construction planning and demolition");
    out.insert(at, extra_after_respawn.begin(), extra_after_respawn.end());
    return out;
  };

  GameWorld world = generate_world(7, std::nullopt);
  ASSERT_TRUE(world.terrain_mask.has_value());
  for (std::uint64_t t = 1; t <= 12; ++t) {
    std::vector<std::string_view> expected;
    if (t % 12 == 0) {
      expected = with({"frontier households", "pregnancies"});
    } else if (t % 6 == 0) {
      expected = with({"frontier households"});
    } else if (t % 4 == 0) {
      expected = with({"pregnancies"});
    } else {
      expected = every_tick;
    }
    EXPECT_EQ(phases_of_tick(world), expected) << "tick " << t;
  }

  // The flooded-site check needs a terrain.
  world.terrain_mask.reset();
  const auto ran = phases_of_tick(world);
  EXPECT_THAT(ran, Not(Contains("invalidate flooded construction sites")));

  // Every phase of the order is named once.
  const auto names = tick_phase_names();
  EXPECT_EQ(names.size(), 31u);
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
}

TEST(TickVillages, CooldownsCountDownAndTheBudgetGrowsByTheStep) {
  struct Case {
    const char *name;
    float danger, unrest, guard, budget;
    std::uint32_t step;
    float expected;
  };
  const Case cases[] = {
      {"calm and fully guarded, 250 ms", 0.0f, 0.0f, 1.0f, 0.0f, 250, 0.01f},
      {"alarmed and unguarded, 250 ms", 1.0f, 1.0f, 0.0f, 0.5f, 250, 0.5f + 0.068f},
      {"1500 ms is six times a 250 ms step", 0.0f, 0.0f, 1.0f, 0.0f, 1500, 0.06f},
      {"longer steps add no more", 0.0f, 0.0f, 1.0f, 0.0f, 60000, 0.06f},
      {"50 ms is a quarter", 0.0f, 0.0f, 1.0f, 0.0f, 50, 0.0025f},
      {"never above 1.25", 1.0f, 1.0f, 0.0f, 1.24f, 1000, 1.25f},
      {"never below 0", 0.0f, 0.0f, 40.0f, 0.1f, 1000, 0.0f},
  };
  for (const Case &c : cases) {
    GameWorld world;
    VillageRecord v = village_record(1);
    v.danger = c.danger;
    v.unrest = c.unrest;
    v.structure_effects.guard_coverage = c.guard;
    v.threat_spawn_budget = c.budget;
    v.structure_action_cooldown_ticks = 3;
    world.villages.push_back(v);
    VillageRecord idle = village_record(2);
    world.villages.push_back(idle);
    world.villagers = {living_villager(1, 1), living_villager(2, 2)};
    tick_world(world, c.step);
    EXPECT_NEAR(world.villages[0].threat_spawn_budget, c.expected, 1e-6f) << c.name;
    EXPECT_EQ(world.villages[0].structure_action_cooldown_ticks, 2u) << c.name;
    EXPECT_EQ(world.villages[1].structure_action_cooldown_ticks, 0u) << c.name;
    EXPECT_EQ(world.villages[1].threat_spawn_cooldown_ticks, 0u) << c.name;
  }
}

TEST(TickResources, ExhaustedNodesYieldAgainWhenTheirCooldownEnds) {
  struct Case {
    const char *kind;
    std::uint32_t cooldown;
    bool active_after;
    std::uint32_t yield_after;
  };
  const Case cases[] = {
      {"ore-seam", 1, true, 12},      {"timber-stand", 1, true, 22},  {"reed-bank", 1, true, 18},
      {"stone-outcrop", 1, true, 18}, {"herb-patch", 1, true, 14},    {"essence-spring", 1, true, 10},
      {"driftwood", 1, true, 16},     {"ore-seam", 2, false, 0},      {"ore-seam", 0, false, 0},
  };
  for (const Case &c : cases) {
    GameWorld world;
    world.villages.push_back(village_record(4));
    world.resource_nodes.push_back(ResourceNode{"node-1", c.kind, 3, 4, std::nullopt, std::nullopt, 0, c.cooldown,
                                                false, std::optional<std::uint64_t>(4)});
    tick_world(world, 250);
    const ResourceNode &node = world.resource_nodes[0];
    EXPECT_EQ(node.active, c.active_after) << c.kind << " " << c.cooldown;
    EXPECT_EQ(node.remaining_yield, c.yield_after) << c.kind << " " << c.cooldown;
    EXPECT_EQ(node.respawn_cooldown_ticks, c.cooldown > 0 ? c.cooldown - 1 : 0);
    std::size_t events = 0;
    for (const RuntimeEvent &e : world.recent_events) {
      if (e.category != "resource") continue;
      ++events;
      EXPECT_EQ(e.tick, 1u);
      EXPECT_EQ(e.title, std::string(c.kind) + " recovers");
      EXPECT_EQ(e.body, std::string(c.kind) + " is yielding again near the settlement.");
      EXPECT_EQ(e.village_id, std::optional<std::uint64_t>(4));
      EXPECT_EQ(e.villager_id, std::nullopt);
    }
    EXPECT_EQ(events, c.active_after ? 1u : 0u) << c.kind;
  }
}

TEST(TickEvents, PendingEventsReachTheFeedInProductionOrder) {
  GameWorld world;
  // Village 2 is off its warning cycles on tick 1.
  world.villages.push_back(village_record(2));
  for (const char *id : {"a", "b", "c"}) {
    world.resource_nodes.push_back(ResourceNode{id, std::string("kind-") + id, 0, 0, std::nullopt, std::nullopt, 0, 1,
                                                false, std::nullopt});
  }
  // Recorded directly (as the player's succession is) before the tick's
  // own events reach the feed.
  push_event(world, RuntimeEvent{1, "succession", "First", "Recorded at once.", std::nullopt, std::nullopt});
  tick_world(world, 250);
  ASSERT_EQ(world.recent_events.size(), 4u);
  EXPECT_EQ(world.recent_events[0].title, "First");
  EXPECT_EQ(world.recent_events[1].title, "kind-a recovers");
  EXPECT_EQ(world.recent_events[2].title, "kind-b recovers");
  EXPECT_EQ(world.recent_events[3].title, "kind-c recovers");
}

// The economy works on copies that the settlement update writes back late in
// the tick. A village emptied earlier in the tick by the world metrics must
// stay emptied: the write-back would otherwise bring its stores back.
TEST(TickEconomy, StoresClearedMidTickStayClearedAfterTheWriteBack) {
  GameWorld world;
  VillageRecord empty = village_record(1);
  empty.livestock.goats = 3;
  empty.livestock.chickens = 2;
  empty.food_system.preserved_food = 5.0f;
  empty.food_system.rationing_policy = "normal";
  world.villages.push_back(empty);
  Villager dead = living_villager(1, 1);
  dead.health.alive = false;
  world.villagers.push_back(dead);
  tick_world(world, 250);
  const VillageRecord &v = world.villages[0];
  EXPECT_EQ(v.population, 0u);
  EXPECT_EQ(v.livestock.goats, 0u);
  EXPECT_EQ(v.livestock.chickens, 0u);
  EXPECT_EQ(v.food_system.preserved_food, 0.0f);
  EXPECT_EQ(v.food_system.rationing_policy, "strict");
}

// A village claimed by a settler late in the tick keeps the claim's stores
// and herds after the write-back.
TEST(TickEconomy, AClaimedVillageKeepsItsNewStoresAfterTheWriteBack) {
  GameWorld world;
  VillageRecord ruin = village_record(1);
  ruin.food_system.preserved_food = 5.0f;
  ruin.food_system.rationing_policy = "normal";
  ruin.livestock.goats = 3;
  world.villages = {ruin, village_record(2)};
  world.village_plans = {empty_plan(1)};
  Villager settler = living_villager(5, 2);
  settler.status_flags.can_lead = true;
  settler.needs.safety = 0.9f;
  settler.needs.purpose = 0.8f;
  world.villagers = {settler};
  tick_world(world, 250);
  const VillageRecord &v = world.villages[0];
  ASSERT_EQ(v.leader_villager_id, 5u);
  EXPECT_EQ(v.food_system.rationing_policy, "lean");
  EXPECT_EQ(v.livestock.goats, 0u);
  EXPECT_FLOAT_EQ(v.livestock.grazing_quality, 0.46f);
  EXPECT_FLOAT_EQ(v.food_system.crop_growth, 0.28f);
}

// A kitchen a builder finishes keeps its effect on the food system after
// the write-back.
TEST(TickEconomy, ACompletedKitchenKeepsItsEffectAfterTheWriteBack) {
  GameWorld world;
  VillageRecord village = village_record(3);
  village.population = 1;
  world.villages = {village};
  world.village_plans = {empty_plan(3)};
  ConstructionSite site = open_site("kitchen", 22, 2, 1, 2);
  site.assigned_builder_id = 5;
  world.construction_sites = {site};
  Villager builder = living_villager(5, 3);
  builder.status_flags.can_build = true;
  builder.role.work_focus = WorkFocus::Building;
  builder.role.assigned_target_kind = "construction-site";
  builder.role.assigned_target_id = site.id;
  builder.position.tile_x = 22;
  builder.position.tile_y = 20;
  builder.needs.safety = 0.9f;
  builder.needs.purpose = 0.8f;
  world.villagers = {builder};
  // The same tick with a site that does not finish yet, for comparison.
  GameWorld unfinished = world;
  unfinished.construction_sites[0].build_ticks = 9;
  tick_world(world, 250);
  tick_world(unfinished, 250);
  ASSERT_FALSE(world.construction_sites[0].active);
  ASSERT_TRUE(unfinished.construction_sites[0].active);
  EXPECT_NEAR(world.villages[0].food_system.kitchen_output - unfinished.villages[0].food_system.kitchen_output,
              0.18f, 1e-6f);
}

std::string snapshot_after(std::uint64_t seed, int ticks) {
  GameWorld world = generate_world(seed, std::nullopt);
  for (int i = 0; i < ticks; ++i) tick_world(world, 250 + static_cast<std::uint32_t>(i % 4) * 250);
  const auto text = world_snapshot_json(build_world_snapshot(world));
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : std::string();
}

// 500 ticks of steps cycling through 250, 500, 750 and 1000 ms. The pinned
// digests are shared by the normal and the sanitizer build; set
// VC_UPDATE_GOLDEN=1 to rewrite them after an intended change of the rules.
TEST(TickRuns, FiveHundredTicksGiveTheSameBytesOnEveryBuild) {
  std::string lines;
  for (const std::uint64_t seed : {0ull, 42ull, 18446744073709551615ull}) {
    const std::string text = snapshot_after(seed, 500);
    EXPECT_EQ(text, snapshot_after(seed, 500)) << "seed " << seed;
    EXPECT_THAT(text, HasSubstr(R"("tickCount":500)"));
    lines += vc::testing::digest_line("seed-" + std::to_string(seed), text);
  }
  EXPECT_TRUE(vc::testing::matches_golden("game/testdata/tick_digests.txt", lines));
}

// One fixed world for 2,000 ticks, villagers working, villages building
// and creatures rising: the same bytes in the normal and the sanitizer
// build.
TEST(TickRuns, TwoThousandTicksOfAFixedWorldArePinned) {
  const std::string text = snapshot_after(7, 2000);
  EXPECT_THAT(text, HasSubstr(R"("tickCount":2000)"));
  EXPECT_TRUE(vc::testing::matches_golden("game/testdata/tick_digest_2000.txt", vc::testing::digest_line("seed-7", text)));
}

// A generated world left to itself: its villagers work, its villages plan,
// raise and finish structures, and its creatures rise and send threats
// that defenders meet.
TEST(TickRuns, VillagesBuildAndFaceThreats) {
  GameWorld world = generate_world(7, std::nullopt);
  std::set<std::string> titles;
  std::size_t built = 0;
  for (int i = 0; i < 1500; ++i) {
    tick_world(world, 500);
    // The feed is capped: look at what this tick added.
    for (const RuntimeEvent &e : world.recent_events) {
      if (e.tick == world.clock.tick_count) titles.insert(e.category + ": " + e.title.substr(e.title.find(' ') + 1));
    }
  }
  for (const VillagePlan &plan : world.village_plans) {
    for (const PlanStructure &s : plan.structures) built += s.id.starts_with("built-") ? 1 : 0;
  }
  EXPECT_GT(built, 0u);
  EXPECT_THAT(titles, Contains(HasSubstr("is assigned to build")));
  EXPECT_THAT(titles, Contains(HasSubstr("was completed")));
  EXPECT_THAT(titles, Contains(HasSubstr("perimeter threat appears")));
  EXPECT_THAT(titles, Contains(HasSubstr("reaches Rising")));
}

// A generated archipelago left to itself for 5,000 ticks: villagers sail
// between its islands, every boat finishes its crossing in 18 steps (or
// ends its voyage), and the final world is pinned for every build.
TEST(TickRuns, FiveThousandTicksOfIslandsLandEveryBoat) {
  GameWorld world = generate_world(7, std::nullopt);
  std::size_t departures = 0;
  std::size_t landings = 0;
  for (int i = 0; i < 5000; ++i) {
    tick_world(world, 250 + static_cast<std::uint32_t>(i % 4) * 250);
    for (const RuntimeEvent &e : world.recent_events) {
      if (e.tick != world.clock.tick_count) continue;
      departures += e.title == "A boat departs" ? 1 : 0;
      landings += e.body.ends_with("mission by sea.") ? 1 : 0;
    }
  }
  EXPECT_GT(departures, 0u);
  EXPECT_GT(landings, 0u);
  for (const Boat &boat : world.boats) {
    EXPECT_TRUE(boat.active) << boat.id;
    const std::uint64_t launched = std::stoull(boat.id.substr(boat.id.rfind('-') + 1));
    EXPECT_GE(launched + 17, world.clock.tick_count) << boat.id;
  }
  for (const Villager &v : world.villagers) {
    if (!v.status_flags.boat_id) continue;
    EXPECT_TRUE(std::any_of(world.boats.begin(), world.boats.end(),
                            [&](const Boat &b) { return b.id == *v.status_flags.boat_id; }))
        << v.id;
  }
  const auto text = world_snapshot_json(build_world_snapshot(world));
  ASSERT_TRUE(text.ok());
  EXPECT_TRUE(vc::testing::matches_golden("game/testdata/island_run_digest_5000.txt",
                                          vc::testing::digest_line("seed-7", *text)));
}

// A site a played card rushes to full progress stays open through a tick
// in which nobody works it: completion comes with the builders' work.
TEST(TickConstruction, ARushedSiteWaitsForItsBuilders) {
  GameWorld world;
  VillageRecord village = village_record(3);
  village.food_security = 0.5f;
  world.villages.push_back(village);
  world.village_plans.push_back(empty_plan(3));
  ConstructionSite site = open_site("farm-plot", 24, 3, 4, 5);
  site.zone = RuntimeVillageZoneKind::FoodBelt;
  world.construction_sites.push_back(site);
  CardOpportunity rush;
  rush.action_key = "construction.rush_site";
  rush.target_kind = "construction-site";
  rush.target_id = site.id;
  rush.village_id = 3;
  EXPECT_EQ(resolve_opportunity(world, rush, 1.0f),
            "Construction at construction-3-1-farm-plot advanced by 1 ticks (5/5).");
  EXPECT_TRUE(world.construction_sites[0].active);
  tick_world(world, 250);
  EXPECT_TRUE(world.construction_sites[0].active);
  EXPECT_EQ(world.construction_sites[0].progress_ticks, 5u);
  EXPECT_TRUE(world.village_plans[0].structures.empty());
  for (const RuntimeEvent &e : world.recent_events) EXPECT_THAT(e.title, Not(HasSubstr("farm plot"))) << e.title;
}

// Villages and households left without anyone, through whole ticks: every
// figure stays a number (the snapshot would write a NaN as null) and takes
// its neutral value.
TEST(TickRuns, EmptyVillagesAndHouseholdsGoThroughWholeTicks) {
  GameWorld world = generate_world(3, std::nullopt);
  // The first village loses everyone; a village without any household or
  // villager joins.
  const std::uint64_t emptied = world.villages[0].id;
  for (Villager &v : world.villagers) {
    if (v.role.village_id == emptied) v.health.alive = false;
  }
  VillageRecord bare = village_record(99);
  world.villages.push_back(bare);
  for (int i = 0; i < 12; ++i) tick_world(world, 1000);

  const auto finite = [](std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float f) { return std::isfinite(f); });
  };
  for (const VillageRecord &v : world.villages) {
    EXPECT_TRUE(finite({v.morale, v.food_security, v.danger, v.unrest, v.organization, v.leadership_legitimacy,
                        v.food_stock, v.cooked_food, v.fire_heat}))
        << v.name;
  }
  for (const Household &h : world.households) {
    EXPECT_TRUE(finite({h.food_security, h.loyalty_to_leader, h.grievance, h.prestige, h.security})) << h.id;
    if (h.village_id == emptied) {
      EXPECT_EQ(h.security, 0.0f);
      EXPECT_EQ(h.grievance, 0.0f);
    }
  }
  for (const Villager &v : world.villagers) {
    EXPECT_TRUE(finite({v.stress, v.needs.hunger, v.needs.rest, v.needs.safety, v.needs.comfort, v.memory.hope,
                        v.personality.loyalty, v.health.sickness, v.health.injury}))
        << v.id;
  }
  const VillageRecord &last = world.villages.back();
  EXPECT_EQ(last.unrest, 1.0f);
  EXPECT_EQ(last.organization, 0.0f);
  EXPECT_EQ(last.leadership_legitimacy, 0.0f);
  EXPECT_EQ(last.leader_villager_id, std::nullopt);
  EXPECT_EQ(world.villages[0].leader_villager_id, std::nullopt);
  const auto text = world_snapshot_json(build_world_snapshot(world));
  ASSERT_TRUE(text.ok());
  EXPECT_THAT(*text, Not(HasSubstr(R"("unrest":null)")));
}

// Every list of the world by name, with its length.
std::vector<std::pair<std::string, std::size_t>> list_lengths(const GameWorld &w) {
  std::size_t memories = 0;
  std::size_t most_memories = 0;
  std::size_t bonds = 0;
  for (const Villager &v : w.villagers) {
    memories += v.memory.tags.size();
    most_memories = std::max(most_memories, v.memory.tags.size());
    bonds += v.relationships.size();
  }
  std::size_t journal_entries = 0;
  for (const auto &[id, entries] : w.villager_life_journals) journal_entries += entries.size();
  std::size_t household_members = 0;
  for (const Household &h : w.households) household_members += h.member_ids.size();
  std::size_t plan_structures = 0;
  for (const VillagePlan &p : w.village_plans) plan_structures += p.structures.size();
  // The open ones come and go; the ended ones stand at their kept window.
  // (Closed construction sites all stay, one more for each site finished or
  // flooded: not listed.)
  const auto ended_encounters = static_cast<std::size_t>(std::count_if(
      w.threat_encounters.begin(), w.threat_encounters.end(), [](const ThreatEncounter &e) { return !e.active; }));
  return {
      {"villages", w.villages.size()},
      {"village plans", w.village_plans.size()},
      {"plan structures", plan_structures},
      {"households", w.households.size()},
      {"household members", household_members},
      {"villagers", w.villagers.size()},
      {"memory tags", memories},
      {"memory tags of one villager", most_memories},
      {"relationships", bonds},
      {"ecology", w.ecology.size()},
      {"animals", w.animals.size()},
      {"resource nodes", w.resource_nodes.size()},
      {"creatures", w.creatures.size()},
      {"ended threat encounters", ended_encounters},
      {"boats", w.boats.size()},
      {"recent events", w.recent_events.size()},
      {"life journals", w.villager_life_journals.size()},
      {"life journal entries", journal_entries},
      {"path cache", w.villager_paths.size()},
      {"diplomatic relations", w.diplomatic_relations.size()},
      {"card hand", w.card_runtime.hand.size()},
      {"recent card keys", w.card_runtime.recent_card_keys.size()},
      {"card key history", w.card_runtime.card_key_history.size()},
      {"operations", w.mc_operations.size()},
      {"terrain delta cells", w.terrain_delta ? w.terrain_delta->changed_cells.size() : 0},
  };
}

using test::resident_bytes;

// 20,000 ticks of the default world: after the first half no list grows
// any further (the event feed and the journals stand at their caps), and
// neither do the snapshot and the process's memory.
TEST(TickRuns, TwentyThousandTicksStayBounded) {
#if defined(VC_TEST_ASAN)
  // Far too slow there; the soak's shorter run covers the sanitizer build.
  GTEST_SKIP() << "release build only";
#endif
  GameWorld world = generate_world(0, std::nullopt);
  const auto run = [&world](int ticks) {
    for (int i = 0; i < ticks; ++i) tick_world(world, 250 + static_cast<std::uint32_t>(i % 4) * 250);
  };
  run(10000);
  const auto half = list_lengths(world);
  const std::size_t half_snapshot = world_snapshot_json(build_world_snapshot(world))->size();
  const std::size_t half_memory = resident_bytes();
  run(10000);
  EXPECT_EQ(world.clock.tick_count, 20000u);
  const auto full = list_lengths(world);
  ASSERT_EQ(full.size(), half.size());
  for (std::size_t i = 0; i < full.size(); ++i) {
    EXPECT_LE(full[i].second, half[i].second) << full[i].first << " still grows";
  }
  EXPECT_LE(world.recent_events.size(), kMaxRecentEvents);
  for (const auto &[id, entries] : world.villager_life_journals) EXPECT_LE(entries.size(), kMaxJournalEntries) << id;
  // At most one open encounter and one open site per village.
  EXPECT_LE(world.threat_encounters.size(), kKeptEndedThreatEncounters + world.villages.size());
  EXPECT_LE(std::count_if(world.construction_sites.begin(), world.construction_sites.end(),
                          [](const ConstructionSite &s) { return s.active; }),
            static_cast<std::ptrdiff_t>(world.villages.size()));
  EXPECT_LE(world_snapshot_json(build_world_snapshot(world))->size(), half_snapshot + half_snapshot / 10);
  EXPECT_LE(resident_bytes(), half_memory + 16u * 1024 * 1024);
}

}  // namespace
}  // namespace vc::game
