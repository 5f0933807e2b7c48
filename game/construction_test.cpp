// Construction: the planner's decision lists, planning ticks, site search,
// payment and builders; progress milestones, completion with effects and
// new homes, and demolition.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/construction.h"
#include "game/numeric.h"
#include "game/structures.h"
#include "game/test_support.h"

namespace vc::game {
namespace {

using ::testing::ElementsAre;

// Builds a plan entry with an empty third field, a zero eighth field and the CivicCore zone,
// whatever the kind. Tests that depend on a zone therefore read it from the site the planner
// opens, not from these entries. The footprint defaults to a single tile.
PlanStructure structure(std::string id, std::string kind, std::int32_t x, std::int32_t y, std::uint32_t cols = 1,
                        std::uint32_t rows = 1) {
  return PlanStructure{std::move(id), std::move(kind), "", x, y, cols, rows, 0, RuntimeVillageZoneKind::CivicCore};
}

// The neutral starting point for the tests. Its values lie on the quiet side of the planner's
// thresholds, so a case that changes one of them sees the rule for that value and no other.
// structure_count is left unset here, which the completion tests use to tell a changed count from
// an untouched one.
VillageRecord stocked_village(std::uint64_t id) {
  VillageRecord v;
  v.id = id;
  v.name = "Village " + std::to_string(id);
  v.settlement_kind = "village";
  v.settlement_state = "active";
  v.population = 4;
  v.household_ids = {1, 2};
  v.food_security = 0.8f;
  v.food_system.preserved_food = 5.0f;
  v.livestock.pen_capacity = 10;
  v.livestock.barn_capacity = 10;
  v.stockpile = VillageStockpile{50, 50, 50, 50, 50, 50};
  return v;
}

// Three family houses (15 places), three farm plots, a storehouse and a
// granary: a village of four wants nothing.
VillagePlan plan(std::uint64_t id) {
  VillagePlan p;
  // The core at (40, 40) is the point the water cases measure from, and moving it would shift the
  // ten-tile boundary they check.
  p.site.id = "village-site-" + std::to_string(id);
  p.site.core_x = 40;
  p.site.core_y = 40;
  // h1 must stay first and stay at (30, 30) with a 2x2 footprint: the site placement test works
  // out its expected tile from the centre of this house.
  p.structures = {structure("h1", "family-house", 30, 30, 2, 2), structure("h2", "family-house", 34, 30, 2, 2),
                  structure("h3", "family-house", 38, 30, 2, 2), structure("f1", "farm-plot", 30, 50, 3, 3),
                  structure("f2", "farm-plot", 34, 50, 3, 3),    structure("f3", "farm-plot", 38, 50, 3, 3),
                  structure("st", "storehouse", 40, 40, 2, 2),   structure("gr", "granary", 46, 40, 2, 2)};
  // The summary is derived from the structures once, here. A test that edits the structures
  // afterwards holds an outdated summary until it is computed again, which chosen() does before it
  // asks the planner.
  p.summary = summarize_village_plan(p.structures);
  return p;
}

// Makes a living adult who may build, with the skill given by the caller. The other skills and the
// combat flag keep their defaults, so two builders made with the same `building` value tie. The
// elder and miner cases reuse it with skill 0 and then change the life stage or the work focus.
Villager builder(std::uint64_t id, std::uint64_t village_id, float building) {
  Villager v;
  v.id = id;
  v.identity.given_name = "B" + std::to_string(id);
  v.identity.life_stage = LifeStage::Adult;
  v.role.village_id = village_id;
  v.status_flags.can_build = true;
  v.skills.building = building;
  return v;
}

using test::titles;

// Runs the planner and folds its answer into "kind/build_ticks", so one string checks both the
// rule that fired and the prototype's duration. The plan comes in by value because its summary is
// rebuilt here; the cases can then add or remove structures without keeping the summary in step
// themselves.
std::string chosen(GameWorld &world, const VillageRecord &v, VillagePlan p) {
  p.summary = summarize_village_plan(p.structures);
  const auto proto = choose_construction(world, v, p);
  return proto ? std::string(proto->kind) + "/" + std::to_string(proto->build_ticks) : "none";
}

// Each case starts from the content village 4 and changes just enough to reach one rule, so the
// expected string also shows the order of the rules. Where a case holds two problems at once, the
// earlier rule must win. The rotating rules add the village id to the tick, so with id 4 tick 5
// gives 9, which is 1 mod 4 and 0 mod 3.
TEST(ConstructionPlanner, DecisionListsFirstRuleWins) {
  struct Case {
    const char *name;
    std::uint64_t tick;
    std::function<void(GameWorld &, VillageRecord &, VillagePlan &)> change;
    const char *expected;
  };
  // Takes structures out by id rather than by kind, so a case can leave one of several farms
  // standing.
  const auto remove = [](VillagePlan &p, std::string_view id) {
    std::erase_if(p.structures, [id](const PlanStructure &s) { return s.id == id; });
  };
  const Case cases[] = {
      {"content", 4, [](GameWorld &, VillageRecord &, VillagePlan &) {}, "none"},
      {"crowded, even tick", 4, [](GameWorld &, VillageRecord &v, VillagePlan &) { v.population = 16; },
       "family-house/4"},
      {"crowded, odd tick", 5, [](GameWorld &, VillageRecord &v, VillagePlan &) { v.population = 16; }, "lean-to/2"},
      {"more households than houses", 4,
       [](GameWorld &, VillageRecord &v, VillagePlan &) { v.household_ids = {1, 2, 3, 4}; }, "family-house/4"},
      {"restless at 0.62, one house short of households + 1", 4,
       [](GameWorld &, VillageRecord &v, VillagePlan &) {
         // Three households have three houses, so the plain shortage rule is quiet, but unrest of
         // 0.62 raises the wish to households + 1 = 4. Food security of 0.4 is low on purpose: it
         // would give a farm plot if the housing rule did not come first, as the next case shows
         // at 0.61.
         v.household_ids = {1, 2, 3};
         v.unrest = 0.62f;
         v.food_security = 0.4f;
       },
       "family-house/4"},
      {"restless at 0.61 goes on to food", 4,
       [](GameWorld &, VillageRecord &v, VillagePlan &) {
         v.household_ids = {1, 2, 3};
         v.unrest = 0.61f;
         v.food_security = 0.4f;
       },
       "farm-plot/5"},
      {"crowded with an elder", 4,
       [](GameWorld &w, VillageRecord &v, VillagePlan &) {
         // Sixteen people against fifteen places make the village crowded; the elder then turns
         // the answer from a family house into an elder hut.
         v.population = 16;
         Villager elder = builder(9, v.id, 0.0f);
         elder.identity.life_stage = LifeStage::Elder;
         // The elder is dead and still counts, which pins down that the rule looks at the life
         // stage and not at whether the villager lives.
         elder.health.alive = false;
         w.villagers.push_back(elder);
       },
       "elder-hut/2"},
      {"crowded with an elder and an elder hut, odd tick", 5,
       [](GameWorld &w, VillageRecord &v, VillagePlan &p) {
         // The population is 18 here, not 16, to keep the village crowded with one more dwelling
         // in the plan. The elder already has a hut, so the choice falls back to the tick and an
         // odd one gives a lean-to.
         v.population = 18;
         Villager elder = builder(9, v.id, 0.0f);
         elder.identity.life_stage = LifeStage::Elder;
         w.villagers.push_back(elder);
         p.structures.push_back(structure("eh", "elder-hut", 50, 50));
       },
       "lean-to/2"},
      {"population 9 needs one farm", 4,
       [&remove](GameWorld &, VillageRecord &v, VillagePlan &p) {
         // With f2 and f3 gone a single farm is left. It is enough for nine people and one short
         // for ten, so this case and the next mark both sides of the step.
         v.population = 9;
         remove(p, "f2");
         remove(p, "f3");
       },
       "none"},
      {"population 10 needs two farms", 4,
       [&remove](GameWorld &, VillageRecord &v, VillagePlan &p) {
         v.population = 10;
         remove(p, "f2");
         remove(p, "f3");
       },
       "farm-plot/5"},
      {"food table (4 + 4) mod 4", 4, [](GameWorld &, VillageRecord &v, VillagePlan &) { v.food_security = 0.44f; },
       "farm-plot/5"},
      {"food table (5 + 4) mod 4", 5, [](GameWorld &, VillageRecord &v, VillagePlan &) { v.food_security = 0.44f; },
       "granary/4"},
      {"food table (6 + 4) mod 4", 6, [](GameWorld &, VillageRecord &v, VillagePlan &) { v.food_security = 0.44f; },
       "well/2"},
      {"food table (7 + 4) mod 4", 7, [](GameWorld &, VillageRecord &v, VillagePlan &) { v.food_security = 0.44f; },
       "kitchen/4"},
      {"little preserved food", 4,
       [](GameWorld &, VillageRecord &v, VillagePlan &) { v.food_system.preserved_food = 1.9f; }, "smokehouse/3"},
      {"little preserved food, smokehouse built", 4,
       [](GameWorld &, VillageRecord &v, VillagePlan &p) {
         // The food is as low as in the case before; only the smokehouse in the plan keeps the
         // rule from firing, so a village does not plan a second one for the same shortage.
         v.food_system.preserved_food = 1.9f;
         p.structures.push_back(structure("sm", "smokehouse", 50, 50));
       },
       "none"},
      {"pens full", 4,
       [](GameWorld &, VillageRecord &v, VillagePlan &) {
         // Twelve small animals stand against a pen capacity of 10.
         v.livestock.rabbits = 8;
         v.livestock.chickens = 4;
       },
       "animal-pen/3"},
      {"barn full", 4,
       [](GameWorld &, VillageRecord &v, VillagePlan &) {
         // Six goats and four pack animals make ten against a barn capacity of 10: a head count
         // equal to the capacity is enough, it need not be exceeded.
         v.livestock.goats = 6;
         v.livestock.pack_animals = 4;
       },
       "barn/4"},
      {"utility short, (4 + 4) mod 2", 4,
       [&remove](GameWorld &, VillageRecord &v, VillagePlan &p) {
         // Twelve people still fit the fifteen places and are served by the three farms, so the
         // earlier rules stay quiet. Without the granary only the storehouse is left, which is too
         // little for them, and (4 + 4) mod 2 = 0 picks the wood shed.
         v.population = 12;
         remove(p, "gr");
       },
       "wood-shed/3"},
      {"dangerous, (5 + 4) mod 3", 5, [](GameWorld &, VillageRecord &v, VillagePlan &) { v.danger = 0.38f; },
       "barricade/2"},
      {"dangerous, (7 + 4) mod 3", 7, [](GameWorld &, VillageRecord &v, VillagePlan &) { v.danger = 0.38f; },
       "guard-tower/4"},
      {"diggers and nodes, (6 + 4) mod 3", 6,
       [](GameWorld &w, VillageRecord &v, VillagePlan &) {
         // This rule needs both halves: a villager of this village whose work focus is mining, and
         // an active resource node that belongs to the village. Here (6 + 4) mod 3 = 1 selects the
         // tool yard.
         Villager miner = builder(9, v.id, 0.0f);
         miner.role.work_focus = WorkFocus::Mining;
         w.villagers.push_back(miner);
         ResourceNode node;
         node.active = true;
         node.village_id = v.id;
         w.resource_nodes.push_back(node);
       },
       "tool-yard/3"},
      {"water within ten tiles", 4,
       [](GameWorld &w, VillageRecord &, VillagePlan &) {
         TerrainMask mask{128, 80, std::vector<TileClass>(128 * 80, TileClass::Land)};
         // Tiles are stored row by row, 128 to a row, so the index is y * 128 + x. This one is
         // (50, 40), ten tiles east of the core at (40, 40) and still close enough for a dock. The
         // next case puts the water at x = 51 and gets nothing.
         mask.tiles[40 * 128 + 50] = TileClass::ShallowWater;
         w.terrain_mask = mask;
       },
       "dock/3"},
      {"water eleven tiles out", 4,
       [](GameWorld &w, VillageRecord &, VillagePlan &) {
         TerrainMask mask{128, 80, std::vector<TileClass>(128 * 80, TileClass::Land)};
         mask.tiles[40 * 128 + 51] = TileClass::ShallowWater;
         w.terrain_mask = mask;
       },
       "none"},
      {"homestead without a farm", 4,
       [](GameWorld &, VillageRecord &v, VillagePlan &p) {
         v.settlement_kind = "homestead";
         // Two lean-tos give the two households a house each, so the missing farm is what decides.
         // It takes 4 ticks because a homestead has its own list; the village cases above expect 5
         // for the same kind.
         p.structures = {structure("h", "lean-to", 30, 30), structure("h2", "lean-to", 32, 30)};
       },
       "farm-plot/4"},
      {"homestead without a house", 4,
       [](GameWorld &, VillageRecord &v, VillagePlan &p) {
         v.settlement_kind = "homestead";
         // Farms and houses are both missing here, and the answer is a lean-to, so on the
         // homestead list housing comes before the first farm.
         p.structures.clear();
       },
       "lean-to/2"},
      {"homestead with farms and houses, odd tick", 5,
       [&remove](GameWorld &, VillageRecord &v, VillagePlan &p) {
         v.settlement_kind = "homestead";
         remove(p, "st");
         remove(p, "gr");
       },
       "wood-shed/3"},
  };
  for (const Case &c : cases) {
    GameWorld world;
    world.clock.tick_count = c.tick;
    // The record and the plan are passed to the planner directly and are not put into the world.
    // The world supplies only what the rules look up there: the tick, the villagers, the nodes and
    // the terrain.
    VillageRecord v = stocked_village(4);
    VillagePlan p = plan(4);
    c.change(world, v, p);
    // The case name is printed on a mismatch, since all cases share this one line.
    EXPECT_EQ(chosen(world, v, p), c.expected) << c.name;
  }
}

// Works on one list and changes it step by step, so each expectation builds on the state left by
// the previous one. The third villager has the highest skill, 0.9, but belongs to village 5 and
// must not be chosen for village 4.
TEST(ConstructionPlanner, BuilderChoice) {
  std::vector<Villager> villagers{builder(1, 4, 0.5f), builder(2, 4, 0.5f), builder(3, 5, 0.9f)};
  // Ties go to the later villager.
  EXPECT_EQ(village_builder_index(villagers, 4), 1u);
  // Skills are still equal, so the bonus for being bound to the village site outweighs the later
  // position that won the tie before.
  villagers[0].role.assigned_target_kind = "village-site";
  EXPECT_EQ(village_builder_index(villagers, 4), 0u);
  // Fighting excludes a villager outright: the bonus set above is still there and does not help.
  villagers[0].status_flags.in_combat = true;
  EXPECT_EQ(village_builder_index(villagers, 4), 1u);
  // A skill of 0.3 is too low to be eligible, although 0.5 was enough. With the first villager
  // still fighting, nobody is left and the answer is nothing rather than a poor builder.
  villagers[1].skills.building = 0.3f;
  EXPECT_EQ(village_builder_index(villagers, 4), std::nullopt);
  EXPECT_EQ(village_builder_index(villagers, 6), std::nullopt);
}

TEST(ConstructionPlanner, SiteSearchTakesTheFirstFreeCandidate) {
  // The keys are "x,y" tiles. For a single tile the first anchor gives (12, 10) and (10, 12), both
  // taken, then (0, 10) on the border, then (11, 11), which is free.
  CellKeySet occupied{"12,10", "10,12", "12,12"};
  const std::vector<GridPoint> anchors{{10, 10}, {20, 20}};
  // (0, 10) lies on the grid's border.
  const std::vector<GridPoint> offsets{{2, 0}, {0, 2}, {-10, 0}, {1, 1}};
  EXPECT_EQ(find_site_near_anchors(occupied, nullptr, anchors, 1, 1, "well", offsets), (GridPoint{11, 11}));
  // A 2x2 footprint at (11, 11) would also cover the taken tile (12, 12), so the first anchor runs
  // out of offsets. The search moves to the second anchor, whose first offset gives (22, 20). The
  // order shows that all offsets of one anchor are tried before the next anchor.
  EXPECT_EQ(find_site_near_anchors(occupied, nullptr, anchors, 2, 2, "well", offsets), (GridPoint{22, 20}));
  EXPECT_EQ(find_site_near_anchors(occupied, nullptr, {}, 1, 1, "well", offsets), std::nullopt);
}

// A world in which village `id` will plan a family house (it is crowded)
// and has one builder.
GameWorld planning_world(std::uint64_t id, std::uint64_t tick) {
  GameWorld world;
  world.clock.tick_count = tick;
  VillageRecord v = stocked_village(id);
  // Sixteen people against the fifteen places of three family houses. The stockpile of 50 each
  // covers the cost, so planning goes through on a planning tick.
  v.population = 16;
  world.villages = {v};
  world.village_plans = {plan(id)};
  world.villagers = {builder(21, id, 0.6f)};
  return world;
}

// A site opens where the tick and the village id leave the same remainder mod 4: 4, 8 and 12 for
// village 4, and 1, 5, 9 and 13 for village 5. Villages thus take turns instead of planning
// together. Tick 0 is left out although 0 and 4 have the same remainder.
TEST(ConstructionPlanner, PlansOnlyOnItsTicks) {
  for (const std::uint64_t id : {4u, 5u}) {
    std::vector<std::uint64_t> planned;
    for (std::uint64_t tick = 0; tick <= 13; ++tick) {
      // A new world for each tick is needed, because a site opened on one tick would stop planning
      // on the later ones and hide them from the list.
      GameWorld world = planning_world(id, tick);
      std::vector<RuntimeEvent> events;
      assign_or_plan_construction(world, events);
      if (!world.construction_sites.empty()) planned.push_back(tick);
    }
    if (id == 4) {
      EXPECT_THAT(planned, ElementsAre(4, 8, 12));
    } else {
      EXPECT_THAT(planned, ElementsAre(1, 5, 9, 13));
    }
  }
}

TEST(ConstructionPlanner, OpensAPaidSiteAndSendsTheBuilder) {
  // Tick 8 is one of village 4's planning ticks, and it goes into the site id together with the
  // village and the kind.
  GameWorld world = planning_world(4, 8);
  std::vector<RuntimeEvent> events;
  assign_or_plan_construction(world, events);
  ASSERT_EQ(world.construction_sites.size(), 1u);
  const ConstructionSite &site = world.construction_sites[0];
  EXPECT_EQ(site.id, "construction-4-8-family-house");
  EXPECT_EQ(site.prototype_id, "family-house-2x2");
  // The zone comes from the prototype: the plan entries in this test are all CivicCore.
  EXPECT_EQ(site.zone, RuntimeVillageZoneKind::HousingCluster);
  EXPECT_EQ(site.build_ticks, 4u);
  EXPECT_EQ(site.progress_ticks, 0u);
  EXPECT_TRUE(site.active);
  // Site and builder point at each other: the site holds the villager's id, and the villager's
  // target below holds the site's id. Both ends must be set in the same step.
  EXPECT_EQ(site.assigned_builder_id, 21u);
  // Housing anchors first: the centre of h1 (31, 31) plus (-3, -2).
  EXPECT_EQ(site.tile_x, 28);
  EXPECT_EQ(site.tile_y, 29);
  const StructureCost cost = construction_cost("family-house");
  EXPECT_EQ(world.villages[0].stockpile.wood, 50 - cost.wood);
  const Villager &b = world.villagers[0];
  EXPECT_EQ(b.role.work_focus, WorkFocus::Building);
  EXPECT_EQ(b.role.primary_job, "raising family-house");
  EXPECT_EQ(b.role.assigned_target_kind, "construction-site");
  EXPECT_EQ(b.role.assigned_target_id, site.id);
  ASSERT_THAT(titles(events), ElementsAre("Village 4 plans a new family house", "B21 is assigned to build"));
  EXPECT_EQ(events[0].body, "Builders marked out a family house at 28,29.");
  EXPECT_EQ(events[1].body, "B21 is heading to raise a family house at 28,29.");
  EXPECT_EQ(events[1].villager_id, 21u);

  // An open site stops further planning.
  world.clock.tick_count = 12;
  events.clear();
  assign_or_plan_construction(world, events);
  EXPECT_EQ(world.construction_sites.size(), 1u);
  EXPECT_TRUE(events.empty());
}

// The same world at tick 8 does open a site in the test above, so each change here is the single
// reason that nothing happens. These cases end without an event, unlike a short stockpile, which
// is reported.
TEST(ConstructionPlanner, SkipsWithoutPlanBuilderOrPeace) {
  const std::function<void(GameWorld &)> changes[] = {
      [](GameWorld &w) { w.village_plans.clear(); },
      [](GameWorld &w) { w.villagers.clear(); },
      [](GameWorld &w) { w.villages[0].population = 0; },
      [](GameWorld &w) {
        ThreatEncounter e;
        e.active = true;
        e.village_id = 4;
        w.threat_encounters.push_back(e);
      },
  };
  for (const auto &change : changes) {
    GameWorld world = planning_world(4, 8);
    change(world);
    std::vector<RuntimeEvent> events;
    assign_or_plan_construction(world, events);
    EXPECT_TRUE(world.construction_sites.empty());
    EXPECT_TRUE(events.empty());
  }
}

TEST(ConstructionPlanner, ShortStockpileIsReportedEveryPlanningTick) {
  GameWorld world = planning_world(4, 4);
  world.villages[0].stockpile = VillageStockpile{5, 2, 0, 2, 0, 0};  // one fiber short of 3
  // A refused plan opens no site and leaves no mark that would delay the next attempt, so the
  // village tries again four ticks later and reports the shortage again.
  for (const std::uint64_t tick : {4u, 8u}) {
    world.clock.tick_count = tick;
    std::vector<RuntimeEvent> events;
    assign_or_plan_construction(world, events);
    ASSERT_THAT(titles(events), ElementsAre("Village 4 lacks construction materials"));
    EXPECT_EQ(events[0].body, "Village 4 could not start a family house because shared stockpiles are too low.");
    EXPECT_EQ(events[0].villager_id, std::nullopt);
  }
  EXPECT_TRUE(world.construction_sites.empty());
  // Payment is all or nothing: the whole cost is compared before anything is taken, so one missing
  // good leaves the others untouched.
  EXPECT_EQ(world.villages[0].stockpile, (VillageStockpile{5, 2, 0, 2, 0, 0}));
}

// A builder who dies hands the site on; without anyone the site is left to
// "A builder". Upkeep runs on tick 0 as well.
TEST(ConstructionPlanner, BuilderUpkeep) {
  GameWorld world;
  world.villages = {stocked_village(4)};
  world.villagers = {builder(1, 4, 0.9f), builder(2, 4, 0.5f)};
  // The last values are builder 1, progress 0 of 2, and active. The clock is left at tick 0, which
  // is no planning tick, so the events in this test come from upkeep alone.
  world.construction_sites = {ConstructionSite{"site", 4, "well", "well-1x1", 12, 14, 1, 1, 0,
                                               RuntimeVillageZoneKind::CivicCore, 1, 0, 2, true}};
  std::vector<RuntimeEvent> events;
  assign_or_plan_construction(world, events);
  EXPECT_TRUE(events.empty());

  // The first call kept builder 1 because he was alive. Now the choice runs again and finds
  // builder 2, whose 0.5 is enough.
  world.villagers[0].health.alive = false;
  assign_or_plan_construction(world, events);
  EXPECT_EQ(world.construction_sites[0].assigned_builder_id, 2u);
  ASSERT_THAT(titles(events), ElementsAre("B2 takes over well"));
  EXPECT_EQ(events[0].body, "Village 4 reassigned a builder to keep work moving at 12,14.");
  EXPECT_EQ(events[0].villager_id, 2u);

  events.clear();
  world.villagers[1].health.alive = false;
  // Upkeep goes by the village id stored in the site and works without a village record; only the
  // name in the text falls back to "Settlement 4".
  world.villages.clear();
  assign_or_plan_construction(world, events);
  EXPECT_EQ(world.construction_sites[0].assigned_builder_id, std::nullopt);
  ASSERT_THAT(titles(events), ElementsAre("A builder takes over well"));
  EXPECT_EQ(events[0].body, "Settlement 4 reassigned a builder to keep work moving at 12,14.");
  EXPECT_EQ(events[0].villager_id, std::nullopt);

  // Still no one: no further event.
  events.clear();
  assign_or_plan_construction(world, events);
  EXPECT_TRUE(events.empty());
}

// Makes an open 1x1 site at (5, 6), the position that appears in the expected texts. Tests choose
// the progress so that one or two calls bring it to its build ticks. Without a builder id nobody
// is released on completion.
ConstructionSite site(std::string id, std::uint64_t village_id, std::string kind, std::uint32_t progress,
                      std::uint32_t build, std::optional<std::uint64_t> builder_id = std::nullopt) {
  return ConstructionSite{std::move(id), village_id, std::move(kind), "", 5, 6, 1, 1, 0,
                          RuntimeVillageZoneKind::HousingCluster, builder_id, progress, build, true};
}

TEST(ConstructionProgress, MilestonesAndCompletionInTwoTicks) {
  GameWorld world;
  world.clock.tick_count = 9;
  world.villages = {stocked_village(4)};
  world.village_plans = {plan(4)};
  world.villagers = {builder(21, 4, 0.6f)};
  Household housed;
  housed.id = 1;
  housed.village_id = 4;
  // Villager 21 is on both lists, so each household has one living member. The housed one needs
  // 0.08, the homeless one 5.08, and the new house goes to the second.
  housed.member_ids = {21};
  housed.home_structure_key = "h1";
  Household homeless;
  homeless.id = 2;
  homeless.village_id = 4;
  homeless.member_ids = {21};
  world.households = {housed, homeless};
  world.construction_sites = {site("s", 4, "family-house", 0, 4, 21)};
  EconomyTick economy;
  std::vector<RuntimeEvent> events;
  // Work is keyed by site id. Two ticks of work take 0/4 to 2/4, which passes 25% and lands
  // exactly on 50%: both milestones are told, in rising order, and a milestone counts as soon as
  // it is reached.
  advance_construction_sites(world, {{"s", 2}}, economy, events);
  ASSERT_THAT(titles(events),
              ElementsAre("family house construction reaches 25%", "family house construction reaches 50%"));
  EXPECT_EQ(events[1].body, "Village 4 reports family house at 50% complete (2/4).");
  EXPECT_EQ(events[1].villager_id, 21u);

  events.clear();
  world.clock.tick_count = 10;
  // From 2/4 to 4/4 the site passes 75% and reaches 100%. The completion events follow the
  // progress events, with the household last because it moves into a structure that must be in the
  // plan first.
  advance_construction_sites(world, {{"s", 2}}, economy, events);
  ASSERT_THAT(titles(events), ElementsAre("family house construction reaches 75%",
                                          "family house construction reaches 100%", "A family house was completed",
                                          "household 2 receives improved shelter"));
  EXPECT_EQ(events[1].body, "Village 4 reports family house fully raised at 5,6.");
  EXPECT_EQ(events[2].body, "Village 4 added a new family house at 5,6.");
  EXPECT_EQ(events[3].body, "household 2 was reassigned into the new family house to ease housing pressure.");
  EXPECT_EQ(events[3].category, "settlement");
  EXPECT_FALSE(world.construction_sites[0].active);
  const PlanStructure &built = world.village_plans[0].structures.back();
  // The id is made of the kind, the village and the tick of completion, so it holds 10 and not the
  // 9 of the first call.
  EXPECT_EQ(built.id, "built-family-house-4-10");
  // The summary and the village's structure count both follow the new plan entry: three houses
  // become four and eight structures become nine.
  EXPECT_EQ(world.village_plans[0].summary.houses, 4u);
  EXPECT_EQ(world.villages[0].structure_count, 9u);
  const Villager &b = world.villagers[0];
  EXPECT_EQ(b.role.primary_job, "finished family house");
  EXPECT_EQ(b.role.activity_icon_key, "building");
  // The builder is set free by clearing the target, while the job text still names what was
  // finished.
  EXPECT_EQ(b.role.assigned_target_kind, std::nullopt);

  // A finished site takes no more work.
  events.clear();
  advance_construction_sites(world, {{"s", 2}}, economy, events);
  EXPECT_TRUE(events.empty());
}

// From nothing to done in one tick: every milestone in order, and the
// completions after the progress events of every site.
TEST(ConstructionProgress, WholeSitesInOneTickAndOverflow) {
  GameWorld world;
  world.clock.tick_count = 3;
  // Site b starts at 3/4, so its 75% milestone is behind it and only 100% is told.
  world.construction_sites = {site("a", 7, "well", 0, 4), site("b", 7, "barricade", 3, 4)};
  EconomyTick economy;
  std::vector<RuntimeEvent> events;
  advance_construction_sites(world, {{"a", 4}, {"b", 5}}, economy, events);
  // Five ticks of work on 3/4 would make 8; progress stops at the build ticks and the surplus is
  // dropped.
  EXPECT_EQ(world.construction_sites[1].progress_ticks, 4u);
  EXPECT_THAT(titles(events),
              ElementsAre("well construction reaches 25%", "well construction reaches 50%",
                          "well construction reaches 75%", "well construction reaches 100%",
                          "barricade construction reaches 100%", "A well was completed", "A barricade was completed"));
  // No village record and no plan: the completions are still told.
  EXPECT_EQ(events[5].body, "Settlement 7 added a new well at 5,6.");
}

// Work may name a site that is no longer active or not in the list at all. Both are passed over
// without a change or an event.
TEST(ConstructionProgress, IgnoresWorkForClosedOrMissingSites) {
  GameWorld world;
  world.construction_sites = {site("closed", 7, "well", 1, 4)};
  world.construction_sites[0].active = false;
  EconomyTick economy;
  std::vector<RuntimeEvent> events;
  advance_construction_sites(world, {{"closed", 2}, {"missing", 2}}, economy, events);
  EXPECT_EQ(world.construction_sites[0].progress_ticks, 1u);
  EXPECT_TRUE(events.empty());
}

// A site brought to its build ticks outside the tick's work (a rushed
// site) completes only on a tick that brings it work.
TEST(ConstructionProgress, SiteAtFullProgressWaitsForWork) {
  GameWorld world;
  world.clock.tick_count = 20;
  world.villages = {stocked_village(4)};
  world.village_plans = {plan(4)};
  world.construction_sites = {site("rushed", 4, "kitchen", 4, 4)};
  EconomyTick economy;
  std::vector<RuntimeEvent> events;
  advance_construction_sites(world, {}, economy, events);
  EXPECT_TRUE(world.construction_sites[0].active);
  EXPECT_TRUE(events.empty());
  world.clock.tick_count = 21;
  advance_construction_sites(world, {{"rushed", 1}}, economy, events);
  EXPECT_FALSE(world.construction_sites[0].active);
  EXPECT_EQ(world.construction_sites[0].progress_ticks, 4u);
  EXPECT_EQ(world.village_plans[0].structures.back().id, "built-kitchen-4-21");
  EXPECT_THAT(titles(events), ElementsAre("kitchen construction reaches 100%", "A kitchen was completed"));
}

// Two sites of one kind of one village finishing in the same tick give two
// structures with different ids.
TEST(ConstructionProgress, CompletedStructureIdsAreUnique) {
  GameWorld world;
  world.clock.tick_count = 30;
  world.villages = {stocked_village(4)};
  world.village_plans = {plan(4)};
  // Both sites go from 1/2 to 2/2 in one call, so kind, village and tick are the same and the
  // plain ids would collide. The first keeps the plain id and the second gets "-2". Households
  // refer to their home by such an id, so a shared one would be ambiguous.
  world.construction_sites = {site("x", 4, "well", 1, 2), site("y", 4, "well", 1, 2)};
  EconomyTick economy;
  std::vector<RuntimeEvent> events;
  advance_construction_sites(world, {{"x", 1}, {"y", 1}}, economy, events);
  const auto &structures = world.village_plans[0].structures;
  ASSERT_GE(structures.size(), 2u);
  EXPECT_EQ(structures[structures.size() - 2].id, "built-well-4-30");
  EXPECT_EQ(structures.back().id, "built-well-4-30-2");
}

// Effects go to two places, which is why the checks take both arguments. Food security, morale and
// danger change on the village record; the food system and livestock change in the tick's working
// copy. The start of 0.5 leaves room to rise and to fall: a farm plot gives 0.5 + 0.08 = 0.58, a
// guard tower 0.5 - 0.08 = 0.42.
TEST(ConstructionProgress, CompletionEffects) {
  struct Case {
    const char *kind;
    std::function<void(const VillageRecord &, const VillageEconomyCopy &)> check;
  };
  const Case cases[] = {
      {"farm-plot", [](const VillageRecord &v, const VillageEconomyCopy &) { EXPECT_FLOAT_EQ(v.food_security, 0.58f); }},
      {"kitchen",
       [](const VillageRecord &v, const VillageEconomyCopy &c) {
         EXPECT_FLOAT_EQ(c.food_system.kitchen_output, 0.18f);
         EXPECT_FLOAT_EQ(v.morale, 0.55f);
       }},
      {"smokehouse",
       [](const VillageRecord &, const VillageEconomyCopy &c) {
         EXPECT_FLOAT_EQ(c.food_system.smokehouse_output, 0.16f);
         EXPECT_FLOAT_EQ(c.food_system.preserved_food, 5.8f);
       }},
      {"animal-pen",
       [](const VillageRecord &, const VillageEconomyCopy &c) {
         EXPECT_EQ(c.livestock.pen_capacity, 14u);
         EXPECT_FLOAT_EQ(c.livestock.grazing_quality, 0.08f);
       }},
      {"barn",
       [](const VillageRecord &, const VillageEconomyCopy &c) {
         EXPECT_EQ(c.livestock.barn_capacity, 14u);
         EXPECT_EQ(c.livestock.goats, 1u);
         EXPECT_EQ(c.livestock.pack_animals, 1u);
       }},
      {"granary", [](const VillageRecord &v, const VillageEconomyCopy &) { EXPECT_FLOAT_EQ(v.morale, 0.54f); }},
      {"guard-tower", [](const VillageRecord &v, const VillageEconomyCopy &) { EXPECT_FLOAT_EQ(v.danger, 0.42f); }},
      {"quarry-yard",
       [](const VillageRecord &v, const VillageEconomyCopy &) {
         // A kind without an effect on these values must leave them bit for bit as they were,
         // hence the exact comparison.
         EXPECT_EQ(v.morale, 0.5f);
         EXPECT_EQ(v.danger, 0.5f);
       }},
  };
  for (const Case &c : cases) {
    GameWorld world;
    world.clock.tick_count = 3;
    VillageRecord v = stocked_village(4);
    v.food_security = 0.5f;
    v.morale = 0.5f;
    v.danger = 0.5f;
    world.villages = {v};
    world.construction_sites = {site("s", 4, c.kind, 0, 2)};
    // The tick's working copies hold the food system and livestock: the
    // effect lands there, so the late write-back keeps it.
    EconomyTick economy;
    // The copy is keyed by village id and starts from the same values as the record, so the checks
    // read as start plus effect: preserved food 5.0 + 0.8, pens 10 + 4.
    economy.copies[4] = VillageEconomyCopy{v.food_system, v.livestock, v.structure_effects};
    std::vector<RuntimeEvent> events;
    advance_construction_sites(world, {{"s", 2}}, economy, events);
    c.check(world.villages[0], economy.copies[4]);
    // Without a plan the structure count stays.
    EXPECT_EQ(world.villages[0].structure_count, 0u) << c.kind;
  }
}

TEST(ConstructionProgress, HousingNeed) {
  // Maps structure ids to kinds: a household names its home by id, and the kind then tells how
  // many people it holds, 3 for the house and 2 for the lean-to.
  const std::unordered_map<std::string, std::string> housing{{"house-1", "house"}, {"hut", "lean-to"}};
  const std::unordered_set<std::uint64_t> living{1, 2, 3, 4, 5, 6};
  const auto household = [](std::vector<std::uint64_t> members, std::optional<std::string> home) {
    Household h;
    h.member_ids = std::move(members);
    h.home_structure_key = std::move(home);
    return h;
  };
  // Six living members in a house for three are three over, so the overcrowding is 2.2 * 3 / 3 =
  // 2.2, and 6 * 0.08 = 0.48 is added for the members.
  EXPECT_FLOAT_EQ(household_housing_need(housing, living, household({1, 2, 3, 4, 5, 6}, "house-1")),
                  2.2f * 3.0f / 3.0f + 0.48f);
  // Member 99 is on the list but not among the living, so two count: 2 * 0.08 = 0.16, and the
  // house is not overcrowded.
  EXPECT_FLOAT_EQ(household_housing_need(housing, living, household({1, 2, 99}, "house-1")), 0.16f);
  EXPECT_FLOAT_EQ(household_housing_need(housing, living, household({1, 2}, std::nullopt)), 5.16f);
  // A home id that is no longer in the housing map counts as having no home: 5 + 0.08.
  EXPECT_FLOAT_EQ(household_housing_need(housing, living, household({1}, "demolished")), 5.08f);
  EXPECT_FLOAT_EQ(household_housing_need(housing, living, household({1, 2, 3}, "hut")), 2.2f * 1.0f / 2.0f + 0.24f);
}

// A new lean-to goes to the homeless household before the overcrowded one.
TEST(ConstructionProgress, NewHomeGoesToTheNeediest) {
  GameWorld world;
  world.clock.tick_count = 12;
  world.villages = {stocked_village(4)};
  VillagePlan p = plan(4);
  p.structures.push_back(structure("house-1", "house", 60, 60));
  world.village_plans = {p};
  Household crowded;
  crowded.id = 1;
  crowded.village_id = 4;
  crowded.member_ids = {1, 2, 3, 4, 5, 6};
  crowded.home_structure_key = "house-1";
  Household homeless;
  homeless.id = 2;
  homeless.village_id = 4;
  homeless.member_ids = {7};
  Household gone;
  gone.id = 3;
  gone.village_id = 4;
  // Household 3 is homeless too, and its only member is dead below. By the formula it needs 5.0,
  // more than the crowded household's 2.68 but less than the 5.08 of household 2.
  gone.member_ids = {8};
  world.households = {crowded, homeless, gone};
  for (std::uint64_t id = 1; id <= 9; ++id) {
    world.villagers.push_back(builder(id, 4, 0.0f));
    // Villagers 1 to 6 name household 1, villager 8 names household 3, and 7 and 9 name household
    // 2. All start with the key "house-1", so a key that changes in the final loop was written by
    // the move.
    world.villagers.back().role.household_id = id <= 6 ? 1 : id == 8 ? 3 : 2;
    world.villagers.back().role.household_key = "house-1";
  }
  world.villagers[7].health.alive = false;
  // Villager 9 names household 2 without being on its list; it died.
  world.villagers[8].health.alive = false;
  world.construction_sites = {site("s", 4, "lean-to", 1, 2)};
  EconomyTick economy;
  std::vector<RuntimeEvent> events;
  advance_construction_sites(world, {{"s", 1}}, economy, events);
  EXPECT_EQ(world.households[1].home_structure_key, "built-lean-to-4-12");
  EXPECT_EQ(world.households[0].home_structure_key, "house-1");
  EXPECT_EQ(events.back().title, "household 2 receives improved shelter");
  // Every villager naming the household, living or not, gets the home key.
  for (const Villager &v : world.villagers) {
    EXPECT_EQ(v.role.household_key, v.role.household_id == 2 ? "built-lean-to-4-12" : "house-1") << v.id;
  }
}

// In the expected sums 0.25 is the part for a kind the plan holds more than once, the same for
// fifteen walls as for two farm plots; the second number belongs to the kind. The barricade and
// the gate occur once and go without the 0.25. A kind that is not in the counts, such as the
// house, is accepted and scores 0.
TEST(Demolition, Scores) {
  const std::unordered_map<std::string, std::uint32_t> counts{
      {"barricade", 1}, {"village-wall", 15}, {"farm-plot", 2}, {"village-square", 2}, {"gate", 1}};
  const auto score = [&counts](const char *kind, float food, float danger) {
    return demolition_score(counts, food, danger, structure("x", kind, 0, 0)).score;
  };
  // Scores are compared as doubles, so the terms must be added as doubles as well: 0.7 rounded to
  // float would not pass.
  EXPECT_DOUBLE_EQ(score("barricade", 0.5f, 0.5f), 0.7);
  EXPECT_DOUBLE_EQ(score("village-wall", 0.5f, 0.5f), 0.25 + 0.5);
  EXPECT_DOUBLE_EQ(score("gate", 0.41f, 0.5f), 0.32);
  EXPECT_DOUBLE_EQ(score("farm-plot", 0.5f, 0.63f), 0.25 + 0.24);
  // The large negative part outweighs the surplus, so a second square does not make squares a
  // candidate for removal.
  EXPECT_DOUBLE_EQ(score("village-square", 0.5f, 0.5f), 0.25 - 1.2);
  EXPECT_DOUBLE_EQ(score("house", 0.5f, 0.5f), 0.0);
}

TEST(Demolition, GreaterIdWinsATieAndCooldownHolds) {
  GameWorld world;
  VillageRecord v = stocked_village(4);
  v.structure_count = 3;
  world.villages = {v};
  VillagePlan p;
  p.site.id = "village-site-4";
  // The barricade and the signal fire tie, and the greater id, "b-barricade", goes first although
  // it also stands first in the list. The square is the structure that must outlast both.
  p.structures = {structure("b-barricade", "barricade", 1, 1), structure("a-signal", "signal-fire", 3, 3),
                  structure("sq", "village-square", 5, 5)};
  world.village_plans = {p};

  std::vector<std::uint64_t> demolished;
  for (std::uint64_t tick = 1; tick <= 40; ++tick) {
    world.clock.tick_count = tick;
    // The tick lowers the cooldown early, before the demolition step.
    VillageRecord &record = world.villages[0];
    // The subtraction saturates, so the cooldown rests at 0 between demolitions instead of
    // wrapping to a huge value.
    record.structure_action_cooldown_ticks = sat_sub_u32(record.structure_action_cooldown_ticks, 1);
    std::vector<RuntimeEvent> events;
    maybe_autonomous_demolition(world, events);
    if (events.empty()) continue;
    demolished.push_back(tick);
    EXPECT_EQ(events[0].body, "Villagers decided this structure no longer fit current pressures and removed it.");
    if (demolished.size() == 1) {
      EXPECT_EQ(events[0].title, "Village 4 marks barricade for demolition");
    } else {
      EXPECT_EQ(events[0].title, "Village 4 marks signal fire for demolition");
    }
  }
  // Village 4 demolishes on ticks that are 4 mod 11; after tick 4 the
  // cooldown still reads 1 on tick 15.
  EXPECT_THAT(demolished, ElementsAre(4, 26));
  // The village square stays.
  ASSERT_EQ(world.village_plans[0].structures.size(), 1u);
  EXPECT_EQ(world.village_plans[0].structures[0].kind, "village-square");
  EXPECT_EQ(world.villages[0].structure_count, 1u);
}

TEST(Demolition, NotWhileBuildingOrWithoutPlan) {
  GameWorld world;
  // Tick 4 is a demolition tick for village 4, so the tick is not what holds the village back in
  // either half of this test.
  world.clock.tick_count = 4;
  world.villages = {stocked_village(4)};
  VillagePlan p;
  p.site.id = "village-site-4";
  p.structures = {structure("b", "barricade", 1, 1)};
  world.village_plans = {p};
  // An open site of the same village blocks demolition, even though a barricade is removed on this
  // very tick in the test above.
  world.construction_sites = {site("s", 4, "well", 0, 2)};
  std::vector<RuntimeEvent> events;
  maybe_autonomous_demolition(world, events);
  EXPECT_TRUE(events.empty());
  world.construction_sites.clear();
  // With the site gone the village may demolish again, but a lone house scores 0, which is not
  // enough to remove it.
  world.village_plans[0].structures = {structure("h", "house", 1, 1)};
  maybe_autonomous_demolition(world, events);
  EXPECT_TRUE(events.empty());
}

// Over a long game closed sites leave the list, oldest first.
// Finished and closed sites stay in the list, in their places.
TEST(ConstructionProgress, ClosedSitesStay) {
  GameWorld world;
  world.clock.tick_count = 5;
  // The twenty closed sites are already at 2/2, so the test also shows that a full but inactive
  // site is not completed a second time.
  for (int i = 0; i < 20; ++i) {
    ConstructionSite s = site("old-" + std::to_string(i), 9, "well", 2, 2);
    s.active = false;
    world.construction_sites.push_back(s);
  }
  world.construction_sites.push_back(site("open", 9, "well", 0, 2));
  world.construction_sites.push_back(site("done-now", 9, "well", 1, 2));
  EconomyTick economy;
  std::vector<RuntimeEvent> events;
  advance_construction_sites(world, {{"done-now", 1}}, economy, events);
  // Twenty closed sites, the open one and the one finished now make 22. Finishing only clears the
  // active flag, so the positions hold: index 20 is still the open site, which got no work, and
  // the last is the finished one.
  ASSERT_EQ(world.construction_sites.size(), 22u);
  EXPECT_EQ(world.construction_sites[0].id, "old-0");
  EXPECT_TRUE(world.construction_sites[20].active);
  EXPECT_FALSE(world.construction_sites.back().active);
}

}  // namespace
}  // namespace vc::game
