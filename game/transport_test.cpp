/*
 * Runs the boat step on small two-village worlds and compares the boats, villagers, stocks and
 * events it leaves behind with worked-out values. Each test starts from harbour_world, which is
 * built from plan and village, then changes only the fields that decide the case and usually adds
 * villagers made by idler. The step does not move the clock, so a voyage of several ticks needs a
 * loop that raises tick_count between calls. Boat ids and events carry the tick, which is why the
 * starting value of 240 shows up in the expected strings.
 */
#include "game/transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vc::game {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The site id carries the village number, and sync_plan_site_labels finds a plan's village through
// that id, so the number passed here has to match the one passed to village.
VillagePlan plan(std::uint64_t village, std::int32_t x, std::int32_t y, std::vector<std::string> kinds,
                 std::uint32_t island = 1) {
  VillagePlan p;
  p.site.id = "village-site-" + std::to_string(village);
  p.site.core_x = x;
  p.site.core_y = y;
  p.site.island_id = island;
  for (std::string &kind : kinds) {
    // Only the kind is set. The distances the tests expect run from the site's core, not from
    // where a dock stands.
    PlanStructure s;
    s.kind = std::move(kind);
    p.structures.push_back(s);
  }
  return p;
}

// Food security is a parameter because it decides what an idle villager does: the same idler sails
// for trade from a village at 0.7 and migrates from one at 0.1.
VillageRecord village(std::uint64_t id, float food_security) {
  VillageRecord v;
  v.id = id;
  v.name = "V" + std::to_string(id);
  v.settlement_state = "active";
  v.food_security = food_security;
  v.danger = 0.0f;
  v.population = 4;
  return v;
}

// An idle, restless adult of village 1 with nothing to do.
Villager idler(std::uint64_t id) {
  Villager v;
  v.id = id;
  v.identity.life_stage = LifeStage::Adult;
  v.role.village_id = 1;
  v.role.household_id = 10;
  v.role.work_focus = WorkFocus::Farming;
  // Three idle ticks are enough for a launch. Tests set this to 0 to keep a villager ashore and
  // back to 3 to make it a candidate again.
  v.status_flags.idle_ticks = 3;
  v.needs.hunger = 0.7f;
  v.needs.safety = 0.5f;
  v.needs.purpose = 0.8f;
  v.position.tile_x = 10;
  v.position.tile_y = 11;
  return v;
}

// Village 1 at (10, 10) with a dock and a boatyard, village 2 at (28, 10)
// with a dock; no terrain.
GameWorld harbour_world(float home_security = 0.7f, float home_food = 20.0f) {
  GameWorld world;
  world.clock.tick_count = 240;
  world.villages = {village(1, home_security), village(2, 0.0f)};
  world.villages[0].food_stock = home_food;
  world.villages[0].household_ids = {10};
  // Village 2 lists household 20 first, and that is the one a migrant is expected to join; 21 has
  // no Household record below.
  world.villages[1].household_ids = {20, 21};
  world.village_plans = {plan(1, 10, 10, {"dock", "boatyard", "house"}), plan(2, 28, 10, {"dock"})};
  Household home;
  home.id = 10;
  home.village_id = 1;
  // The member list names villager 7 although no villager exists yet; tests add their own.
  home.member_ids = {7};
  home.head_villager_id = 7;
  Household away;
  away.id = 20;
  away.village_id = 2;
  away.member_ids = {30};
  world.households = {home, away};
  return world;
}

