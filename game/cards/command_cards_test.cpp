// The command cards: the MC's own cards, which villager each directive
// picks, and the twenty strategy and scope variants.
#include "game/cards/command_cards.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/cards/card_runtime.h"
#include "game/cards/test_worlds.h"

namespace vc::game {
namespace {

using cards_test::plan;
using cards_test::village;
using cards_test::villager;
using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::IsEmpty;

// The MC (villager 1) in village 5 with two quiet villagers (2 and 3) and
// one of another village (4); household 8 holds the MC.
GameWorld command_world() {
  // Village 5 is at index 1 and villager 3 at index 2, which the tests rely on when they index
  // directly. The plan's core (30, 40) differs from the MC's tile (31, 41), so a card placed at
  // the wrong one of the two shows up.
  GameWorld w;
  w.villages = {village(4), village(5)};
  w.village_plans = {plan(5, 30, 40)};
  w.villagers = {villager(1, 5), villager(2, 5), villager(3, 5), villager(4, 4)};
  w.villagers[0].role.household_id = 8;
  w.villagers[0].position.tile_x = 31;
  w.villagers[0].position.tile_y = 41;
  Household h;
  h.id = 8;
  h.village_id = 5;
  w.households = {h};
  w.active_player_villager_id = 1;
  return w;
}

std::vector<CardOpportunity> commands(const GameWorld &w) {
  std::vector<CardOpportunity> out;
  generate_command_cards(w, out);
  return out;
}

// Base key -> the target id of its variants.
std::map<std::string, std::string> directive_targets(const std::vector<CardOpportunity> &out) {
  std::map<std::string, std::string> targets;
  for (const CardOpportunity &o : out) {
    // The twenty variants of a directive share a base key and so collapse into one entry. The MC's
    // own cards are left out by their target kind.
    if (o.target_kind == "villager") targets[std::string(card_base_key(o.action_key))] = *o.target_id;
  }
  return targets;
}

// The baseline for the other tests: since the unchanged world gives no cards, whatever appears
// later comes from the change a test makes.
TEST(CommandCards, AQuietVillageOffersNothing) { EXPECT_THAT(commands(command_world()), IsEmpty()); }

TEST(CommandCards, NoneWithoutALivingMcInAnActiveVillage) {
  const std::vector<std::pair<const char *, std::function<void(GameWorld &)>>> cases = {
      {"no player", [](GameWorld &w) { w.active_player_villager_id.reset(); }},
      {"unknown player", [](GameWorld &w) { w.active_player_villager_id = 99; }},
      {"dead player", [](GameWorld &w) { w.villagers[0].health.alive = false; }},
      {"ruined village", [](GameWorld &w) { w.villages[1].settlement_state = "claimable-ruin"; }},
  };
  for (const auto &[name, change] : cases) {
    GameWorld w = command_world();
    w.villages[1].unrest = 0.9f;     // every MC card would be on offer
    w.villagers[1].needs.hunger = 1;  // and a directive too
    // Proves that this world does offer cards before the change, so the empty result afterwards
    // can be put down to the change alone.
    ASSERT_FALSE(commands(w).empty());
    change(w);
    EXPECT_THAT(commands(w), IsEmpty()) << name;
  }
}

// All three cards are opened at once, some of them by values lying exactly on their limits, and
// the scores are checked against sums written out by hand.
TEST(CommandCards, McCards) {
  GameWorld w = command_world();
  VillageRecord &v = w.villages[1];
  // Exactly the limit for command presence, so it checks that the comparison includes it;
  // organization at 0.5 would open the card too.
  v.unrest = 0.22f;
  v.organization = 0.5f;
  v.food_security = 0.6f;
  w.villagers[0].needs.hunger = 0.3f;
  // Exactly the council's limit of 0.42, yet below the 0.45 that command presence asks for.
  w.villagers[0].stress = 0.42f;
  // Below the 0.28 that would open the council, so stress opens it, but the grievance still counts
  // in the score: 0.12 + 0.95 + 0.294 = 1.364.
  w.households[0].grievance = 0.1f;
  const auto out = commands(w);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].action_key, "mc.command_presence");
  EXPECT_EQ(out[0].title, "MC: Command Presence (Village 5)");
  EXPECT_EQ(out[0].target_kind, "village");
  EXPECT_EQ(out[0].target_id, "5");
  // The village card uses the plan's core, while the council below uses the MC's tile, 31.
  EXPECT_EQ(out[0].target_tile_x, 30);
  EXPECT_EQ(out[0].domain, CardDomain::Social);
  EXPECT_THAT(out[0].score, FloatEq(0.5f * 0.9f + 0.22f * 1.4f + 1.1f));
  EXPECT_EQ(out[1].action_key, "mc.emergency_rations");
  EXPECT_EQ(out[1].domain, CardDomain::Economy);
  EXPECT_THAT(out[1].score, FloatEq(0.4f * 1.5f + 1.0f + 0.3f * 0.8f));
  EXPECT_EQ(out[2].action_key, "mc.family_council");
  EXPECT_EQ(out[2].title, "MC: Family Council");
  EXPECT_EQ(out[2].target_kind, "household");
  EXPECT_EQ(out[2].target_id, "8");
  EXPECT_EQ(out[2].target_tile_x, 31);
  EXPECT_THAT(out[2].score, FloatEq(0.1f * 1.2f + 0.95f + 0.42f * 0.7f));
  for (const CardOpportunity &o : out) {
    EXPECT_EQ(o.villager_id, 1u);
    EXPECT_EQ(o.village_id, 5u);
    EXPECT_FALSE(o.executor_order);
  }

