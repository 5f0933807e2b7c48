/*
 * Tests that village plans get the right parts, are fitted onto terrain and take over their
 * villages' labels. Three of the five cases take rows of the seed table made with seed 0, wrap
 * each in a small record and build plans from both, so the expected counts and tiles belong to
 * those rows. The fitting cases then put water or land into a terrain mask of 128 by 80 tiles and
 * compare the result with the plan before the fit. The label case sets up its world by hand.
 */
#include "game/test_support.h"
#include "game/village_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "game/geometry.h"

namespace vc::game {
namespace {

using ::testing::IsEmpty;

using test::land;

// Only the id, the seed's kind and the active state are filled in. The role keeps its default, so
// the role "main" expected in the first test is not put there by this helper.
VillageRecord record(std::uint64_t id, const SettlementSeed &seed) {
  VillageRecord v;
  v.id = id;
  v.settlement_kind = seed.kind;
  v.settlement_state = "active";
  return v;
}

std::size_t count_kind(const VillagePlan &plan, std::string_view kind) {
  return static_cast<std::size_t>(std::count_if(plan.structures.begin(), plan.structures.end(),
                                                [&](const PlanStructure &s) { return s.kind == kind; }));
}

TEST(BuildVillagePlan, MainAndOtherVillagesAndHomesteads) {
  const auto seeds = settlement_seed_table(0);
  const VillagePlan main = build_village_plan(0, record(1, seeds[0]), seeds[0], 0);
  EXPECT_EQ(main.site.id, "village-site-1");
  EXPECT_EQ(main.site.role, "main");
  EXPECT_EQ(main.site.island_id, 1u);
  EXPECT_EQ(count_kind(main, "gate"), 3u);
  EXPECT_EQ(count_kind(main, "house"), 8u);
  EXPECT_EQ(count_kind(main, "farm-plot"), 4u);
  EXPECT_EQ(count_kind(main, "watch-post"), 8u);
  EXPECT_EQ(main.structures[0].id, "square-1");
  // The extra farm follows the first: 1, 4, 2, 3.
  std::vector<std::string> farms;
  for (const auto &s : main.structures) {
    if (s.kind == "farm-plot") farms.push_back(s.id);
  }
  // Compared as an ordered list, because a freshly built plan keeps its building order; sorting by
  // id happens only in the fit.
  EXPECT_EQ(farms, (std::vector<std::string>{"farm-1-1", "farm-1-4", "farm-1-2", "farm-1-3"}));
  // Gates on the centre row stand 1 x 2, turned by 90 degrees.
  for (const auto &s : main.structures) {
    if (s.kind != "gate") continue;
    const bool centre_row = s.tile_y == seeds[0].tile_y;
    EXPECT_EQ(s.cols, centre_row ? 1u : 2u) << s.id;
    EXPECT_EQ(s.rotation, centre_row ? 90 : 0) << s.id;
  }
  // No wall segment within one tile of a gate: that is the opening.
  for (const auto &w : main.structures) {
    if (w.kind != "village-wall") continue;
    for (const auto &g : main.structures) {
      if (g.kind != "gate") continue;
      EXPECT_FALSE(std::abs(w.tile_x - g.tile_x) <= 1 && std::abs(w.tile_y - g.tile_y) <= 1) << w.id << " " << g.id;
    }
  }
  ASSERT_EQ(main.zones.size(), 4u);
  EXPECT_EQ(main.zones[0].cells.size(), 49u);  // civic radius 3
  EXPECT_EQ(main.zones[1].outline.size(), 8u);
  EXPECT_EQ(main.summary.houses, 8u);
  EXPECT_EQ(main.summary.gates, 3u);

  const VillagePlan other = build_village_plan(1, record(2, seeds[1]), seeds[1], 0);
  EXPECT_EQ(count_kind(other, "gate"), 2u);
  EXPECT_EQ(count_kind(other, "house"), 6u);
  EXPECT_EQ(count_kind(other, "farm-plot"), 2u);
  EXPECT_EQ(count_kind(other, "watch-post"), 4u);
  // Five by five cells, from (2 * 2 + 1) squared: radius 2, against the 49 cells of radius 3 in
  // the main village.
  EXPECT_EQ(other.zones[0].cells.size(), 25u);

  const VillagePlan hut = build_village_plan(2, record(3, seeds[2]), seeds[2], 0);
  ASSERT_EQ(hut.structures.size(), 1u);
  EXPECT_EQ(hut.structures[0].id, "homestead-hut-3");
  EXPECT_EQ(hut.structures[0].kind, "house");
  EXPECT_EQ(hut.structures[0].prototype_id, "house-poor-1x1");  // even plan index
  // The prototype follows the plan index and not the id: index 3 is odd, although the record's id
  // is 4.
  EXPECT_EQ(build_village_plan(3, record(4, seeds[3]), seeds[3], 0).structures[0].prototype_id, "house-hut-1x1");
  EXPECT_EQ(hut.lane_tiles, (std::vector<GridPoint>{{88, 20}, {89, 20}}));
  EXPECT_EQ(hut.summary.houses, 1u);
}

TEST(BuildVillagePlan, WallCornersStayInsideTheirBounds) {
  SettlementSeed edge{"main", "village", "edge", 2, 1, 3, 2};
  const VillagePlan plan = build_village_plan(0, record(1, edge), edge, 5);
  // The bounds keep two tiles free at each edge of the 128 by 80 map: columns 0 to 127 shrink to 2
  // to 125, rows 0 to 79 to 2 to 77.
  for (const GridPoint &corner : plan.zones[1].outline) {
    EXPECT_GE(corner.x, 2);
    EXPECT_LE(corner.x, 125);
    EXPECT_GE(corner.y, 2);
    EXPECT_LE(corner.y, 77);
  }
}

TEST(FitPlanToTerrain, SortsByIdMovesOrDropsAndNeverOverlaps) {
  const auto seeds = settlement_seed_table(0);
  VillagePlan plan = build_village_plan(0, record(1, seeds[0]), seeds[0], 0);
  const std::size_t planned = plan.structures.size();
  TerrainMask terrain = land();
  // Water under the first house.
  const PlanStructure house = *std::find_if(plan.structures.begin(), plan.structures.end(),
                                            [](const PlanStructure &s) { return s.id == "house-1-1"; });
  // Tiles lie row by row, 128 to a row, so tile (x, y) has the index y * 128 + x.
  terrain.tiles[static_cast<std::size_t>(house.tile_y * 128 + house.tile_x)] = TileClass::ShallowWater;

  // A copy is needed because the fit moves, drops and reorders the structures in place. Afterwards
  // the old tile can be found only by id, not by position in the list.
  const std::vector<PlanStructure> before = plan.structures;
  const std::uint32_t adjusted = fit_plan_to_terrain(plan, &terrain);

  EXPECT_TRUE(std::is_sorted(plan.structures.begin(), plan.structures.end(),
                             [](const PlanStructure &a, const PlanStructure &b) { return a.id < b.id; }));
  // Only the prefix is compared, so the check holds whichever farm plot comes first after the fit.
  EXPECT_EQ(plan.structures.front().id.substr(0, 7), "farm-1-");
  EXPECT_EQ(plan.structures.back().id, "workshop-1");
  std::set<GridPoint> used;
  std::uint32_t moved = 0;
  for (const PlanStructure &s : plan.structures) {
    // A structure may cover several tiles, so each cell of its footprint is entered. The insert
    // reports false when an earlier structure already holds the cell.
    for (const GridPoint &c : footprint_cells(s)) EXPECT_TRUE(used.insert(c).second) << s.id << " overlaps";
    const auto was = std::find_if(before.begin(), before.end(), [&](const PlanStructure &b) { return b.id == s.id; });
    ASSERT_NE(was, before.end());
    const std::int32_t distance = std::abs(s.tile_x - was->tile_x) + std::abs(s.tile_y - was->tile_y);
    EXPECT_LE(distance, 8) << s.id;
    if (distance != 0) ++moved;
    if (s.id == "house-1-1") {
      // The house's own tile is water now, so a distance of 0 would mean that it was left standing
      // there.
      EXPECT_NE(distance, 0);
    }
  }
  // Survivors that changed tile plus those missing from the list must equal the returned count; a
  // structure left in place adds nothing.
  EXPECT_EQ(adjusted, moved + (planned - plan.structures.size()));
  EXPECT_EQ(plan.summary.gates, 3u);
}

TEST(FitPlanToTerrain, AHutWithNoLandNearbyIsDropped) {
  const auto seeds = settlement_seed_table(0);
  VillagePlan plan = build_village_plan(2, record(3, seeds[2]), seeds[2], 0);
  TerrainMask water{128, 80, std::vector<TileClass>(128 * 80, TileClass::DeepWater)};
  EXPECT_EQ(fit_plan_to_terrain(plan, &water), 1u);
  EXPECT_THAT(plan.structures, IsEmpty());
  // With no structures left, the recomputed summary must equal an empty one, so the hut's house
  // count of 1 has to be gone.
  EXPECT_EQ(plan.summary, PlanSummary{});
  // Land nine tiles away is out of reach; eight tiles away is found.
  VillagePlan again = build_village_plan(2, record(3, seeds[2]), seeds[2], 0);
  // Row 20, column 88 + 8 = 96: exactly eight tiles east of the hut and the only land on the map,
  // so the hut can end nowhere else.
  water.tiles[static_cast<std::size_t>(20 * 128 + 88 + 8)] = TileClass::Land;
  EXPECT_EQ(fit_plan_to_terrain(again, &water), 1u);
  ASSERT_EQ(again.structures.size(), 1u);
  EXPECT_EQ(again.structures[0].tile_x, 96);
}

TEST(SyncPlanSiteLabels, CopiesTheVillagesLabels) {
  GameWorld world;
  VillageRecord a;
  a.id = 1;
  a.role = "main";
  a.settlement_kind = "village";
  a.settlement_state = "claimable-ruin";
  a.is_claimable = true;
  // Copied after the other fields are set, so the two villages with id 1 differ only in role, and
  // the role shows which one won.
  VillageRecord later = a;
  later.role = "secondary";
  world.villages = {a, later};
  VillagePlan p1, p9;
  p1.site.id = "village-site-1";
  p9.site.id = "village-site-9";
  // No village has id 9, so this role must survive the sync.
  p9.site.role = "untouched";
  world.village_plans = {p1, p9};
  sync_plan_site_labels(world);
  EXPECT_EQ(world.village_plans[0].site.role, "secondary");
  EXPECT_EQ(world.village_plans[0].site.settlement_state, "claimable-ruin");
  EXPECT_TRUE(world.village_plans[0].site.is_claimable);
  EXPECT_EQ(world.village_plans[1].site.role, "untouched");
}

}  // namespace
}  // namespace vc::game
