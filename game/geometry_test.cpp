/*
 * Pins down the exact order of the tile lists as well as their contents, since most checks compare
 * whole vectors. The cases centre on the edges of each rule: reversed or flat shapes, zero sizes,
 * empty input and the ends of the i32 range. A small builder supplies the structures for the
 * footprint and centre tests.
 */
#include "game/geometry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string_view>
#include <vector>

#include "game/records.h"

namespace vc::game {
namespace {

using ::testing::IsEmpty;

using Cells = std::vector<GridPoint>;

// Sets just the fields that the footprint and centre functions read; the others keep their
// defaults.
PlanStructure structure(std::string kind, std::int32_t x, std::int32_t y, std::uint32_t cols, std::uint32_t rows) {
  PlanStructure s;
  s.kind = std::move(kind);
  s.tile_x = x;
  s.tile_y = y;
  s.cols = cols;
  s.rows = rows;
  return s;
}

TEST(CellKey, DecimalWithSign) {
  EXPECT_EQ(cell_key(12, 7), "12,7");
  EXPECT_EQ(cell_key(-3, 0), "-3,0");
  // The lowest i32 has no positive counterpart, so a key built by negating the number would fail
  // here.
  EXPECT_EQ(cell_key(std::numeric_limits<std::int32_t>::min(), -1), "-2147483648,-1");
}

TEST(SegmentCells, AllDirections) {
  EXPECT_EQ(segment_cells(0, 0, 3, 1), (Cells{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
  EXPECT_EQ(segment_cells(2, 2, 2, 2), (Cells{{2, 2}}));
  EXPECT_EQ(segment_cells(3, 0, 0, 0), (Cells{{3, 0}, {2, 0}, {1, 0}, {0, 0}}));
  EXPECT_EQ(segment_cells(0, 0, 0, -3), (Cells{{0, 0}, {0, -1}, {0, -2}, {0, -3}}));
  EXPECT_EQ(segment_cells(0, 0, 2, 2), (Cells{{0, 0}, {1, 1}, {2, 2}}));
  // A steep line to the left: y moves on each step, while x moves once, at the second step, where
  // the doubled error is -2 and passes both tests.
  EXPECT_EQ(segment_cells(0, 0, -1, 3), (Cells{{0, 0}, {0, 1}, {-1, 2}, {-1, 3}}));
  // Ends far apart in i32 terms do not overflow the error term.
  const Cells wide = segment_cells(std::numeric_limits<std::int32_t>::max() - 1, 0,
                                   std::numeric_limits<std::int32_t>::max(), 0);
  EXPECT_EQ(wide.size(), 2u);
}

TEST(RectCells, RowsOuterAndEmptyWhenReversed) {
  EXPECT_EQ(rect_cells(1, 1, 2, 2), (Cells{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
  EXPECT_THAT(rect_cells(2, 0, 1, 0), IsEmpty());
  EXPECT_THAT(rect_cells(0, 2, 0, 1), IsEmpty());
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(rect_cells(max, max, max, max), (Cells{{max, max}}));  // the loop ends at the top of the range
}

TEST(RectOutlineCells, ClockwiseEachTileOnce) {
  // The four sides give 12 tiles in total, and dropping the four repeated corners leaves 8.
  EXPECT_EQ(rect_outline_cells(0, 0, 2, 2), (Cells{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}));
  EXPECT_EQ(rect_outline_cells(0, 0, 0, 0), (Cells{{0, 0}}));
  // With no height the walk is 3 + 1 + 3 + 1 tiles, of which 3 differ.
  EXPECT_EQ(rect_outline_cells(0, 0, 2, 0), (Cells{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(PolygonCells, EvenOddAtIntegerPoints) {
  const Cells square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  const Cells inside = polygon_cells(square);
  // For the tile (0, 0), the left crossing at x = 0 is not strictly greater, but the right one at
  // x = 4 is, so one flip puts it inside. At x = 4 neither crossing is greater, so the tile stays
  // out.
  EXPECT_EQ(inside, rect_cells(0, 0, 3, 3));  // top and left edges in, right and bottom out
  // The vertex order does not matter to the even-odd rule.
  EXPECT_EQ(polygon_cells(Cells{{0, 4}, {4, 4}, {4, 0}, {0, 0}}), inside);
  EXPECT_THAT(polygon_cells(Cells{{1, 1}}), IsEmpty());
  EXPECT_THAT(polygon_cells(Cells{}), IsEmpty());
  // Two vertices pass the size check, so this reaches the edge test, where both ends have the same
  // y and nothing is crossed.
  EXPECT_THAT(polygon_cells(Cells{{0, 0}, {5, 0}}), IsEmpty());  // a flat line has no inside
}

TEST(DedupeCells, KeepsFirstOccurrences) {
  EXPECT_EQ(dedupe_cells(Cells{{1, 2}, {3, 4}, {1, 2}, {-1, 2}, {3, 4}}), (Cells{{1, 2}, {3, 4}, {-1, 2}}));
  // "1,23" and "12,3" are different keys.
  EXPECT_EQ(dedupe_cells(Cells{{1, 23}, {12, 3}}).size(), 2u);
}

TEST(FootprintCells, RowsOuter) {
  EXPECT_EQ(footprint_cells(structure("house", 5, 6, 2, 1)), (Cells{{5, 6}, {6, 6}}));
  EXPECT_EQ(footprint_cells(structure("barn", 0, 0, 2, 2)), (Cells{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  // One zero dimension is enough to give no tiles, whichever it is.
  EXPECT_THAT(footprint_cells(structure("well", 5, 6, 0, 3)), IsEmpty());
  EXPECT_THAT(footprint_cells(structure("well", 5, 6, 3, 0)), IsEmpty());
}

TEST(StructureCenterByKinds, PriorityOrderAndHalves) {
  const std::string_view gate_house[] = {"gate", "house"};
  const std::string_view house_only[] = {"house"};
  const std::string_view well_only[] = {"well"};
  const std::vector<PlanStructure> three = {structure("house", 10, 10, 3, 3)};
  // Halves round down: sizes 3 and 2 both add 1 to the tile, and size 1 adds 0.
  EXPECT_EQ(structure_center_by_kinds(three, house_only), (GridPoint{11, 11}));
  const std::vector<PlanStructure> two = {structure("house", 10, 10, 2, 2)};
  EXPECT_EQ(structure_center_by_kinds(two, house_only), (GridPoint{11, 11}));
  const std::vector<PlanStructure> one = {structure("house", 10, 10, 1, 1)};
  EXPECT_EQ(structure_center_by_kinds(one, house_only), (GridPoint{10, 10}));
  const std::vector<PlanStructure> mixed = {structure("house", 0, 0, 1, 1), structure("gate", 20, 20, 1, 1),
                                            structure("gate", 30, 30, 1, 1)};
  // The gate wins although a house comes first in the list, and of the two gates the earlier one
  // is taken.
  EXPECT_EQ(structure_center_by_kinds(mixed, gate_house), (GridPoint{20, 20}));
  // The braced list goes through the initializer_list overload; swapping the priority changes the
  // answer.
  EXPECT_EQ(structure_center_by_kinds(mixed, {"house", "gate"}), (GridPoint{0, 0}));
  EXPECT_EQ(structure_center_by_kinds(mixed, well_only), std::nullopt);
  EXPECT_EQ(structure_center_by_kinds(mixed, std::span<const std::string_view>{}), std::nullopt);
  const std::vector<PlanStructure> edge = {
      structure("house", std::numeric_limits<std::int32_t>::max(), 0, 4294967295u, 1)};
  // Half of 4294967295 is 2147483647, which added to the largest i32 must stop at the limit
  // instead of wrapping.
  EXPECT_EQ(structure_center_by_kinds(edge, house_only), (GridPoint{std::numeric_limits<std::int32_t>::max(), 0}));
}

TEST(InsertCellKeysRow, InclusiveRange) {
  CellKeySet keys;
  insert_cell_keys_row(keys, {10, 5}, -1, -1, 1);
  EXPECT_EQ(keys, (CellKeySet{"9,4", "10,4", "11,4"}));
  // A start past the end adds nothing, so the three earlier keys remain.
  insert_cell_keys_row(keys, {10, 5}, 0, 3, 2);
  EXPECT_EQ(keys.size(), 3u);
}

}  // namespace
}  // namespace vc::game
