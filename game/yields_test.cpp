/*
 * Checks how one tick of hunting and gathering changes a small hand-built world. Each world is
 * built fresh, gets one settle_animals or apply_resource_yields call, and is then compared field
 * by field, along with the events raised. settle_animals runs several steps in one call, so some
 * cases leave out the ecology entry, or pick a tick without regrowth, to see one step apart from
 * the others. Work is passed as a map from group or node id to units, and some maps also hold an
 * id that the world lacks, to show that it changes nothing.
 */
#include "game/yields.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "game/tables.h"

namespace vc::game {
namespace {

AnimalHerd herd(std::string id, std::string species, std::uint32_t population, std::string state = "grazing") {
  AnimalHerd h;
  h.id = std::move(id);
  h.species_key = std::move(species);
  h.population = population;
  h.behavior_state = std::move(state);
  return h;
}

EcologyEntry ecology(std::string species, std::uint32_t current, std::uint32_t capacity, float pressure = 0.5f) {
  return EcologyEntry{std::move(species), current, capacity, false, pressure};
}

TEST(SettleAnimals, HuntingLossesAndBehaviour) {
  // `after` is the herd's count in a world without an ecology entry; `ecology_after` is the
  // species' count when the entry starts at 10.
  struct Case {
    std::uint32_t population;
    std::uint32_t units;
    std::uint32_t after;
    const char *state;
    std::uint32_t ecology_after;
    bool hunted;
  };
  // Losses are capped at the heads present: 3 heads and 5 units lose 3, so the ecology falls from
  // 10 to 7, not to 5. In the last case there is no head to lose, so the species is not marked as
  // hunted although units were worked.
  const Case cases[] = {
      {3, 5, 0, "scattered", 7, true},
      {5, 2, 3, "fleeing", 8, true},
      {4, 4, 0, "scattered", 6, true},
      {0, 2, 0, "scattered", 10, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.population << " heads, " << c.units << " units");
    GameWorld world;
    world.animals = {herd("deer-1", "deer", c.population)};
    // No ecology entry: the loss is not redistributed away.
    settle_animals(world, {{"deer-1", c.units}, {"gone", 3}}, 1);
    EXPECT_EQ(world.animals[0].population, c.after);
    EXPECT_EQ(world.animals[0].behavior_state, c.state);

    GameWorld with_ecology;
    with_ecology.animals = {herd("deer-1", "deer", c.population)};
    with_ecology.ecology = {ecology("deer", 10, 40)};
    // Tick 1 brings no regrowth, so the ecology count shows the hunting loss alone.
    settle_animals(with_ecology, {{"deer-1", c.units}}, 1);
    EXPECT_EQ(with_ecology.ecology[0].current, c.ecology_after);
    EXPECT_EQ(with_ecology.ecology[0].hunted_recently, c.hunted);
    // The redistribution puts the species' whole population back, never 0.
    EXPECT_EQ(with_ecology.animals[0].population, std::max<std::uint32_t>(1, c.ecology_after));
  }
}

// Without hunting, an empty group turns "scarce", a populated one leaves "scarce" for its species'
// own behaviour, and "fleeing" is kept.
TEST(SettleAnimals, BehaviourRefresh) {
  GameWorld world;
  world.animals = {herd("a", "deer", 0, "grazing"), herd("b", "deer", 2, "scarce"), herd("c", "deer", 2, "fleeing")};
  settle_animals(world, {}, 1);
  EXPECT_EQ(world.animals[0].behavior_state, "scarce");
  EXPECT_EQ(world.animals[1].behavior_state, animal_behavior_name("deer"));
  EXPECT_EQ(world.animals[2].behavior_state, "fleeing");
}

// Each group gets the quotient, but at least 1, and the remainder goes out one head at a time in
// list order. 7 over three groups is 2 each with 1 left over: 3, 2, 2. For 2 the quotient 0 is
// raised to 1 and 2 are left over: 2, 2, 1, so the groups can hold more heads than the species
// count.
TEST(SettleAnimals, Redistribution) {
  struct Case {
    std::uint32_t current;
    std::vector<std::uint32_t> populations;
  };
  const Case cases[] = {
      {7, {3, 2, 2}},
      {2, {2, 2, 1}},
      {0, {1, 1, 1}},
      {9, {3, 3, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.current);
    GameWorld world;
    // The crab group sits between the boar groups, so shares have to be counted per species and
    // not by position in the list.
    world.animals = {herd("a", "boar", 9), herd("x", "crab", 4), herd("b", "boar", 0), herd("c", "boar", 5)};
    world.ecology = {ecology("boar", c.current, c.current)};  // full: no regrowth
    settle_animals(world, {}, 1);
    EXPECT_EQ(world.animals[0].population, c.populations[0]);
    EXPECT_EQ(world.animals[2].population, c.populations[1]);
    EXPECT_EQ(world.animals[3].population, c.populations[2]);
    EXPECT_EQ(world.animals[1].population, 4u);  // a species without an ecology entry keeps its heads
  }
}

TEST(SettleAnimals, EcologyRegrowthByTick) {
  struct Case {
    std::uint64_t tick;
    std::uint32_t current;
    bool hunted;
  };
  // Ticks 8 and 12 add a head, 6 and 7 do not; ticks 6 and 12 clear the hunted mark, 7 and 8 keep
  // it. This fits periods of 4 and 6 ticks.
  const Case cases[] = {{12, 11, false}, {8, 11, true}, {6, 10, false}, {7, 10, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tick);
    GameWorld world;
    world.ecology = {EcologyEntry{"deer", 10, 20, true, 0.5f}, EcologyEntry{"boar", 20, 20, true, 0.5f}};
    settle_animals(world, {}, c.tick);
    EXPECT_EQ(world.ecology[0].current, c.current);
    EXPECT_EQ(world.ecology[0].hunted_recently, c.hunted);
    EXPECT_EQ(world.ecology[1].current, 20u);  // at capacity
    // The pressure uses the count after regrowth: at 11 of 20 it becomes 0.5 + 0.02 * (0.55 - 0.5)
    // = 0.501.
    EXPECT_FLOAT_EQ(world.ecology[0].reproduction_pressure,
                    0.5f + 0.02f * (static_cast<float>(c.current) / 20.0f - 0.5f));
    EXPECT_FLOAT_EQ(world.ecology[1].reproduction_pressure, 0.51f);
  }
  GameWorld empty;
  empty.ecology = {EcologyEntry{"deer", 0, 0, false, 0.005f}};
  // The step is 0.02 * (0 / 1 - 0.5) = -0.01, which would take 0.005 below zero.
  settle_animals(empty, {}, 1);
  EXPECT_EQ(empty.ecology[0].reproduction_pressure, 0.0f);  // clamped, capacity 0 read as 1
}

GameWorld node_world(std::string kind, std::uint32_t remaining) {
  GameWorld world;
  VillageRecord village;
  village.id = 4;
  world.villages = {village};
  ResourceNode node;
  node.id = "node-4-1";
  node.kind = std::move(kind);
  node.remaining_yield = remaining;
  node.active = true;
  node.village_id = 4;
  world.resource_nodes = {node};
  return world;
}

TEST(ResourceYields, StockpileGainAndExhaustion) {
  struct Case {
    const char *kind;
    std::uint32_t remaining;
    std::uint32_t units;
    std::uint32_t left;
    bool active;
    VillageStockpile stock;
  };
  // Only units the node still holds are paid out: 4 units on an ore seam with 3 left pay for 3. A
  // kind without any gain still runs down and closes.
  const Case cases[] = {
      {"ore-seam", 3, 2, 1, true, {0, 2, 4, 0, 0, 0}},
      {"ore-seam", 3, 4, 0, false, {0, 3, 6, 0, 0, 0}},
      {"stone-outcrop", 5, 5, 0, false, {0, 10, 0, 0, 0, 0}},
      {"timber-stand", 9, 3, 6, true, {6, 0, 0, 3, 0, 0}},
      {"reed-bank", 9, 1, 8, true, {0, 0, 0, 2, 0, 0}},
      {"herb-patch", 9, 2, 7, true, {0, 0, 0, 2, 4, 0}},
      {"essence-spring", 9, 2, 7, true, {0, 0, 0, 0, 0, 2}},
      {"mystery-vein", 2, 2, 0, false, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " " << c.remaining << " - " << c.units);
    GameWorld world = node_world(c.kind, c.remaining);
    std::vector<RuntimeEvent> events;
    apply_resource_yields(world, {{"node-4-1", c.units}, {"unknown", 9}}, 33, events);
    const ResourceNode &node = world.resource_nodes[0];
    EXPECT_EQ(node.remaining_yield, c.left);
    EXPECT_EQ(node.active, c.active);
    EXPECT_EQ(world.villages[0].stockpile, c.stock);
    if (c.active) {
      EXPECT_EQ(node.respawn_cooldown_ticks, 0u);
      EXPECT_TRUE(events.empty());
    } else {
      EXPECT_EQ(node.respawn_cooldown_ticks, 14u);
      // A std::string, because a character pointer and a literal cannot be joined with +.
      const std::string kind = c.kind;
      EXPECT_THAT(events, ::testing::ElementsAre(RuntimeEvent{
                              33, "resource", kind + " exhausted",
                              kind + " has been stripped for now and will recover later.", std::nullopt, 4}));
    }
  }
}

TEST(ResourceYields, InactiveNodesVillagesAndSaturation) {
  GameWorld world = node_world("ore-seam", 6);
  world.resource_nodes[0].active = false;
  std::vector<RuntimeEvent> events;
  // Work on a closed node takes nothing and raises no second event.
  apply_resource_yields(world, {{"node-4-1", 3}}, 1, events);
  EXPECT_EQ(world.resource_nodes[0].remaining_yield, 6u);
  EXPECT_TRUE(events.empty());

  // A node of a missing village still loses its yield.
  world = node_world("timber-stand", 6);
  world.resource_nodes[0].village_id = 9;
  apply_resource_yields(world, {{"node-4-1", 2}}, 1, events);
  EXPECT_EQ(world.resource_nodes[0].remaining_yield, 4u);
  EXPECT_EQ(world.villages[0].stockpile, VillageStockpile{});

  world = node_world("timber-stand", 6);
  world.villages[0].stockpile.wood = std::numeric_limits<std::uint32_t>::max() - 1;
  // 2 units of timber are worth 4 wood, which would wrap round to 2 from here; the sum stops at
  // the maximum instead, and fiber is still added in full.
  apply_resource_yields(world, {{"node-4-1", 2}}, 1, events);
  EXPECT_EQ(world.villages[0].stockpile.wood, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(world.villages[0].stockpile.fiber, 2u);

  // A node already at 0 closes on any work, zero units included.
  world = node_world("reed-bank", 0);
  apply_resource_yields(world, {{"node-4-1", 0}}, 1, events);
  EXPECT_FALSE(world.resource_nodes[0].active);
}

}  // namespace
}  // namespace vc::game