  // Without its household record the council still comes through stress,
  // aimed at the MC's household id, with no grievance.
  w.households.clear();
  const auto without = commands(w);
  ASSERT_EQ(without.size(), 3u);
  EXPECT_EQ(without[2].target_id, "8");
  EXPECT_THAT(without[2].score, FloatEq(0.95f + 0.42f * 0.7f));
}

TEST(CommandCards, EachDirectivePicksItsVillager) {
  // Each case troubles one villager just enough for a single directive. The expected score is
  // spelled out from the rule's own weights, so a changed weight, bonus or score formula breaks
  // its case.
  struct Case {
    const char *key;
    std::function<void(GameWorld &, Villager &)> trouble;
    float g;  // base score of villager 3's value
  };
  const std::vector<Case> cases = {
      {"mc.villager_feed", [](GameWorld &, Villager &v) { v.needs.hunger = 0.6f; }, (0.6f * 1.35f) * 0.9f + 0.88f},
      {"mc.villager_medical_aid",
       [](GameWorld &, Villager &v) {
         // Injury gives 0.244, under the 0.34 threshold; panic lifts it to 0.424. Panic also adds
         // 0.34 to the stress care rule, which stays well under its 0.88.
         v.health.injury = 0.2f;
         v.mental_state = MentalState::Panic;
       },
       (0.2f * 1.22f + 0.18f) * 1.05f + 0.82f},
      {"mc.villager_comfort",
       [](GameWorld &, Villager &v) {
         // Lost comfort gives 0.86 and just misses 0.92, so the case depends on the grieving bonus
         // to reach 1.10.
         v.needs.comfort = 0.0f;
         v.status_flags.grieving = true;
       },
       (0.86f + 0.24f) * 0.92f + 0.76f},
      {"mc.villager_stress_care",
       [](GameWorld &, Villager &v) {
         v.stress = 0.6f;
         v.mental_state = MentalState::Argumentative;
       },
       0.6f * 1.28f + 0.24f + 0.9f},
      {"mc.villager_clear_suspicion", [](GameWorld &, Villager &v) { v.memory.suspicion = 0.5f; },
       (0.5f * 1.34f) * 0.98f + 0.74f},
      {"mc.villager_reconcile_rivalry",
       [](GameWorld &, Villager &v) {
         // The grievance sits in the second relationship, so a rule that read only the first would
         // fail.
         v.relationships.resize(2);
         v.relationships[1].grievance = 0.6f;
       },
       (1.24f * 0.6f) * 0.9f + 0.72f},
      {"mc.villager_assign_guard",
       [](GameWorld &w, Villager &v) {
         // Danger on the limit opens the gate without any threat encounter. It also enters the
         // score, adding 0.2 x 0.34 = 0.068.
         w.villages[1].danger = 0.2f;
         v.role.work_focus = WorkFocus::Idle;
       },
       (0.66f + 0.16f) * 0.88f + 0.86f + 0.2f * 0.34f},
      {"mc.villager_assign_builder",
       [](GameWorld &w, Villager &v) {
         // This opens the gate through the count of structures, with no construction site in the
         // world.
         w.villages[1].population = 1;  // more villagers than structures
         v.passions.building = 2.0f;
       },
       (0.2f + 0.24f + 0.54f + 0.14f) * 0.86f + 0.8f},
      {"mc.villager_train_combat",
       [](GameWorld &, Villager &v) {
         // The skill gap gives 0.8 x 0.94 = 0.752, and the missing hunting ability adds 0.2, for a
         // value of 0.952.
         v.skills.combat = 0.2f;
         v.status_flags.can_hunt = false;
       },
       (0.8f * 0.94f + 0.2f) * 0.82f + 0.72f},
      {"mc.villager_train_craft",
       [](GameWorld &, Villager &v) {
         v.skills.crafting = 0.0f;
         v.skills.building = 0.0f;
         v.skills.repairing = 0.0f;
       },
       (1.0f * 0.9f) * 0.84f + 0.74f},
      {"mc.villager_family_support",
       [](GameWorld &, Villager &v) {
         // Belonging gives 0.588 and the family bonus 0.26, together 0.848, just over 0.84. The
         // child's id needs no matching villager, since the rule only asks whether the list is
         // empty.
         v.needs.belonging = 0.3f;
         v.child_ids = {9};
       },
       (0.7f * 0.84f + 0.26f) * 0.86f + 0.78f},
      {"mc.villager_probation", [](GameWorld &, Villager &v) { v.status_flags.flagged_criminal = true; },
       1.0f * 0.9f + 0.84f},
      {"mc.villager_restore_loyalty",
       [](GameWorld &, Villager &v) {
         // Loyalty gives 0.54 and defiance 0.58; neither alone reaches 0.84.
         v.personality.loyalty = 0.5f;
         v.leadership_disposition = LeadershipDisposition::Defiant;
       },
       (0.5f * 1.08f + 0.58f) * 0.9f + 0.8f},
  };
  for (const Case &c : cases) {
    GameWorld w = command_world();
    c.trouble(w, w.villagers[2]);
    const auto out = commands(w);
    // Exactly twenty means that one directive was offered and that the trouble set off no other
    // directive or MC card.
    ASSERT_EQ(out.size(), 20u) << c.key;
    EXPECT_EQ(directive_targets(out), (std::map<std::string, std::string>{{c.key, "3"}})) << c.key;
    // steady/balanced carries the base score unchanged
    EXPECT_THAT(out[0].score, FloatEq(c.g)) << c.key;
  }
}