TEST(BoatHelpers, PackCapacityCountsWholeSixes) {
  GameWorld world = harbour_world();
  world.villages[0].livestock.pack_animals = 2;
  const auto herd = [](std::string species, std::uint32_t population, std::optional<std::uint64_t> village) {
    AnimalHerd h;
    h.species_key = std::move(species);
    h.population = population;
    h.village_id = village;
    return h;
  };
  world.animals = {herd("ox", 11, 1), herd("pack_mule", 12, 1), herd("deer", 60, 1), herd("ox", 30, 2),
                   herd("ox", 30, std::nullopt)};
  // 2 pack animals + 11 / 6 + 12 / 6 = 2 + 1 + 2 = 5. The deer add nothing, and each herd is
  // divided on its own: 23 / 6 over both would give 3 as well, but the ox herd alone loses its
  // remainder of 5.
  EXPECT_EQ(pack_animal_capacity(world, 1), 5u);
  // 30 / 6 = 5 from its own oxen; counting the herd that belongs to no village would make it 10.
  EXPECT_EQ(pack_animal_capacity(world, 2), 5u);
  EXPECT_EQ(pack_animal_capacity(world, 3), 0u);
  EXPECT_TRUE(has_dock_and_boatyard(world.village_plans[0].structures));
  EXPECT_FALSE(has_dock_and_boatyard(world.village_plans[1].structures));
  EXPECT_TRUE(has_boat_access(world.village_plans[1].structures));
  // 1 at sea + 1 launched = 2, which is not below 2. In the next check the five boats belong to
  // village 2, so village 1 still counts as 0.
  EXPECT_FALSE(boats_below_limit(1, {{1, 1}}, {{1, 1}}, 2));
  EXPECT_TRUE(boats_below_limit(1, {{2, 5}}, {}, 2));
}

// The cases sit just on either side of each threshold. The security needed falls by 0.008 per pack
// animal: 0.6 - 5 x 0.008 = 0.56, and 0.6 - 8 x 0.008 = 0.536, where the floor of 0.54 takes over.
// An empty cargo means that no boat may leave.
TEST(BoatTravel, TradeRunsByPackCapacity) {
  struct Case {
    std::uint32_t pack;
    float security;
    float food;
    std::optional<float> cargo;
  };
  const Case cases[] = {
      // Without pack animals: 1.8 food, security 0.6 and 9.44 food needed.
      {0, 0.6f, 9.45f, 1.8f},
      {0, 0.59f, 20.0f, std::nullopt},
      {0, 0.6f, 9.43f, std::nullopt},
      // Capacity 5: 2.4 food (1.8 + 0.7 capped), security 0.56 needed.
      {5, 0.561f, 20.0f, 2.4f},
      {5, 0.559f, 20.0f, std::nullopt},
      // Capacity 8: 0.536 raised to 0.54.
      {8, 0.54f, 20.0f, 2.4f},
      {8, 0.539f, 20.0f, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "pack " << c.pack << " security " << c.security << " food " << c.food);
    GameWorld world = harbour_world(c.security, c.food);
    world.villages[0].livestock.pack_animals = c.pack;
    world.villagers = {idler(7)};
    std::vector<RuntimeEvent> events;
    maybe_process_boat_travel(world, events);
    if (!c.cargo) {
      EXPECT_THAT(world.boats, IsEmpty());
      continue;
    }
    ASSERT_EQ(world.boats.size(), 1u);
    const Boat &boat = world.boats[0];
    // The id is built from the kind of run, the village of departure, the villager and the launch
    // tick.
    EXPECT_EQ(boat.id, "boat-trade-1-7-240");
    EXPECT_EQ(boat.mission_kind, "trade_run");
    EXPECT_EQ(boat.destination_village_id, 2u);
    EXPECT_FLOAT_EQ(boat.cargo_food, *c.cargo);
    // The cargo leaves the home stock at launch, not on arrival.
    EXPECT_FLOAT_EQ(world.villages[0].food_stock, c.food - *c.cargo);
    const Villager &v = world.villagers[0];
    EXPECT_EQ(v.status_flags.travel_state, "trade_run");
    EXPECT_EQ(v.status_flags.boat_id, "boat-trade-1-7-240");
    EXPECT_EQ(v.role.primary_job, "running coastal trade");
    EXPECT_EQ(v.role.assigned_target_kind, "boat-travel");
    // Exact float comparison works here because the table holds the same literal.
    const std::string cargo = *c.cargo == 1.8f ? "1.8" : "2.4";
    EXPECT_THAT(events, ElementsAre(RuntimeEvent{240, "resource", "A boat departs",
                                                 "Villager 7 launched from 1 toward 2 (trade run, cargo " + cargo +
                                                     " food)",
                                                 7, 1}));
  }
}

