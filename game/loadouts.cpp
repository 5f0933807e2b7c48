/*
 * Arms villagers and lets channelers act, paying for both from the village stockpile. The sync
 * derives each villager's spells from magic skill and takes away weapons the crafting skill no
 * longer supports; crafting hands out weapons by the same thresholds, so the two agree. Casting
 * relies on the known_magic list that the sync fills. Crafting and casting each collect their
 * actors first and then let them act in villager order, so every actor sees the stock, weapons and
 * threat levels left by those before it.
 */
#include "game/loadouts.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "game/numeric.h"
#include "game/structures.h"
#include "game/villager_ai.h"

namespace vc::game {
namespace {

// Better weapons rank higher.
int weapon_rank(std::string_view weapon) {
  // These ranks must stay above 0, the starting value of the search in apply_crafting, or a
  // receiver of that weapon would never be chosen.
  if (weapon == "iron-blade") return 3;
  if (weapon == "spear") return 2;
  return 1;
}

StructureCost weapon_cost(std::string_view weapon) {
  StructureCost cost;
  if (weapon == "iron-blade") {
    cost.wood = 1;
    cost.ore = 2;
  } else if (weapon == "spear") {
    cost.wood = 2;
    cost.fiber = 1;
  } else {
    cost.wood = 2;
    cost.fiber = 2;
  }
  return cost;
}

// The pointer leads into world.villages, so it holds only while that vector is not resized. An
// unknown id gives null, and callers skip the actor.
VillageRecord *find_village(GameWorld &world, std::uint64_t id) {
  const auto it =
      std::find_if(world.villages.begin(), world.villages.end(), [&](const VillageRecord &v) { return v.id == id; });
  return it == world.villages.end() ? nullptr : &*it;
}

}  // namespace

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
    // The list is rebuilt from the skill each time, so a spell disappears again when magic falls
    // below its threshold.
    v.known_magic = desired_magic_for_villager(v);
    // 0.5 is also the least magic apply_magic_casting accepts, so a channeler below it would never
    // cast.
    if (v.skills.magic < 0.5f && v.role.work_focus == WorkFocus::Channeling) {
      v.role.work_focus = preferred_work_focus(v);
    }
    if (v.equipped_weapon) {
      const float crafting = v.skills.crafting;
      // These limits mirror weapon_for_receiver. If one changes alone, a weapon could be paid for,
      // removed by the next sync and crafted again.
      if ((*v.equipped_weapon == "spear" && crafting < 0.45f) ||
          (*v.equipped_weapon == "iron-blade" && crafting < 0.6f)) {
        v.equipped_weapon.reset();
      }
    }
  }
}

std::string_view weapon_for_receiver(const Villager &receiver) {
  // Hunting is tested before skill, so a hunter with 0.9 crafting still gets a bow.
  if (receiver.role.work_focus == WorkFocus::Hunting) return "bow";
  const float crafting = receiver.skills.crafting;
  if (crafting >= 0.6f) return "iron-blade";
  if (crafting >= 0.45f) return "spear";
  return "bow";
}

void apply_crafting(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  std::vector<std::size_t> crafters;
  for (std::size_t i = 0; i < world.villagers.size(); ++i) {
    const Villager &v = world.villagers[i];
    if (v.alive() && v.role.work_focus == WorkFocus::Crafting && v.position.movement_state == MovementState::Working) {
      crafters.push_back(i);
    }
  }
  for (const std::size_t index : crafters) {
    Villager &crafter = world.villagers[index];
    const std::uint64_t village_id = crafter.role.village_id;
    Villager *receiver = nullptr;
    int best = 0;
    for (Villager &v : world.villagers) {
      // Armed villagers are passed over, so a receiver served by an earlier crafter is not served
      // twice.
      if (!v.alive() || v.role.village_id != village_id || v.equipped_weapon) continue;
      // Guards count as fighters whatever their combat skill; others need at least 0.44. The
      // crafter is part of this search too and may arm itself.
      const bool fighter = v.role.work_focus == WorkFocus::Guarding || v.skills.combat >= 0.44f;
      if (!fighter && v.role.work_focus != WorkFocus::Hunting) continue;
      const int rank = weapon_rank(weapon_for_receiver(v));
      // The strict comparison gives a tie to the villager who comes first in the list.
      if (rank > best) {
        best = rank;
        receiver = &v;
      }
    }
    VillageRecord *village = find_village(world, village_id);
    if (receiver == nullptr || village == nullptr) continue;
    const std::string weapon(weapon_for_receiver(*receiver));
    // If the best weapon can't be paid for, this crafter's turn ends; no cheaper weapon or other
    // receiver is tried.
    if (!try_spend_stockpile(village->stockpile, weapon_cost(weapon))) continue;
    receiver->equipped_weapon = weapon;
    const VillageStructureEffects &effects = village->structure_effects;
    // The buildings speed up learning: tool efficiency 0.4 and kiln efficiency 0.2 give 0.012 x (1
    // + 0.35 x 0.5) = 0.0141 more crafting skill.
    crafter.skills.crafting = clamp01(
        crafter.skills.crafting + 0.012f * (1.0f + 0.35f * (effects.tool_efficiency + 0.5f * effects.kiln_efficiency)));
    crafter.needs.purpose = clamp01(crafter.needs.purpose + 0.03f);
    const std::string &name = crafter.identity.given_name;
    pending_events.push_back(RuntimeEvent{world.clock.tick_count, "resource", name + " crafted a " + weapon,
                                          name + " finished a " + weapon + " for " + receiver->identity.given_name + ".",
                                          crafter.id, village_id});
  }
}

