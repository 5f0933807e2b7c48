// Integer-grid geometry shared by village plans, construction and the tick:
// lines, rectangles and outlines of tiles, polygon fills, structure
// footprints, kind centres and the "x,y" keys of occupied-tile sets. The
// order of every returned list is part of the contract.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/terrain.h"

namespace vc::game {

struct PlanStructure;

// "x,y" in decimal, with a minus sign for negative values: (-3, 0) -> "-3,0".
std::string cell_key(std::int32_t x, std::int32_t y);

// Bresenham's line from (x0, y0) to (x1, y1), both ends included.
std::vector<GridPoint> segment_cells(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
// The inclusive rectangle, rows outer; empty when x0 > x1 or y0 > y1.
std::vector<GridPoint> rect_cells(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
// The border: top left to right, right side down, bottom right to left,
// left side up; each tile once, at its first visit.
std::vector<GridPoint> rect_outline_cells(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
// Tiles of the bounding box inside the polygon by the even-odd rule, each
// tested at its integer coordinates. Fewer than two vertices give nothing.
std::vector<GridPoint> polygon_cells(std::span<const GridPoint> vertices);
// The list without repeats, first occurrences kept.
std::vector<GridPoint> dedupe_cells(std::span<const GridPoint> cells);
// Footprint of a structure, rows outer; the rotation is not applied.
std::vector<GridPoint> footprint_cells(const PlanStructure &structure);
// Centre (tile + size / 2) of the first structure of the first kind, in the
// kinds' priority order, that any structure has; nothing when none has one.
std::optional<GridPoint> structure_center_by_kinds(std::span<const PlanStructure> structures,
                                                   std::span<const std::string_view> kinds);
inline std::optional<GridPoint> structure_center_by_kinds(std::span<const PlanStructure> structures,
                                                          std::initializer_list<std::string_view> kinds) {
  return structure_center_by_kinds(structures, std::span<const std::string_view>(kinds.begin(), kinds.size()));
}
// Adds the keys of (ox + d, oy + dy) for d = start..end inclusive.
void insert_cell_keys_row(CellKeySet &set, GridPoint origin, std::int32_t dy, std::int32_t start, std::int32_t end);

}  // namespace vc::game
