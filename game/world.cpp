/*
 * Compares the length of all six terrain layers with the mask; their contents are not examined.
 */
#include "game/world.h"

namespace vc::game {

bool terrain_fields_stale(const GameWorld &world) {
  if (!world.terrain_fields) return true;
  // Without a mask, only empty layers count as current.
  const std::size_t n = world.terrain_mask ? world.terrain_mask->tiles.size() : 0;
  const TerrainFields &f = *world.terrain_fields;
  return f.moisture.size() != n || f.heat.size() != n || f.fertility.size() != n || f.stability.size() != n ||
         f.wet_streak.size() != n || f.dry_streak.size() != n;
}

}  // namespace vc::game