// Four candidates and 80 food leave the boat limit as the only brake: 3 pack animals allow 2
// boats, 4 allow 3.
TEST(BoatTravel, LaunchesPerVillageAreLimitedByPackCapacity) {
  for (const std::uint32_t pack : {3u, 4u}) {
    GameWorld world = harbour_world(0.7f, 80.0f);
    world.villages[0].livestock.pack_animals = pack;
    world.villagers = {idler(1), idler(2), idler(3), idler(4)};
    std::vector<RuntimeEvent> events;
    maybe_process_boat_travel(world, events);
    EXPECT_EQ(world.boats.size(), pack == 3 ? 2u : 3u);
    // The boats at sea count against the next step's launches.
    world.clock.tick_count += 1;
    // Everyone is made restless again, so a lack of idle time cannot be what holds back the
    // villagers still ashore.
    for (Villager &v : world.villagers) v.status_flags.idle_ticks = 3;
    maybe_process_boat_travel(world, events);
    EXPECT_EQ(world.boats.size(), pack == 3 ? 2u : 3u);
  }
}

// A migrant sails 18 steps, lands in its new village and moves into its
// first household at once.
TEST(BoatTravel, AMigrantSailsAndLandsWithNewVillageAndHouseholdIds) {
  GameWorld world = harbour_world(0.1f, 20.0f);
  // With 0.1 at home, trade is out of reach, and the better fed village 2 draws the villager away
  // for good.
  world.villages[1].food_security = 0.9f;
  Villager migrant = idler(7);
  migrant.role.household_key = "household-10";
  world.villagers = {migrant};
  std::vector<RuntimeEvent> events;
  maybe_process_boat_travel(world, events);
  ASSERT_EQ(world.boats.size(), 1u);
  EXPECT_EQ(world.boats[0].id, "boat-migration-1-7-240");
  EXPECT_EQ(world.boats[0].tile_x, 11);  // 10 + 18 x 1/18
  EXPECT_EQ(world.boats[0].tile_y, 10);
  // The passenger's position moves along with the boat.
  EXPECT_EQ(world.villagers[0].position.tile_x, 11);
  EXPECT_EQ(world.villagers[0].role.primary_job, "crossing by boat");
  EXPECT_THAT(events, ElementsAre(RuntimeEvent{240, "settlement", "A boat departs",
                                               "Villager 7 launched from 1 toward 2 (migration)", 7, 1}));
  // The launching call already sailed 1/18, so these 16 calls bring the boat to 17/18, one step
  // short of landing. The village id must not change before then.
  for (int step = 1; step < 17; ++step) {
    world.clock.tick_count += 1;
    maybe_process_boat_travel(world, events);
  }
  ASSERT_EQ(world.boats.size(), 1u);
  EXPECT_EQ(world.villagers[0].role.village_id, 1u);
  events.clear();
  world.clock.tick_count += 1;  // T + 17
  maybe_process_boat_travel(world, events);
  EXPECT_THAT(world.boats, IsEmpty());
  const Villager &v = world.villagers[0];
  EXPECT_EQ(v.position.tile_x, 28);
  // Only the village and household ids change: the home key, the member
  // lists and the populations stay as they were.
  EXPECT_EQ(v.role.village_id, 2u);
  EXPECT_EQ(v.role.household_id, 20u);
  EXPECT_EQ(v.role.household_key, "household-10");
  EXPECT_EQ(v.role.primary_job, "landed by boat");
  EXPECT_FALSE(v.status_flags.travel_state);
  EXPECT_FALSE(v.status_flags.boat_id);
  EXPECT_FALSE(v.role.assigned_target_kind);
  EXPECT_THAT(world.households[0].member_ids, ElementsAre(7));
  EXPECT_EQ(world.households[0].head_villager_id, 7u);
  EXPECT_THAT(world.households[1].member_ids, ElementsAre(30));
  EXPECT_EQ(world.villages[0].population, 4u);
  EXPECT_EQ(world.villages[1].population, 4u);
  EXPECT_THAT(events, ElementsAre(RuntimeEvent{257, "settlement", "A boat arrives",
                                               "Villager 7 completed a migration mission by sea.", 7, 2}));

  // A new village that lists no household leaves the household id alone.
  world = harbour_world(0.1f, 20.0f);
  world.villages[1].food_security = 0.9f;
  world.villages[1].household_ids.clear();
  world.villagers = {idler(7)};
  // Here the clock moves after each call, so the launch is again on tick 240 and the 18th call
  // lands the boat. The events pile up unread.
  for (int step = 0; step < 18; ++step) {
    maybe_process_boat_travel(world, events);
    world.clock.tick_count += 1;
  }
  EXPECT_THAT(world.boats, IsEmpty());
  EXPECT_EQ(world.villagers[0].role.village_id, 2u);
  EXPECT_EQ(world.villagers[0].role.household_id, 10u);
}

