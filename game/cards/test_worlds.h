// Small hand-built worlds for the card tests: records with only the fields
// a case sets, everything else at its default.
#pragma once

#include <cstdint>
#include <string>

#include "game/world.h"

namespace vc::game::cards_test {

// A healthy village with full ratings and ample food, so a test lowers just the values it is
// about. The id also appears in the name.
inline VillageRecord village(std::uint64_t id, std::string state = "active") {
  VillageRecord v;
  v.id = id;
  v.name = "Village " + std::to_string(id);
  v.settlement_state = std::move(state);
  v.organization = 1.0f;
  v.leadership_legitimacy = 1.0f;
  v.food_security = 1.0f;
  v.food_stock = 50.0f;
  return v;
}

// A capable villager with the three needs set here and the listed skills at full. Household,
// stress and politics are left for the test to set.
inline Villager villager(std::uint64_t id, std::uint64_t village_id, LifeStage stage = LifeStage::Adult) {
  Villager v;
  v.id = id;
  v.identity.given_name = "V" + std::to_string(id);
  v.identity.life_stage = stage;
  v.role.village_id = village_id;
  v.needs.safety = 1.0f;
  v.needs.belonging = 1.0f;
  v.needs.comfort = 1.0f;
  v.personality.loyalty = 1.0f;
  v.skills.combat = 1.0f;
  v.skills.building = 1.0f;
  v.skills.repairing = 1.0f;
  v.skills.crafting = 1.0f;
  v.status_flags.can_hunt = true;
  v.status_flags.can_build = true;
  v.role.work_focus = WorkFocus::Guarding;
  return v;
}

// The village id is kept just inside the site id, as in "village-site-1" for village 1.
inline VillagePlan plan(std::uint64_t village_id, std::int32_t x, std::int32_t y) {
  VillagePlan p;
  p.site.id = "village-site-" + std::to_string(village_id);
  p.site.core_x = x;
  p.site.core_y = y;
  return p;
}

}  // namespace vc::game::cards_test
