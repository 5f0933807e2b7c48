/*
 * Checks loadouts on small hand-built worlds, with skills and stocks set at or just beside the
 * limits where the outcome changes. The helpers build villagers of village 1 who would be
 * eligible, and the tests then spoil one condition at a time. Stockpiles are written as six
 * numbers, of which wood is first, ore third, fiber fourth, herbs fifth and essence sixth. One
 * test runs crafting and the sync together, since the two must agree on who may hold which weapon.
 */
#include "game/loadouts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vc::game {
namespace {

using ::testing::IsEmpty;

Villager with(float magic, float crafting, WorkFocus focus, std::optional<std::string> weapon) {
  Villager v;
  v.skills.magic = magic;
  v.skills.crafting = crafting;
  // Farming at 0.4 gives the channeler who must change focus a rival skill to its 0.59 crafting,
  // so the move to Crafting is a real choice.
  v.skills.farming = 0.4f;
  v.role.work_focus = focus;
  v.equipped_weapon = std::move(weapon);
  return v;
}

TEST(SyncVillagerLoadouts, SpellsFocusAndWeapons) {
  using S = std::vector<std::string>;
  // The entries sit on both sides of the limits: magic 0.29 gives no spell and 0.30 the first one,
  // while magic 0.49 loses the Channeling focus and 0.5 keeps it.
  std::vector<Villager> vs = {
      with(0.29f, 0.5f, WorkFocus::Farming, std::nullopt),
      with(0.30f, 0.5f, WorkFocus::Farming, "spear"),
      with(0.64f, 0.44f, WorkFocus::Channeling, "spear"),
      with(0.49f, 0.59f, WorkFocus::Channeling, "iron-blade"),
      with(0.5f, 0.1f, WorkFocus::Channeling, "bow"),
      with(0.9f, 0.9f, WorkFocus::Guarding, "iron-blade"),
  };
  // The dead villager has skills high enough for everything it holds, so only its death can
  // explain the loss of weapon and spells.
  vs[5].health.alive = false;
  vs[5].active_spell = "ward-flare";
  vs[5].known_magic = {"ward-flare"};
  sync_villager_loadouts(vs);
  EXPECT_EQ(vs[0].known_magic, S{});
  EXPECT_EQ(vs[1].known_magic, S{"spirit-bolt"});
  EXPECT_EQ(vs[1].equipped_weapon, "spear");
  EXPECT_EQ(vs[2].known_magic, (S{"spirit-bolt", "healing-chant", "ward-flare"}));
  EXPECT_EQ(vs[2].role.work_focus, WorkFocus::Channeling);
  EXPECT_FALSE(vs[2].equipped_weapon);  // spear below 0.45 crafting
  EXPECT_EQ(vs[3].role.work_focus, WorkFocus::Crafting);  // below 0.5 magic: strongest skill
  EXPECT_FALSE(vs[3].equipped_weapon);  // iron blade below 0.6 crafting
  EXPECT_EQ(vs[4].role.work_focus, WorkFocus::Channeling);
  EXPECT_EQ(vs[4].equipped_weapon, "bow");  // bows stay whatever the skill
  EXPECT_FALSE(vs[5].equipped_weapon);
  EXPECT_THAT(vs[5].known_magic, IsEmpty());
  EXPECT_FALSE(vs[5].active_spell);
}


// Combat defaults to 0, so a member counts as a fighter only by guarding or when a test passes a
// combat skill.
Villager member(std::uint64_t id, WorkFocus focus, float crafting, float combat = 0.0f) {
  Villager v;
  v.id = id;
  v.identity.given_name = "V" + std::to_string(id);
  v.role.village_id = 1;
  v.role.work_focus = focus;
  v.skills.crafting = crafting;
  v.skills.combat = combat;
  return v;
}

Villager crafter(std::uint64_t id) {
  // Crafting skill 0.3 leaves room below 1 for the gain to show, and with no combat skill the
  // crafter never becomes a receiver itself.
  Villager v = member(id, WorkFocus::Crafting, 0.3f);
  v.position.movement_state = MovementState::Working;
  v.needs.purpose = 0.5f;
  return v;
}

GameWorld village_world(VillageStockpile stock) {
  GameWorld world;
  world.clock.tick_count = 40;
  VillageRecord village;
  village.id = 1;
  village.stockpile = stock;
  // Together these give the learning bonus 0.4 + 0.5 x 0.2 = 0.5 that the crafting test expects.
  village.structure_effects.tool_efficiency = 0.4f;
  village.structure_effects.kiln_efficiency = 0.2f;
  world.villages = {village};
  return world;
}

TEST(Crafting, TheBestWeaponGoesFirstAndThePriceDecides) {
  struct Case {
    const char *name;
    VillageStockpile stock;
    std::optional<std::string> spear_receiver, blade_receiver;
    VillageStockpile left;
  };
  // A blade costs 1 wood and 2 ore, a spear 2 wood and 1 fiber. The last stock, 3 wood, 2 ore and
  // 1 fiber, therefore pays for exactly one of each and ends empty.
  const Case cases[] = {
      {"one wood pays for nothing", {1, 0, 0, 0, 0, 0}, std::nullopt, std::nullopt, {1, 0, 0, 0, 0, 0}},
      {"a blade only", {1, 0, 2, 0, 0, 0}, std::nullopt, "iron-blade", {0, 0, 0, 0, 0, 0}},
      {"both", {3, 0, 2, 1, 0, 0}, "spear", "iron-blade", {0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GameWorld world = village_world(c.stock);
    // The spear receiver stands before the blade receiver, so giving the blade first must come
    // from its rank and not from list order. Two crafters are needed because each makes at most
    // one weapon per call.
    world.villagers = {crafter(1), member(2, WorkFocus::Farming, 0.5f, 0.5f), member(3, WorkFocus::Guarding, 0.6f),
                       crafter(4)};
    std::vector<RuntimeEvent> events;
    apply_crafting(world, events);
    EXPECT_EQ(world.villagers[1].equipped_weapon, c.spear_receiver);
    EXPECT_EQ(world.villagers[2].equipped_weapon, c.blade_receiver);
    EXPECT_EQ(world.villages[0].stockpile, c.left);
    if (c.blade_receiver) {
      // 0.3 + 0.012 x (1 + 0.35 x (0.4 + 0.5 x 0.2))
      EXPECT_FLOAT_EQ(world.villagers[0].skills.crafting, 0.3f + 0.012f * (1.0f + 0.35f * 0.5f));
      EXPECT_FLOAT_EQ(world.villagers[0].needs.purpose, 0.53f);
      ASSERT_FALSE(events.empty());
      // The first event belongs to the first crafter and names the blade's receiver, which also
      // proves the order of work.
      EXPECT_EQ(events[0], (RuntimeEvent{40, "resource", "V1 crafted a iron-blade", "V1 finished a iron-blade for V3.",
                                         1, 1}));
    } else {
      EXPECT_THAT(events, IsEmpty());
      // Exact equality is meant here: a crafter who could not pay must gain no skill at all.
      EXPECT_EQ(world.villagers[0].skills.crafting, 0.3f);
    }
  }
}

TEST(Crafting, WhoReceivesWhichWeapon) {
  struct Case {
    Villager v;
    std::optional<std::string> weapon;
  };
  // The next three villagers would each earn an iron blade with 0.7 crafting, but each breaks one
  // condition: being alive, unarmed or in the crafter's village.
  Villager dead = member(2, WorkFocus::Guarding, 0.7f);
  dead.health.alive = false;
  Villager armed = member(2, WorkFocus::Guarding, 0.7f);
  armed.equipped_weapon = "bow";
  Villager elsewhere = member(2, WorkFocus::Guarding, 0.7f);
  elsewhere.role.village_id = 2;
  // Hunters get bows even with 0.9 crafting and combat. Combat 0.44 makes a farmer a fighter and
  // 0.43 does not, however skilled it is at crafting. The armed guard keeps its old bow instead of
  // receiving a blade.
  const Case cases[] = {
      {member(2, WorkFocus::Hunting, 0.9f), "bow"},
      {member(2, WorkFocus::Hunting, 0.9f, 0.9f), "bow"},
      {member(2, WorkFocus::Guarding, 0.2f), "bow"},
      {member(2, WorkFocus::Farming, 0.45f, 0.44f), "spear"},
      {member(2, WorkFocus::Farming, 0.9f, 0.43f), std::nullopt},
      {dead, std::nullopt},
      {armed, "bow"},
      {elsewhere, std::nullopt},
  };
  for (const Case &c : cases) {
    // Nine of everything pays for any weapon, so only eligibility decides the result.
    GameWorld world = village_world({9, 9, 9, 9, 9, 9});
    world.villagers = {crafter(1), c.v};
    std::vector<RuntimeEvent> events;
    apply_crafting(world, events);
    EXPECT_EQ(world.villagers[1].equipped_weapon, c.weapon) << c.v.skills.crafting;
  }
}

// Whatever a crafter hands out, the sync after the work steps leaves it: a
// weapon is never paid for, taken back and made again tick after tick.
TEST(Crafting, SyncKeepsWhatCraftingHandsOut) {
  GameWorld world = village_world({40, 0, 4, 40, 0, 0});
  // The five receivers include crafting skills of 0.59, just short of a blade, and 0.6, just
  // enough for one, where a mismatch between crafting and the sync would show.
  world.villagers = {crafter(1),
                     member(2, WorkFocus::Hunting, 0.1f),
                     member(3, WorkFocus::Guarding, 0.2f),
                     member(4, WorkFocus::Guarding, 0.59f),
                     member(5, WorkFocus::Farming, 0.6f, 0.5f),
                     member(6, WorkFocus::Hunting, 0.65f)};
  std::vector<RuntimeEvent> events;
  // One crafter needs five ticks to arm five receivers. The other seven ticks would produce more
  // events if the sync ever took a weapon back.
  for (int tick = 0; tick < 12; ++tick) {
    world.villagers[0].position.movement_state = MovementState::Working;
    apply_crafting(world, events);
    sync_villager_loadouts(world.villagers);
  }
  EXPECT_EQ(events.size(), 5u);
  EXPECT_EQ(world.villagers[1].equipped_weapon, "bow");
  EXPECT_EQ(world.villagers[2].equipped_weapon, "bow");
  EXPECT_EQ(world.villagers[3].equipped_weapon, "spear");
  EXPECT_EQ(world.villagers[4].equipped_weapon, "iron-blade");
  EXPECT_EQ(world.villagers[5].equipped_weapon, "bow");
  // 3 bows, a spear and a blade.
  EXPECT_EQ(world.villages[0].stockpile, (VillageStockpile{40 - 6 - 2 - 1, 0, 2, 40 - 6 - 1, 0, 0}));
}

Villager caster(std::uint64_t id, float magic) {
  Villager v = member(id, WorkFocus::Channeling, 0.3f);
  v.skills.magic = magic;
  // Casting reads known_magic and does not work it out from the skill, so the list has to be
  // filled here or no caster could use a flare.
  v.known_magic = desired_magic_for_villager(v);
  v.position.movement_state = MovementState::Working;
  // A spell left from before shows whether casting cleared it: a caster who fails must end with
  // none, and one who is not eligible must keep it.
  v.active_spell = "spirit-bolt";
  return v;
}

TEST(MagicCasting, StrikesThreatsOrHeals) {
  struct Case {
    const char *name;
    float magic;
    std::optional<float> threat;
    VillageStockpile stock;
    std::optional<std::string> spell;
    float intensity_after;
    float danger_after;
    float sickness_after;
    VillageStockpile left;
  };
  // Intensity 0.7 is above the flare limit of 0.62 and falls by 0.18 to 0.52; 0.6 is below it, so
  // the same caster's bolt takes only 0.12. A bolt against 0.1 stops at 0 instead of going
  // negative. When a strike or chant cannot be paid for, the stock, including unused herbs, stays
  // as it was.
  const Case cases[] = {
      {"ward flare", 0.64f, 0.7f, {0, 0, 0, 0, 1, 2}, "ward-flare", 0.52f, 0.5f - 0.07f, 0.6f, {0, 0, 0, 0, 1, 1}},
      {"too weak for a flare", 0.64f, 0.6f, {0, 0, 0, 0, 1, 2}, "spirit-bolt", 0.48f, 0.5f, 0.6f, {0, 0, 0, 0, 1, 1}},
      {"a bolt spends the last essence", 0.5f, 0.1f, {0, 0, 0, 0, 0, 1}, "spirit-bolt", 0.0f, 0.5f, 0.6f, {}},
      {"no essence: healing fails too", 0.7f, 0.7f, {0, 0, 0, 0, 3, 0}, std::nullopt, 0.7f, 0.5f, 0.6f,
       {0, 0, 0, 0, 3, 0}},
      {"no threat: healing", 0.5f, std::nullopt, {0, 0, 0, 0, 1, 1}, "healing-chant", 0.0f, 0.5f, 0.52f, {}},
      {"healing without herbs", 0.5f, std::nullopt, {0, 0, 0, 0, 0, 1}, std::nullopt, 0.0f, 0.5f, 0.6f,
       {0, 0, 0, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GameWorld world = village_world(c.stock);
    world.villages[0].danger = 0.5f;
    // Guard coverage of 0.5 gives the flare's danger drop of 0.05 + 0.04 x 0.5 = 0.07.
    world.villages[0].structure_effects.guard_coverage = 0.5f;
    // This stronger threat of another village comes first in the list, so a search that ignored
    // the village would strike it.
    ThreatEncounter elsewhere;
    elsewhere.active = true;
    elsewhere.intensity = 0.9f;
    elsewhere.village_id = 2;
    world.threat_encounters = {elsewhere};
    if (c.threat) {
      ThreatEncounter threat;
      threat.active = true;
      threat.intensity = *c.threat;
      threat.village_id = 1;
      world.threat_encounters.push_back(threat);
    }
    // Only sickness, at 0.6, passes its limit; injury at 0.1 does not. The chant still eases both,
    // which leaves injury at 0.04.
    Villager patient = member(9, WorkFocus::Farming, 0.1f);
    patient.health.sickness = 0.6f;
    patient.health.injury = 0.1f;
    // A healthy villager stands first, so the caster has to search for the patient and not take
    // the first neighbour.
    world.villagers = {member(8, WorkFocus::Farming, 0.1f), caster(1, c.magic), patient};
    std::vector<RuntimeEvent> events;
    apply_magic_casting(world, events);
    const Villager &cast = world.villagers[1];
    EXPECT_EQ(cast.active_spell, c.spell);
    EXPECT_EQ(world.villages[0].stockpile, c.left);
    EXPECT_FLOAT_EQ(world.villages[0].danger, c.danger_after);
    EXPECT_FLOAT_EQ(world.villagers[2].health.sickness, c.sickness_after);
    EXPECT_FLOAT_EQ(world.threat_encounters[0].intensity, 0.9f);
    if (c.threat) {
      EXPECT_FLOAT_EQ(world.threat_encounters[1].intensity, c.intensity_after);
    }
    // Each successful cast records one event and a failed one records none.
    EXPECT_EQ(events.size(), c.spell ? 1u : 0u);
    if (c.spell == "healing-chant") {
      EXPECT_FLOAT_EQ(world.villagers[2].health.injury, 0.04f);
      EXPECT_FLOAT_EQ(world.villagers[2].needs.comfort, 0.05f);
      EXPECT_FLOAT_EQ(cast.skills.magic, c.magic + 0.01f);
      EXPECT_EQ(events[0], (RuntimeEvent{40, "state", "V1 performed a healing chant",
                                         "V1 used herbs and essence to steady V9.", 1, 1}));
    } else if (c.spell) {
      EXPECT_FLOAT_EQ(cast.skills.magic, c.magic + 0.009f);
      EXPECT_EQ(events[0], (RuntimeEvent{40, "combat", "V1 cast " + *c.spell,
                                         "A low ritual pulse slammed into the threat line.", 1, 1}));
    } else {
      // The skill is compared exactly because a failed cast must leave it untouched.
      EXPECT_EQ(cast.skills.magic, c.magic);
    }
  }
}

TEST(MagicCasting, WhoCastsAndCastersStrikeInTurn) {
  GameWorld world = village_world({0, 0, 0, 0, 0, 5});
  ThreatEncounter threat;
  threat.active = true;
  threat.intensity = 0.8f;
  threat.village_id = 1;
  world.threat_encounters = {threat};
  // This caster walks, so only the in_combat flag lets it cast; the next one walks without the
  // flag and is left out despite its higher magic.
  Villager fighting = caster(2, 0.7f);
  fighting.position.movement_state = MovementState::Walking;
  fighting.status_flags.in_combat = true;
  Villager walking = caster(3, 0.9f);
  walking.position.movement_state = MovementState::Walking;
  // The last caster is working but has 0.49 magic, just under the 0.5 that casting requires.
  world.villagers = {caster(1, 0.7f), fighting, walking, caster(4, 0.49f)};
  std::vector<RuntimeEvent> events;
  apply_magic_casting(world, events);
  // 0.8 -> 0.62 by a flare, -> 0.44 by a second flare.
  EXPECT_FLOAT_EQ(world.threat_encounters[0].intensity, 0.44f);
  EXPECT_EQ(world.villagers[0].active_spell, "ward-flare");
  EXPECT_EQ(world.villagers[1].active_spell, "ward-flare");
  EXPECT_EQ(world.villagers[2].active_spell, "spirit-bolt");  // not its turn: kept
  EXPECT_EQ(world.villagers[3].active_spell, "spirit-bolt");
  // Two flares cost 1 essence each, so 5 becomes 3; the villagers left out paid nothing.
  EXPECT_EQ(world.villages[0].stockpile.essence, 3u);
  EXPECT_EQ(events.size(), 2u);
}
}  // namespace
}  // namespace vc::game