// No villager 99 exists in this world, yet the cargo, the security changes and the event must
// still come through.
TEST(BoatTravel, ALandingTradeBoatDeliversWithoutItsVillager) {
  GameWorld world = harbour_world();
  world.villages[1].food_stock = 179.0f;
  world.villages[1].food_security = 0.5f;
  Boat boat;
  boat.id = "boat-trade-1-99-1";
  boat.origin_village_id = 1;
  boat.destination_village_id = 2;
  boat.villager_id = 99;
  boat.mission_kind = "trade_run";
  boat.cargo_food = 2.0f;
  boat.state = "sailing";
  // One more step of 1/18 completes the crossing.
  boat.progress = 17.0f / 18.0f;
  boat.active = true;
  world.boats = {boat};
  std::vector<RuntimeEvent> events;
  maybe_process_boat_travel(world, events);
  EXPECT_THAT(world.boats, IsEmpty());
  // 179 + 2 would be 181; the stock stops at 180.
  EXPECT_EQ(world.villages[1].food_stock, 180.0f);
  // The receiving village gains 0.026 in all, while the village of departure loses 0.008.
  EXPECT_FLOAT_EQ(world.villages[1].food_security, 0.5f + 0.018f + 0.008f);
  EXPECT_FLOAT_EQ(world.villages[0].food_security, 0.7f - 0.008f);
  EXPECT_THAT(events, ElementsAre(RuntimeEvent{240, "resource", "Trade boat arrived",
                                               "Villager 99 completed a trade run mission by sea.", 99, 2}));
}

// A boat that can no longer reach its destination ends its voyage: it
// leaves the water, its cargo goes back and its villager steps ashore; so
// does the villager of a boat taken off the water without landing.
TEST(BoatTravel, ABoatThatCannotArriveEndsItsVoyage) {
  GameWorld world = harbour_world(0.7f, 20.0f);
  world.villagers = {idler(7), idler(8)};
  std::vector<RuntimeEvent> events;
  maybe_process_boat_travel(world, events);
  // Both departures took 1.8 food, so the home stock is now 20 - 3.6 = 16.4.
  ASSERT_EQ(world.boats.size(), 2u);
  world.village_plans.pop_back();  // the destination's plan is gone
  world.boats[1].state = "arrived";  // as a route-support card leaves it
  // The first boat is still sailing and loses its destination, while the second is already off the
  // water; one step has to clear up both.
  world.boats[1].active = false;
  // Without this the freed villagers could be launched again at once and hide the clean-up.
  for (Villager &v : world.villagers) v.status_flags.idle_ticks = 0;
  world.clock.tick_count += 1;
  events.clear();
  maybe_process_boat_travel(world, events);
  EXPECT_THAT(world.boats, IsEmpty());
  EXPECT_THAT(events, IsEmpty());
  // 16.4 + 1.8 = 18.2: only the boat that was still sailing returns its cargo.
  EXPECT_FLOAT_EQ(world.villages[0].food_stock, 20.0f - 1.8f);  // the ended boat's cargo is back
  for (const Villager &v : world.villagers) {
    EXPECT_FALSE(v.status_flags.travel_state);
    EXPECT_FALSE(v.status_flags.boat_id);
    EXPECT_FALSE(v.role.assigned_target_kind);
    EXPECT_FALSE(v.role.assigned_target_id);
  }
  // Free again: the next restless step may launch them anew.
  for (Villager &v : world.villagers) v.status_flags.idle_ticks = 3;
  world.village_plans.push_back(plan(2, 28, 10, {"dock"}));
  maybe_process_boat_travel(world, events);
  EXPECT_EQ(world.boats.size(), 2u);
}