void apply_magic_casting(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  std::vector<std::size_t> casters;
  for (std::size_t i = 0; i < world.villagers.size(); ++i) {
    const Villager &v = world.villagers[i];
    // A channeler in combat may cast while not working, for instance while walking.
    if (v.alive() && v.role.work_focus == WorkFocus::Channeling && v.skills.magic >= 0.5f &&
        (v.position.movement_state == MovementState::Working || v.status_flags.in_combat)) {
      casters.push_back(i);
    }
  }
  const std::uint64_t tick = world.clock.tick_count;
  for (const std::size_t index : casters) {
    Villager &caster = world.villagers[index];
    // Clearing comes before the checks below, so a caster who finds no village, target or stock
    // ends without an active spell. Villagers who are not casters keep theirs.
    caster.active_spell.reset();
    const std::uint64_t village_id = caster.role.village_id;
    VillageRecord *village = find_village(world, village_id);
    if (village == nullptr) continue;
    const auto threat = std::find_if(world.threat_encounters.begin(), world.threat_encounters.end(),
                                     [&](const ThreatEncounter &e) { return e.active && e.village_id == village_id; });
    const std::string &name = caster.identity.given_name;
    // The threat is tested first, so essence is spent here only when there is something to strike.
    // With a threat but no essence control goes on to healing, which needs essence as well.
    if (threat != world.threat_encounters.end() && try_spend_stockpile(village->stockpile, StructureCost{.essence = 1})) {
      const bool knows_flare =
          std::find(caster.known_magic.begin(), caster.known_magic.end(), "ward-flare") != caster.known_magic.end();
      std::string spell = "spirit-bolt";
      // A flare needs both the spell and an intensity of at least 0.62; below that even a caster
      // who knows it uses the weaker bolt.
      if (knows_flare && threat->intensity >= 0.62f) {
        threat->intensity = clamp01(threat->intensity - 0.18f);
        // Only a flare lowers the village's danger. Guard coverage of 0.5 makes the drop 0.05 +
        // 0.04 x 0.5 = 0.07.
        village->danger =
            clamp01(village->danger - (0.05f + 0.04f * village->structure_effects.guard_coverage));
        spell = "ward-flare";
      } else {
        threat->intensity = clamp01(threat->intensity - 0.12f);
      }
      caster.active_spell = spell;
      // The gain may carry magic past 0.64, but ward-flare becomes usable only once a sync has
      // added it to known_magic.
      caster.skills.magic = clamp01(caster.skills.magic + 0.009f);
      pending_events.push_back(RuntimeEvent{tick, "combat", name + " cast " + spell,
                                            "A low ritual pulse slammed into the threat line.", caster.id, village_id});
      continue;
    }
    const auto patient = std::find_if(world.villagers.begin(), world.villagers.end(), [&](const Villager &v) {
      // Either condition is enough. A patient with 0.52 sickness and no injury drops to 0.44 after
      // one chant, so the next caster looks further down the list.
      return v.alive() && v.role.village_id == village_id && (v.health.sickness >= 0.52f || v.health.injury >= 0.42f);
    });
    // The patient is checked before paying, so herbs and essence stay in stock when nobody needs
    // healing.
    if (patient == world.villagers.end() ||
        !try_spend_stockpile(village->stockpile, StructureCost{.herbs = 1, .essence = 1})) {
      continue;
    }
    patient->health.sickness = clamp01(patient->health.sickness - 0.08f);
    patient->health.injury = clamp01(patient->health.injury - 0.06f);
    patient->needs.comfort = clamp01(patient->needs.comfort + 0.05f);
    caster.active_spell = "healing-chant";
    caster.skills.magic = clamp01(caster.skills.magic + 0.01f);
    pending_events.push_back(RuntimeEvent{tick, "state", name + " performed a healing chant",
                                          name + " used herbs and essence to steady " + patient->identity.given_name + ".",
                                          caster.id, village_id});
  }
}

}  // namespace vc::game