TEST(CommandCards, WhoIsChosen) {
  // Tie between 2 and 3: the later one. The MC and villager 4 of another
  // village are hungrier but never chosen.
  GameWorld w = command_world();
  // Both candidates rate 0.81, so only the tie rule separates them, while the MC and villager 4
  // are raised to 1.35 to show that they are passed over.
  for (Villager &v : w.villagers) v.needs.hunger = 0.6f;
  w.villagers[0].needs.hunger = 1.0f;
  w.villagers[3].needs.hunger = 1.0f;
  EXPECT_EQ(directive_targets(commands(w)).at("mc.villager_feed"), "3");

  // Just below the threshold (0.71 for feeding): nothing, however hungry
  // the village is.
  w = command_world();
  w.villagers[1].needs.hunger = 0.71f / 1.35f;
  w.villages[1].food_security = 0.73f;
  EXPECT_EQ(directive_targets(commands(w)).count("mc.villager_feed"), 0u);

  // A child is fed first (0.24 more) but never drilled or schooled.
  w = command_world();
  w.villagers[1].identity.life_stage = LifeStage::Child;
  // The child rates 0.54 + 0.24 = 0.78, ahead of villager 3's 0.675, although villager 3 is
  // hungrier.
  w.villagers[1].needs.hunger = 0.4f;
  w.villagers[1].skills = VillagerSkills{};
  // The cleared flags would add 0.2 to the drill and 0.16 to the workshop for an adult; for a
  // child both rules return 0 before reading them.
  w.villagers[1].status_flags.can_hunt = false;
  w.villagers[1].status_flags.can_build = false;
  w.villagers[2].needs.hunger = 0.5f;
  const auto targets = directive_targets(commands(w));
  EXPECT_EQ(targets.at("mc.villager_feed"), "2");
  EXPECT_EQ(targets.count("mc.villager_train_combat"), 0u);
  EXPECT_EQ(targets.count("mc.villager_train_craft"), 0u);
}