// Node distances are measured against home at x 10 and port 2 at x 28. The port has to beat the
// walk from home by more than 4 tiles: at x 30, 2 + 4 is below 20, so the boat leaves. Home could
// afford a trade run in every case, so an empty boat list also shows that a villager with a target
// is not sent trading.
TEST(BoatTravel, ResourceTargetsOnTheHomeIsland) {
  struct Case {
    const char *kind;
    std::int32_t node_x;
    std::optional<std::string> mission;
  };
  const Case cases[] = {
      {"resource-node", 30, std::nullopt},
      {"resource-boat", 30, "resource_preferred"},  // port 2 is 2 tiles off, home 20
      {"resource-boat", 14, std::nullopt},          // the nearest port is home
      {"resource-boat", 20, std::nullopt},          // 8 + 4 >= 10
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " at " << c.node_x);
    GameWorld world = harbour_world();
    ResourceNode node;
    node.id = "node-1";
    node.tile_x = c.node_x;
    node.tile_y = 10;
    node.island_id = 1;
    node.remaining_yield = 5;
    node.active = true;
    node.village_id = 1;
    world.resource_nodes = {node};
    Villager v = idler(7);
    v.role.assigned_target_kind = c.kind;
    v.role.assigned_target_id = "node-1";
    world.villagers = {v};
    std::vector<RuntimeEvent> events;
    maybe_process_boat_travel(world, events);
    if (!c.mission) {
      EXPECT_THAT(world.boats, IsEmpty());
      continue;
    }
    ASSERT_EQ(world.boats.size(), 1u);
    EXPECT_EQ(world.boats[0].id, "boat-resource-1-7-240");
    EXPECT_EQ(world.boats[0].mission_kind, *c.mission);
    EXPECT_EQ(world.boats[0].destination_village_id, 2u);
    // The launch turns the target into a plain resource node, so the request for a boat does not
    // outlast the departure.
    EXPECT_EQ(world.villagers[0].role.assigned_target_kind, "resource-node");
    EXPECT_EQ(world.villagers[0].role.primary_job, "boating to priority resource");
  }
}

// Two islands: land in columns 5..15 and 25..35, deep water between.
TEST(BoatTravel, StrandedVillagersSailHomeFromTheNearestPort) {
  GameWorld world = harbour_world();
  // 40 x 20 = 800 tiles stored row by row, hence the index y * 40 + x below.
  TerrainMask mask{40, 20, std::vector<TileClass>(800, TileClass::DeepWater)};
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      if ((x >= 5 && x <= 15) || (x >= 25 && x <= 35)) mask.tiles[y * 40 + x] = TileClass::Land;
    }
  }
  world.terrain_mask = mask;
  // Puts village 2 in the middle of the eastern land. Both plans still carry island 1, so only the
  // mask separates the two villages.
  world.village_plans[1].site.core_x = 30;
  Villager stranded = idler(7);
  // With no idle ticks, neither villager qualifies as restless; the journey home has to start
  // without that.
  stranded.status_flags.idle_ticks = 0;
  stranded.position.tile_x = 33;
  Villager at_home = idler(8);
  at_home.status_flags.idle_ticks = 0;
  world.villagers = {stranded, at_home};
  std::vector<RuntimeEvent> events;
  maybe_process_boat_travel(world, events);
  ASSERT_EQ(world.boats.size(), 1u);
  // The boat leaves from village 2, the port nearest to x 33, although the villager belongs to
  // village 1. The villager at x 10 already stands on home land and stays.
  EXPECT_EQ(world.boats[0].id, "boat-return-2-7-240");
  EXPECT_EQ(world.boats[0].origin_village_id, 2u);
  EXPECT_EQ(world.boats[0].destination_village_id, 1u);
  EXPECT_EQ(world.villagers[0].role.primary_job, "returning by boat");
  EXPECT_FALSE(world.villagers[1].status_flags.travel_state);

  // Without a dock, pier or boatyard at home nobody sails back.
  GameWorld no_access = world;
  no_access.boats.clear();
  // The copy was taken after the launch, so the villager is put back as it was before boarding;
  // otherwise it would still count as travelling.
  no_access.villagers = {stranded};
  no_access.village_plans[0].structures.clear();
  maybe_process_boat_travel(no_access, events);
  EXPECT_THAT(no_access.boats, IsEmpty());
}

}  // namespace
}  // namespace vc::game
