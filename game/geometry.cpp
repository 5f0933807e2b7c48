/*
 * Turns lines, rectangles, polygons and structure footprints into ordered lists of tiles, and
 * writes tiles as string keys for occupancy sets. The outline is built from four lines passed
 * through the dedupe, so a change to either of those changes the outline's order too. Loops that
 * run up to an inclusive i32 bound count in 64 bits, because an i32 counter could not step past
 * the top of its range. No state is kept between calls.
 */
#include "game/geometry.h"

#include <algorithm>
#include <set>
#include <utility>

#include "game/numeric.h"
#include "game/records.h"

namespace vc::game {

std::string cell_key(std::int32_t x, std::int32_t y) {
  std::string key = std::to_string(x);
  key += ',';
  key += std::to_string(y);
  return key;
}

// From (0,0) to (3,1), dx is 3, dy_abs is 1 and err starts at 2. The doubled errors are then 4, 2
// and 6: each steps x, and just the 2 also steps y, giving (0,0), (1,0), (2,1), (3,1).
std::vector<GridPoint> segment_cells(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  // 64-bit steps: the differences of two i32 values cannot overflow here.
  const std::int64_t dx = x1 > x0 ? std::int64_t{x1} - x0 : std::int64_t{x0} - x1;
  // Equal ends pick -1, but that axis then has distance zero and is never stepped.
  const std::int64_t sx = x1 > x0 ? 1 : -1;
  const std::int64_t dy_abs = y1 > y0 ? std::int64_t{y1} - y0 : std::int64_t{y0} - y1;
  const std::int64_t sy = y1 > y0 ? 1 : -1;
  std::int64_t err = dx - dy_abs;
  std::int64_t x = x0;
  std::int64_t y = y0;
  std::vector<GridPoint> cells;
  cells.reserve(static_cast<std::size_t>(std::max(dx, dy_abs) + 1));
  while (true) {
    cells.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    if (x == x1 && y == y1) break;
    const std::int64_t e2 = 2 * err;
    if (e2 >= -dy_abs) {
      err -= dy_abs;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  return cells;
}

std::vector<GridPoint> rect_cells(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  std::vector<GridPoint> cells;
  if (x0 > x1 || y0 > y1) return cells;
  for (std::int64_t y = y0; y <= y1; ++y) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      cells.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
  }
  return cells;
}

std::vector<GridPoint> rect_outline_cells(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  std::vector<GridPoint> walk;
  // Neighbouring sides share a corner, and a flat rectangle is walked there and back; the dedupe
  // drops these repeats. Reversed corners are not rejected here, unlike in rect_cells.
  for (auto part : {segment_cells(x0, y0, x1, y0), segment_cells(x1, y0, x1, y1), segment_cells(x1, y1, x0, y1),
                    segment_cells(x0, y1, x0, y0)}) {
    walk.insert(walk.end(), part.begin(), part.end());
  }
  return dedupe_cells(walk);
}

std::vector<GridPoint> polygon_cells(std::span<const GridPoint> vertices) {
  std::vector<GridPoint> cells;
  if (vertices.size() < 2) return cells;
  std::int32_t min_x = vertices[0].x, max_x = vertices[0].x;
  std::int32_t min_y = vertices[0].y, max_y = vertices[0].y;
  for (const GridPoint &v : vertices) {
    min_x = std::min(min_x, v.x);
    max_x = std::max(max_x, v.x);
    min_y = std::min(min_y, v.y);
    max_y = std::max(max_y, v.y);
  }
  const std::size_t n = vertices.size();
  for (std::int64_t y = min_y; y <= max_y; ++y) {
    for (std::int64_t x = min_x; x <= max_x; ++x) {
      bool inside = false;
      // Counts the edges crossed by a ray going right from the tile; an odd count means inside.
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = i == 0 ? n - 1 : i - 1;
        const std::int64_t yi = vertices[i].y;
        const std::int64_t yj = vertices[j].y;
        // One end must lie below the row and the other not, so horizontal edges never count. It
        // also puts tiles on a top edge inside and those on a bottom edge outside.
        if ((y < yi) != (y < yj)) {
          const float fxi = static_cast<float>(vertices[i].x);
          const float fxj = static_cast<float>(vertices[j].x);
          const float fyi = static_cast<float>(yi);
          const float fyj = static_cast<float>(yj);
          const float fy = static_cast<float>(y);
          // The small addend keeps the divisor from being zero when two large, different y values
          // round to the same float.
          const float xc = fxi + (fy - fyi) * (fxj - fxi) / ((fyj - fyi) + 0.0001f);
          if (xc > static_cast<float>(x)) inside = !inside;
        }
      }
      if (inside) cells.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
  }
  return cells;
}

std::vector<GridPoint> dedupe_cells(std::span<const GridPoint> cells) {
  // Two tiles share a key exactly when they are equal, so the pair itself
  // serves as the key.
  std::set<GridPoint> seen;
  std::vector<GridPoint> out;
  out.reserve(cells.size());
  for (const GridPoint &p : cells) {
    // The set sorts its tiles, so the input order survives only through this separate list.
    if (seen.insert(p).second) out.push_back(p);
  }
  return out;
}

std::vector<GridPoint> footprint_cells(const PlanStructure &structure) {
  std::vector<GridPoint> cells;
  if (structure.cols == 0 || structure.rows == 0) return cells;
  cells.reserve(static_cast<std::size_t>(structure.cols) * structure.rows);
  for (std::uint32_t dy = 0; dy < structure.rows; ++dy) {
    for (std::uint32_t dx = 0; dx < structure.cols; ++dx) {
      cells.push_back({sat_add_i32(structure.tile_x, dx), sat_add_i32(structure.tile_y, dy)});
    }
  }
  return cells;
}

std::optional<GridPoint> structure_center_by_kinds(std::span<const PlanStructure> structures,
                                                   std::span<const std::string_view> kinds) {
  // Kinds form the outer loop, so a later structure of an earlier kind beats an earlier structure
  // of a later kind.
  for (const std::string_view kind : kinds) {
    for (const PlanStructure &s : structures) {
      if (s.kind == kind) return GridPoint{sat_add_i32(s.tile_x, s.cols / 2), sat_add_i32(s.tile_y, s.rows / 2)};
    }
  }
  return std::nullopt;
}

void insert_cell_keys_row(CellKeySet &set, GridPoint origin, std::int32_t dy, std::int32_t start, std::int32_t end) {
  for (std::int64_t d = start; d <= end; ++d) {
    set.insert(cell_key(sat_add_i32(origin.x, d), sat_add_i32(origin.y, dy)));
  }
}

}  // namespace vc::game