TEST(CommandCards, GuardNeedsDangerOrAThreat) {
  GameWorld w = command_world();
  for (Villager &v : w.villagers) v.role.work_focus = WorkFocus::Idle;  // all would guard
  w.villages[1].danger = 0.19f;
  EXPECT_EQ(directive_targets(commands(w)).count("mc.villager_assign_guard"), 0u);
  // An active encounter in another village must leave the gate shut, which checks the village id
  // and not just the active flag.
  ThreatEncounter elsewhere;
  elsewhere.active = true;
  elsewhere.village_id = 4;
  w.threat_encounters = {elsewhere};
  EXPECT_EQ(directive_targets(commands(w)).count("mc.villager_assign_guard"), 0u);
  ThreatEncounter here = elsewhere;
  here.village_id = 5;
  // Added behind the other encounter, so the gate has to look past the first entry that doesn't
  // match.
  w.threat_encounters.push_back(here);
  EXPECT_EQ(directive_targets(commands(w)).count("mc.villager_assign_guard"), 1u);
}

TEST(CommandCards, TwentyVariants) {
  std::vector<Villager> vs = {villager(1, 5), villager(2, 5)};
  vs[1].identity.given_name = "Ana";
  vs[1].position.tile_x = 7;
  vs[1].position.tile_y = 8;
  std::vector<CardOpportunity> out;
  // Called directly with a base score of 1.0, so each variant's score is simply the product of its
  // two multipliers.
  build_directive_variants(vs, out, 1, 5, 2, CardDomain::Economy, "mc.villager_feed", "MC: Direct Meal",
                           "Prioritize one villager.", 1.0f);
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(out[0].action_key, "mc.villager_feed#steady#balanced");
  EXPECT_EQ(out[1].action_key, "mc.villager_feed#steady#single");
  // The index is strategy x 4 + scope: urgent is 1 and household 2, giving 6. Index 9 is careful
  // (2) with single (1), scored 0.9 x 1.06 = 0.954.
  EXPECT_EQ(out[6].action_key, "mc.villager_feed#urgent#household");
  EXPECT_EQ(out[19].action_key, "mc.villager_feed#adaptive#village");
  EXPECT_EQ(out[6].title, "MC: Direct Meal [Urgent/Household] (Ana)");
  EXPECT_EQ(out[6].body,
            "Prioritize one villager. Mode: Push immediate response with higher intensity. Scope: Bias support "
            "around household-level spillover.");
  EXPECT_THAT(out[6].score, FloatEq(1.18f * 0.94f));
  EXPECT_THAT(out[9].score, FloatEq(0.9f * 1.06f));
  std::set<std::string> keys;
  for (const CardOpportunity &o : out) {
    keys.insert(o.action_key);
    EXPECT_EQ(o.villager_id, 1u);
    EXPECT_EQ(o.village_id, 5u);
    EXPECT_EQ(o.target_kind, "villager");
    EXPECT_EQ(o.target_id, "2");
    EXPECT_EQ(o.target_tile_x, 7);
    EXPECT_EQ(o.target_tile_y, 8);
    EXPECT_EQ(o.domain, CardDomain::Economy);
    EXPECT_EQ(card_base_key(o.action_key), "mc.villager_feed");
  }
  // Distinct keys for all variants, even though they share one base key.
  EXPECT_EQ(keys.size(), 20u);

  // A low base score is raised to 0.05; a dead or unknown target gives none.
  out.clear();
  build_directive_variants(vs, out, 1, 5, 2, CardDomain::Social, "k", "t", "b", 0.01f);
  // Even the largest product, 0.01 x 1.2508, is about 0.0125, so the floor applies to every
  // variant.
  for (const CardOpportunity &o : out) EXPECT_THAT(o.score, FloatEq(0.05f));
  out.clear();
  vs[1].health.alive = false;
  // Both calls append to the same list, so one check at the end covers the dead target and the
  // unknown id 9.
  build_directive_variants(vs, out, 1, 5, 2, CardDomain::Social, "k", "t", "b", 1.0f);
  build_directive_variants(vs, out, 1, 5, 9, CardDomain::Social, "k", "t", "b", 1.0f);
  EXPECT_THAT(out, IsEmpty());
}

}  // namespace
}  // namespace vc::game
