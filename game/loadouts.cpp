#include "game/loadouts.h"

#include "game/villager_ai.h"

namespace vc::game {

std::vector<std::string> desired_magic_for_villager(const Villager &villager) {
  std::vector<std::string> spells;
  const float magic = villager.skills.magic;
  if (magic >= 0.30f) spells.emplace_back("spirit-bolt");
  if (magic >= 0.50f) spells.emplace_back("healing-chant");
  if (magic >= 0.64f) spells.emplace_back("ward-flare");
  return spells;
}

void sync_villager_loadouts(std::span<Villager> villagers) {
  for (Villager &v : villagers) {
    if (!v.alive()) {
      v.equipped_weapon.reset();
      v.known_magic.clear();
      v.active_spell.reset();
      continue;
    }
    v.known_magic = desired_magic_for_villager(v);
    if (v.skills.magic < 0.5f && v.role.work_focus == WorkFocus::Channeling) {
      v.role.work_focus = preferred_work_focus(v);
    }
    if (v.equipped_weapon) {
      const float crafting = v.skills.crafting;
      if ((*v.equipped_weapon == "spear" && crafting < 0.45f) ||
          (*v.equipped_weapon == "iron-blade" && crafting < 0.6f)) {
        v.equipped_weapon.reset();
      }
    }
  }
}

}  // namespace vc::game
