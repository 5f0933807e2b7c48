#include "game/villager_ai.h"

namespace vc::game {

WorkFocus preferred_work_focus(const Villager &villager) {
  const VillagerSkills &s = villager.skills;
  const std::pair<float, WorkFocus> order[] = {
      {s.farming, WorkFocus::Farming},     {s.hunting, WorkFocus::Hunting},   {s.mining, WorkFocus::Mining},
      {s.gathering, WorkFocus::Gathering}, {s.crafting, WorkFocus::Crafting}, {s.magic, WorkFocus::Channeling},
      {s.building, WorkFocus::Building},   {s.repairing, WorkFocus::Repair},  {s.politics, WorkFocus::Politics},
      {s.combat, WorkFocus::Guarding},
  };
  float best = order[0].first;
  WorkFocus focus = order[0].second;
  for (const auto &[skill, f] : order) {
    if (skill > best) {
      best = skill;
      focus = f;
    }
  }
  return focus;
}

}  // namespace vc::game
