/*
 * Checks the terrain pass and the closing of sites on small worlds whose cells are set by hand.
 * Most tests fill a uniform grid, overwrite a cell or add plans and sites, run a function once and
 * look at classes, streaks, the delta and the events. The starting values lie far enough from the
 * class thresholds that the small noise term cannot tip the outcome. A pass needs a tick divisible
 * by 3, which is why the grid builder defaults to tick 3.
 */
#include "game/terrain_evolution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vc::game {
namespace {

using ::testing::IsEmpty;

// The cases fill this by position, so the member order matters: tile, moisture, heat, fertility,
// stability, then the flood and dry counters.
struct CellState {
  TileClass tile = TileClass::Land;
  float moisture = 0.5f, heat = 0.5f, fertility = 0.5f, stability = 0.5f;
  std::uint8_t flood = 0, dry = 0;
};

// A cols x rows world at tick `tick` whose every cell is `fill`.
GameWorld grid_world(std::int32_t cols, std::int32_t rows, CellState fill, std::uint64_t tick = 3) {
  GameWorld world;
  world.seed = 11;
  world.clock.tick_count = tick;
  // All six arrays get exactly one entry per tile; any other length would make the tick rebuild
  // the fields and discard the chosen values.
  const auto n = static_cast<std::size_t>(cols * rows);
  world.terrain_mask = TerrainMask{cols, rows, std::vector<TileClass>(n, fill.tile)};
  TerrainFields f;
  f.moisture.assign(n, fill.moisture);
  f.heat.assign(n, fill.heat);
  f.fertility.assign(n, fill.fertility);
  f.stability.assign(n, fill.stability);
  f.wet_streak.assign(n, fill.flood);
  f.dry_streak.assign(n, fill.dry);
  world.terrain_fields = f;
  return world;
}

// Needs a world that already has both mask and fields, as the grid builder makes it, and an index
// inside them; neither is checked.
void set_cell(GameWorld &world, std::size_t i, CellState c) {
  world.terrain_mask->tiles[i] = c.tile;
  TerrainFields &f = *world.terrain_fields;
  f.moisture[i] = c.moisture;
  f.heat[i] = c.heat;
  f.fertility[i] = c.fertility;
  f.stability[i] = c.stability;
  f.wet_streak[i] = c.flood;
  f.dry_streak[i] = c.dry;
}

// Wet, unstable, barren ground: land floods, shallow water sinks.
constexpr CellState kDrowning{TileClass::Land, 1.0f, 0.0f, 0.0f, 0.0f};
// Dry, stable, fertile ground: shallow water rises to land.
constexpr CellState kRising{TileClass::Land, 0.0f, 1.0f, 1.0f, 1.0f};

// Each tick starts from a fresh drowning grid. Its land cells reach moisture of about 0.91 and
// stability near 0.01, which scores roughly 1.04 against the 0.94 needed to flood, so all 16 cells
// change on ticks 3 and 6.
TEST(TerrainEvolution, APassRunsOnEveryThirdTickOnly) {
  for (const std::uint64_t tick : {3u, 4u, 5u, 6u}) {
    GameWorld world = grid_world(4, 4, kDrowning, tick);
    // A leftover delta with another revision shows that a pass replaces it and that an idle tick
    // clears it.
    world.terrain_delta = TerrainDelta{9, {}};
    world.coastline_event_cooldown_ticks = 5;
    std::vector<RuntimeEvent> events;
    tick_terrain_evolution(world, events);
    EXPECT_EQ(world.coastline_event_cooldown_ticks, 4u);
    if (tick % 3 == 0) {
      ASSERT_TRUE(world.terrain_delta) << tick;
      EXPECT_EQ(world.terrain_delta->revision, 1u);
      EXPECT_EQ(world.terrain_delta->changed_cells.size(), 16u);
      EXPECT_EQ(world.terrain_mask->tiles[5], TileClass::ShallowWater);
    } else {
      EXPECT_FALSE(world.terrain_delta) << tick;
      EXPECT_EQ(world.terrain_mask->tiles[5], TileClass::Land);
      EXPECT_EQ(world.terrain_revision, 0u);
    }
  }
  // Without a mask the old delta must still go, and no fields may be built.
  GameWorld none;
  none.clock.tick_count = 3;
  none.terrain_delta = TerrainDelta{};
  std::vector<RuntimeEvent> events;
  tick_terrain_evolution(none, events);
  EXPECT_FALSE(none.terrain_delta);
  EXPECT_FALSE(none.terrain_fields);
}

// The centre of a 3 x 3 grid is the one cell with four neighbours, so the surroundings fully
// decide its averages. In the rising cases its moisture becomes about 0.16 while fertility and
// stability clamp to 1, scoring 0.56 + 0.4 + 0.185 = 1.145 against 1.02. A flood counter of 1
// drops to 0 and lets it rise, but 3 drops only to 2, which blocks rising and is too low for
// sinking.
TEST(TerrainEvolution, ShallowWaterSinksRisesOrWaits) {
  struct Case {
    const char *name;
    CellState surroundings;
    std::uint8_t flood;
    TileClass after;
    std::uint8_t flood_after;
  };
  const Case cases[] = {
      {"third wet pass sinks it", CellState{TileClass::DeepWater, 1.0f, 0.0f, 0.0f, 0.0f}, 2, TileClass::DeepWater, 3},
      {"second wet pass waits", CellState{TileClass::DeepWater, 1.0f, 0.0f, 0.0f, 0.0f}, 1, TileClass::ShallowWater,
       2},
      {"dry and fertile rises", kRising, 1, TileClass::Land, 0},
      {"counter 2 never rises", kRising, 3, TileClass::ShallowWater, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GameWorld world = grid_world(3, 3, c.surroundings);
    CellState centre = c.surroundings;
    centre.tile = TileClass::ShallowWater;
    centre.flood = c.flood;
    set_cell(world, 4, centre);
    std::vector<RuntimeEvent> events;
    tick_terrain_evolution(world, events);
    EXPECT_EQ(world.terrain_mask->tiles[4], c.after);
    EXPECT_EQ(world.terrain_fields->wet_streak[4], c.flood_after);
  }
  // Deep water silts up after three dry passes.
  GameWorld world = grid_world(3, 3, kRising);
  // The last two values are flood 0 and dry 2. New moisture of about 0.21 and full stability raise
  // the dry counter to 3, the count at which deep water turns shallow.
  set_cell(world, 4, CellState{TileClass::DeepWater, 0.0f, 1.0f, 1.0f, 1.0f, 0, 2});
  std::vector<RuntimeEvent> events;
  tick_terrain_evolution(world, events);
  EXPECT_EQ(world.terrain_mask->tiles[4], TileClass::ShallowWater);
}

// The core tile (2, 2) is cell 2 * 5 + 2 = 12. Over two passes its stability goes from 0.99 to
// 1.005, clamped to 1, and stays there; the flood counter runs 2, 1, 0, and the dry counter
// reaches 0 without going below it.
TEST(TerrainEvolution, SettledCellsHoldStill) {
  GameWorld world = grid_world(5, 5, CellState{TileClass::DeepWater, 1.0f, 0.0f, 0.0f, 0.0f});
  set_cell(world, 12, CellState{TileClass::Land, 0.3f, 0.4f, 0.5f, 0.99f, 2, 1});
  VillagePlan plan;
  plan.site.core_x = 2;
  plan.site.core_y = 2;
  world.village_plans = {plan};
  for (const std::uint64_t tick : {3u, 6u}) {
    world.clock.tick_count = tick;
    std::vector<RuntimeEvent> events;
    tick_terrain_evolution(world, events);
  }
  EXPECT_EQ(world.terrain_mask->tiles[12], TileClass::Land);
  EXPECT_EQ(world.terrain_fields->moisture[12], 0.3f);
  EXPECT_EQ(world.terrain_fields->stability[12], 1.0f);
  EXPECT_EQ(world.terrain_fields->wet_streak[12], 0);
  EXPECT_EQ(world.terrain_fields->dry_streak[12], 0);
  // The last pass may leave no delta at all, since one without records resets it.
  if (world.terrain_delta) {
    for (const TerrainCellDelta &d : world.terrain_delta->changed_cells) EXPECT_NE(d.index, 12u);
  }
}

// On this 6-wide grid the core is cell 0, the hut covers 16 and 17, and the active site covers 19
// and 20. Their overhanging parts must vanish rather than wrap into other rows. The closed site
// would have added 7, 8, 13 and 14.
TEST(TerrainEvolution, LockedCellsComeFromPlansAndActiveSites) {
  GameWorld world = grid_world(6, 4, kRising);
  VillagePlan plan;
  plan.site.core_x = 0;
  plan.site.core_y = 0;
  PlanStructure hut;
  hut.tile_x = 4;
  hut.tile_y = 2;
  hut.cols = 3;  // one column off the grid
  hut.rows = 1;
  plan.structures = {hut};
  world.village_plans = {plan};
  ConstructionSite active;
  active.active = true;
  active.tile_x = 1;
  active.tile_y = 3;
  active.cols = 2;
  active.rows = 2;  // one row off the grid
  ConstructionSite closed = active;
  closed.active = false;
  closed.tile_y = 1;
  world.construction_sites = {active, closed};
  EXPECT_EQ(settlement_locked_terrain_cells(world), (std::unordered_set<std::uint32_t>{0, 16, 17, 19, 20}));
  world.terrain_mask.reset();
  EXPECT_THAT(settlement_locked_terrain_cells(world), IsEmpty());
}

// Each cell of these grids floods, so the number of changes equals the grid size and the sizes can
// sit on either side of the 120 limit. A cooldown of 1 does not hold the event back, because it is
// lowered before the check; 2 becomes 1 and does.
TEST(TerrainEvolution, CoastlineEventAndTheDeltaCap) {
  struct Case {
    std::int32_t cols, rows;
    std::uint32_t cooldown;
    bool reported;
    std::size_t records;
  };
  const Case cases[] = {
      {12, 10, 0, true, 120},   // 120 changes
      {17, 7, 0, false, 119},   // 119 changes
      {12, 10, 1, true, 120},   // counted down to 0 first
      {12, 10, 2, false, 120},  //
      {40, 25, 0, true, 768},   // 1,000 changes, 768 published
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows << " cooldown " << c.cooldown);
    GameWorld world = grid_world(c.cols, c.rows, kDrowning);
    world.coastline_event_cooldown_ticks = c.cooldown;
    std::vector<RuntimeEvent> events;
    tick_terrain_evolution(world, events);
    const auto changes = static_cast<std::uint32_t>(c.cols * c.rows);
    ASSERT_TRUE(world.terrain_delta);
    EXPECT_EQ(world.terrain_delta->changed_cells.size(), c.records);
    // With no unchanged cell in between, the last record's index shows that the cap keeps the
    // start of the row-major scan: 767 for the largest grid.
    EXPECT_EQ(world.terrain_delta->changed_cells.back().index, c.records - 1);
    if (c.reported) {
      // The text names all 1,000 changes of the largest grid, not the 768 that fit in the delta.
      EXPECT_THAT(events, ::testing::ElementsAre(RuntimeEvent{
                              3, "terrain", "The coastline shifts",
                              std::to_string(changes) + " terrain cells changed class as water and land traded ground.",
                              std::nullopt, std::nullopt}));
      EXPECT_EQ(world.coastline_event_cooldown_ticks, 18u);
    } else {
      EXPECT_THAT(events, IsEmpty());
    }
  }
}

// Tick 4 runs no pass, so the rebuilt fields can be compared directly; on a pass tick they would
// already have drifted. The seed 11 is the one set by the grid builder.
TEST(TerrainEvolution, MismatchedFieldsAreRebuiltFromTheSeed) {
  GameWorld world = grid_world(4, 4, kRising, 4);
  world.terrain_fields->heat.pop_back();
  std::vector<RuntimeEvent> events;
  tick_terrain_evolution(world, events);
  EXPECT_EQ(world.terrain_fields, terrain_field_update(11, *world.terrain_mask));
}

TEST(FloodedSites, SitesOffTheirGroundClose) {
  // Land on the left half, deep water on the right.
  GameWorld world = grid_world(8, 4, CellState{});
  // The remainder by 8 is the column, so columns 4 to 7 become water.
  for (std::size_t i = 0; i < 32; ++i) {
    if (i % 8 >= 4) world.terrain_mask->tiles[i] = TileClass::DeepWater;
  }
  world.clock.tick_count = 7;
  const auto site = [](std::string id, std::string kind, std::int32_t x, std::optional<std::uint64_t> builder) {
    ConstructionSite s;
    s.id = std::move(id);
    s.kind = std::move(kind);
    s.village_id = 2;
    s.tile_x = x;
    s.tile_y = 1;
    s.cols = 2;
    s.rows = 1;
    s.active = true;
    s.assigned_builder_id = builder;
    return s;
  };
  // Each site is two tiles wide on row 1. Site a covers columns 3 and 4 and stands half in water,
  // while d ends at column 3, right beside it. Builder 9 of site e is no villager in this world,
  // which must not stop the site from closing.
  world.construction_sites = {site("a", "guard-tower", 3, 1), site("b", "hut", 0, std::nullopt),
                              site("c", "dock", 0, 2), site("d", "dock", 2, std::nullopt),
                              site("e", "hut", 5, 9)};
  Villager on_site;
  on_site.id = 1;
  on_site.role.assigned_target_id = "a";
  on_site.role.assigned_target_kind = "construction";
  on_site.role.activity_icon_key = "build";
  // This villager is still named as builder by site c but has another target, so closing c must
  // leave the role alone.
  Villager moved_on = on_site;
  moved_on.id = 2;
  moved_on.role.assigned_target_id = "elsewhere";
  world.villagers = {on_site, moved_on};
  std::vector<RuntimeEvent> events;
  invalidate_flooded_construction_sites(world, events);

  EXPECT_FALSE(world.construction_sites[0].active);  // one tile in the water
  EXPECT_TRUE(world.construction_sites[1].active);
  EXPECT_FALSE(world.construction_sites[2].active);  // a dock with no water beside it
  EXPECT_TRUE(world.construction_sites[3].active);
  EXPECT_FALSE(world.construction_sites[4].active);
  EXPECT_FALSE(world.villagers[0].role.assigned_target_id);
  EXPECT_FALSE(world.villagers[0].role.assigned_target_kind);
  EXPECT_FALSE(world.villagers[0].role.activity_icon_key);
  EXPECT_EQ(world.villagers[1].role.assigned_target_id, "elsewhere");
  EXPECT_THAT(events,
              ::testing::ElementsAre(
                  RuntimeEvent{7, "terrain", "guard tower build site flooded",
                               "Rising water invalidated construction at 3,1.", 1, 2},
                  RuntimeEvent{7, "terrain", "dock build site flooded", "Rising water invalidated construction at 0,1.",
                               2, 2},
                  RuntimeEvent{7, "terrain", "hut build site flooded", "Rising water invalidated construction at 5,1.",
                               9, 2}));
  // Closed sites are skipped, so a second call reports nothing again.
  events.clear();
  invalidate_flooded_construction_sites(world, events);
  EXPECT_THAT(events, IsEmpty());
}

}  // namespace
}  // namespace vc::game
