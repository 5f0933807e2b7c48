// The frontier: a lone homesteader draws a partner, an emptied village is
// claimed by a settler, and a homestead grows into a village. Every move
// keeps the household and village lists in step with the villagers.
#include "game/frontier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/invariants.h"

namespace vc::game {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// A grown villager who passes the limits of both searches, so a case needs to spoil just one
// thing. The y tile stays at its default, which leaves x as the distance between people.
Villager person(std::uint64_t id, VillagerSex sex, std::uint64_t village, std::uint64_t household, std::int32_t x) {
  Villager v;
  v.id = id;
  v.identity.given_name = "P" + std::to_string(id);
  v.identity.family_name = "Fam" + std::to_string(id);
  v.identity.sex = sex;
  v.identity.age_years = 30;
  v.identity.life_stage = LifeStage::Adult;
  v.role.village_id = village;
  v.role.household_id = household;
  v.role.household_key = "household-" + std::to_string(household);
  v.position.tile_x = x;
  v.status_flags.is_established = true;
  v.status_flags.can_lead = true;
  v.needs.safety = 0.9f;
  v.needs.rest = 0.2f;
  v.needs.hunger = 0.2f;
  return v;
}

// `kind` is compared twice before it is moved from; after the move its content would be
// unspecified and the name and role could come out wrong.
VillageRecord village(std::uint64_t id, std::string kind, std::vector<std::uint64_t> households) {
  VillageRecord v;
  v.id = id;
  v.name = kind == "homestead" ? "North Homestead" : "Village " + std::to_string(id);
  v.role = kind == "homestead" ? "homestead" : "main";
  v.settlement_kind = std::move(kind);
  v.settlement_state = "active";
  v.household_ids = std::move(households);
  return v;
}

Household household(std::uint64_t id, std::uint64_t village, std::vector<std::uint64_t> members) {
  Household h;
  h.id = id;
  h.village_id = village;
  h.head_villager_id = members.empty() ? std::nullopt : std::optional<std::uint64_t>(members.front());
  h.member_ids = std::move(members);
  return h;
}

// Village 1 (households 10: women 1 at x 10 and 2 at x 30; 11: man 3) and
// homestead 2 (household 20: the lone man 4 at x 0).
GameWorld frontier() {
  // Tests address records by index, which is not the id: villagers[3] is villager 4, villages[1]
  // is homestead 2 and households[2] is household 20.
  GameWorld w;
  w.villages = {village(1, "village", {10, 11}), village(2, "homestead", {20})};
  w.households = {household(10, 1, {1, 2}), household(11, 1, {3}), household(20, 2, {4})};
  w.villagers = {person(1, VillagerSex::Female, 1, 10, 10), person(2, VillagerSex::Female, 1, 10, 30),
                 person(3, VillagerSex::Male, 1, 11, 5), person(4, VillagerSex::Male, 2, 20, 0)};
  return w;
}

// Runs one pass and returns the partner of villager 4, the homesteader. No value means nobody was
// drawn, while a partner set beforehand shows through unchanged.
std::optional<std::uint64_t> partner_drawn(GameWorld &w, std::uint64_t tick = 6) {
  std::vector<RuntimeEvent> events;
  maybe_form_frontier_households(w, tick, events);
  return w.villagers[3].partner_id;
}

TEST(FrontierHouseholds, OnlyEverySixthTick) {
  // 3, 4 and 8 share a factor with 6 without being multiples of it. 0 is a multiple, and is turned
  // away by its own check.
  for (const std::uint64_t tick : {0ull, 3ull, 4ull, 5ull, 8ull}) {
    GameWorld w = frontier();
    EXPECT_FALSE(partner_drawn(w, tick).has_value()) << tick;
  }
  GameWorld w = frontier();
  EXPECT_EQ(partner_drawn(w, 12), 1u);
}

// Each case edits a fresh world and names the partner expected for villager 4 at x 0. Unedited,
// woman 1 scores 10 and woman 2 scores 30; man 3 is closer at 5 but is of the homesteader's own
// sex.
TEST(FrontierHouseholds, WhoIsDrawn) {
  struct Case {
    const char *name;
    std::function<void(GameWorld &)> edit;
    std::optional<std::uint64_t> partner;
  };
  // Full suspicion lifts woman 1 from 10 to 10 + 3 = 13, so woman 2 at 12 wins. At x -10 woman 2
  // is also 10 tiles away, and the tie goes to woman 1. The case of a woman not grown clears
  // is_established and leaves her life stage at Adult, so that flag alone rules her out.
  const Case cases[] = {
      {"the nearest woman of another village", [](GameWorld &) {}, 1},
      {"kindness is worth four tiles each",
       [](GameWorld &w) {
         // Both traits are needed to win: with kindness alone the score is 16 - 4 = 12, with
         // loyalty alone 13, and woman 1 at 10 would be drawn.
         w.villagers[1].personality.kindness = 1.0f;
         w.villagers[1].personality.loyalty = 1.0f;
         w.villagers[1].position.tile_x = 16;  // 16 - 4 - 3 = 9 < 10
       },
       2},
      {"suspicion counts against",
       [](GameWorld &w) { w.villagers[0].memory.suspicion = 1.0f; w.villagers[1].position.tile_x = 12; }, 2},
      {"an equal score goes to the earlier villager", [](GameWorld &w) { w.villagers[1].position.tile_x = -10; }, 1},
      {"limits met exactly still qualify",
       [](GameWorld &w) {
         // The filter compares strictly against the same float literals, so equal values pass.
         // These needs are not part of the partner score, and woman 1 keeps her 10.
         w.villagers[0].needs.hunger = 0.78f;
         w.villagers[0].needs.rest = 0.82f;
         w.villagers[0].needs.safety = 0.42f;
       },
       1},
      {"past the limits",
       [](GameWorld &w) {
         // Each woman breaks a different limit, and man 3 does not qualify by sex, so nobody is
         // left to draw.
         w.villagers[0].needs.hunger = 0.79f;
         w.villagers[1].needs.safety = 0.41f;
       },
       std::nullopt},
      {"a partnered woman is not drawn", [](GameWorld &w) { w.villagers[0].spouse_id = 3; }, 2},
      {"a woman not grown is not drawn", [](GameWorld &w) { w.villagers[0].status_flags.is_established = false; }, 2},
      {"a second adult at the homestead",
       [](GameWorld &w) { w.villagers.push_back(person(5, VillagerSex::Female, 2, 20, 0)); }, std::nullopt},
      {"a child at the homestead does not count",
       [](GameWorld &w) {
         w.villagers.push_back(person(5, VillagerSex::Female, 2, 20, 0));
         w.villagers.back().identity.life_stage = LifeStage::Child;
       },
       1},
      {"the homesteader already has a partner", [](GameWorld &w) { w.villagers[3].partner_id = 9; }, 9},
      {"a homestead no longer active", [](GameWorld &w) { w.villages[1].settlement_state = "claimable-ruin"; },
       std::nullopt},
      {"a homesteader whose household has no record still draws",
       [](GameWorld &w) { w.villagers[3].role.household_id = 99; }, 1},
  };
  for (const Case &c : cases) {
    GameWorld w = frontier();
    c.edit(w);
    // In the case of a homesteader with a partner, the 9 is the id the edit put there: the pass
    // skipped him.
    EXPECT_EQ(partner_drawn(w), c.partner) << c.name;
  }
}

TEST(FrontierHouseholds, ThePartnerMovesIn) {
  GameWorld w = frontier();
  w.villagers[3].position.tile_y = 4;
  // Woman 1 already holds a bond toward villager 4. add_partner_bond finds it by id and returns,
  // whereas his own list has none toward her and receives the new bond.
  w.villagers[0].relationships.push_back(VillagerRelationship{4, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, RelationKind::Friend,
                                                              BondStatus::Neutral});
  std::vector<RuntimeEvent> events;
  maybe_form_frontier_households(w, 6, events);
  const Villager &p = w.villagers[0];
  const Villager &h = w.villagers[3];
  EXPECT_EQ(p.role.village_id, 2u);
  EXPECT_EQ(p.role.household_id, 20u);
  EXPECT_EQ(p.role.household_key, "household-20");
  EXPECT_EQ(p.partner_id, 4u);
  EXPECT_EQ(h.partner_id, 1u);
  for (const Villager *v : {&p, &h}) {
    EXPECT_EQ(v->marriage_state, MarriageState::Courting);
    EXPECT_EQ(v->courtship_since_tick, 6u);
    EXPECT_EQ(v->courtship_stage, 0);
  }
  EXPECT_EQ(p.courtship_partner_id, 4u);
  EXPECT_EQ(p.position.tile_x, 0);
  EXPECT_EQ(p.position.tile_y, 4);
  EXPECT_EQ(p.position.target_tile_y, 4);
  EXPECT_EQ(p.health.pregnancy_state, PregnancyState::trying());
  EXPECT_FLOAT_EQ(p.needs.belonging, 0.24f);
  EXPECT_FLOAT_EQ(p.memory.hope, 0.14f);
  EXPECT_FLOAT_EQ(h.needs.belonging, 0.22f);
  EXPECT_FLOAT_EQ(h.memory.hope, 0.18f);
  // A bond already held is left as it was; a new one is warm.
  ASSERT_EQ(p.relationships.size(), 1u);
  EXPECT_EQ(p.relationships[0].kind, RelationKind::Friend);
  ASSERT_EQ(h.relationships.size(), 1u);
  EXPECT_EQ(h.relationships[0], (VillagerRelationship{1, 0.58f, 0.54f, 0.04f, 0.48f, 0.02f, RelationKind::Partner,
                                                      BondStatus::Warm}));
  // Woman 1 was first in household 10, so the head passes to woman 2. One member remains, and
  // therefore village 1 keeps the household on its list.
  EXPECT_THAT(w.households[0].member_ids, ElementsAre(2u));
  EXPECT_EQ(w.households[0].head_villager_id, 2u);
  EXPECT_THAT(w.households[2].member_ids, ElementsAre(4u, 1u));
  EXPECT_EQ(w.households[2].head_villager_id, 4u);
  EXPECT_THAT(w.villages[0].household_ids, ElementsAre(10u, 11u));
  EXPECT_THAT(events, ElementsAre(RuntimeEvent{6, "family", "P1 reached the frontier",
                                               "P1 joined P4 at the homestead and the two began building a household "
                                               "together.",
                                               1, 2}));
  EXPECT_THAT(membership_faults(w), IsEmpty());
}

// Without a record of the homesteader's household the couple forms all the
// same; only the partner's place on a member list is missing.
TEST(FrontierHouseholds, AHomesteaderWithoutAHouseholdRecord) {
  GameWorld w = frontier();
  w.villagers[3].role.household_id = 99;
  // Copied up front, because household 20 is expected to come out unchanged: the homesteader's
  // role names 99, which no record has, so the joining step is skipped.
  const std::vector<Household> before = w.households;
  std::vector<RuntimeEvent> events;
  maybe_form_frontier_households(w, 6, events);
  const Villager &p = w.villagers[0];
  EXPECT_EQ(p.partner_id, 4u);
  EXPECT_EQ(w.villagers[3].partner_id, 1u);
  EXPECT_EQ(p.role.village_id, 2u);
  EXPECT_EQ(p.role.household_id, 99u);
  EXPECT_THAT(w.households[0].member_ids, Not(Contains(1u)));
  EXPECT_EQ(w.households[2], before[2]);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].title, "P1 reached the frontier");
}

TEST(FrontierHouseholds, AnEmptiedHouseholdLeavesItsVillage) {
  GameWorld w = frontier();
  w.villagers[3].identity.sex = VillagerSex::Female;  // the homesteader is a woman; man 3 is drawn
  std::vector<RuntimeEvent> events;
  maybe_form_frontier_households(w, 6, events);
  EXPECT_EQ(w.villagers[2].partner_id, 4u);
  EXPECT_EQ(w.villagers[2].health.pregnancy_state, PregnancyState::idle());
  // Man 3 was the whole of household 11. The record stays at index 1 without members or head, and
  // its id goes from the village's list.
  EXPECT_THAT(w.households[1].member_ids, IsEmpty());
  EXPECT_FALSE(w.households[1].head_villager_id.has_value());
  EXPECT_THAT(w.villages[0].household_ids, ElementsAre(10u));
  EXPECT_THAT(membership_faults(w), IsEmpty());
}

// Village 1 of the frontier world emptied: its villagers died.
GameWorld with_empty_village() {
  // The dead stay in the villager list with village 1 in their role; the village counts as empty
  // because only the living are counted.
  GameWorld w = frontier();
  for (std::size_t i = 0; i < 3; ++i) w.villagers[i].health.alive = false;
  // Villager 5 sits at index 4 and starts three tiles nearer to the site than villager 4, which
  // makes her the first choice. Homestead 2 has people alive and so is not up for claiming.
  w.villagers.push_back(person(5, VillagerSex::Female, 2, 20, 3));
  w.households[2].member_ids.push_back(5);
  VillagePlan plan;
  plan.site.id = "village-site-1";
  plan.site.core_x = 40;
  plan.site.core_y = 7;
  // The hall stands first, so a home key of house-1-1 can only come from the search for a house,
  // not from the fallback to the first structure.
  for (const auto &[id, kind] : {std::pair{"hall-1", "hall"}, std::pair{"house-1-1", "house"},
                                 std::pair{"house-1-2", "house"}}) {
    PlanStructure s;
    s.id = id;
    s.kind = kind;
    plan.structures.push_back(s);
  }
  w.village_plans.push_back(plan);
  w.villages[0].is_claimable = true;
  w.villages[0].settlement_state = "claimable-ruin";
  w.villages[0].food_system.preserved_food = 50.0f;
  w.villages[0].livestock.goats = 4;
  return w;
}

// The leader of village 1 serves as the answer: the fixture sets none, so no value means that
// nobody claimed it.
std::optional<std::uint64_t> claimed_by(GameWorld &w, std::vector<RuntimeEvent> *events = nullptr) {
  std::vector<RuntimeEvent> local;
  maybe_claim_empty_village(w, 9, events != nullptr ? *events : local);
  return w.villages[0].leader_villager_id;
}

TEST(ClaimEmptyVillage, WhoClaims) {
  struct Case {
    const char *name;
    std::function<void(GameWorld &)> edit;
    std::optional<std::uint64_t> settler;
  };
  // At first villagers 4 and 5 differ only in their x distance to 40: 40 against 37. Full purpose
  // takes 8 off a score, which overturns that lead of 3. Where villager 5 is ruled out, villager 4
  // is next in line.
  const Case cases[] = {
      {"the nearer settler", [](GameWorld &) {}, 5},
      {"purpose is worth eight tiles each", [](GameWorld &w) { w.villagers[3].needs.purpose = 1.0f; }, 4},
      {"the player's villager never claims", [](GameWorld &w) { w.active_player_villager_id = 5; }, 4},
      {"a villager in combat never claims", [](GameWorld &w) { w.villagers[4].status_flags.in_combat = true; }, 4},
      {"a child never claims", [](GameWorld &w) { w.villagers[4].identity.life_stage = LifeStage::Child; }, 4},
      {"an adolescent may claim", [](GameWorld &w) { w.villagers[4].identity.life_stage = LifeStage::Adolescent; },
       5},
      {"one who cannot lead never claims", [](GameWorld &w) { w.villagers[4].status_flags.can_lead = false; }, 4},
      {"limits met exactly still qualify",
       [](GameWorld &w) {
         w.villagers[4].needs.safety = 0.42f;
         w.villagers[4].needs.rest = 0.78f;
         w.villagers[4].needs.hunger = 0.76f;
         // Hunger and rest do enter the settler's score: at the limits they add 3 * 0.76 + 2 *
         // 0.78 = 3.84, against 1 at 0.2 each. Leaving y aside, villager 5 has 37 + 3.84 = 40.84,
         // and this move takes villager 4 from 41 to 61, well clear of a near tie.
         w.villagers[3].position.tile_x = -20;
       },
       5},
      {"an active threat keeps settlers away",
       [](GameWorld &w) {
         ThreatEncounter e;
         e.active = true;
         e.village_id = 1;
         w.threat_encounters.push_back(e);
       },
       std::nullopt},
      {"an ended threat does not",
       [](GameWorld &w) {
         // `active` is left at its default here, unlike in the case before; an encounter on record
         // does not by itself hold settlers off.
         ThreatEncounter e;
         e.village_id = 1;
         w.threat_encounters.push_back(e);
       },
       5},
      {"a village without a plan is skipped", [](GameWorld &w) { w.village_plans.clear(); }, std::nullopt},
      {"a living villager keeps the village", [](GameWorld &w) { w.villagers[0].health.alive = true; },
       std::nullopt},
  };
  for (const Case &c : cases) {
    GameWorld w = with_empty_village();
    c.edit(w);
    EXPECT_EQ(claimed_by(w), c.settler) << c.name;
  }
}

TEST(ClaimEmptyVillage, TheSettlerFoundsAHousehold) {
  GameWorld w = with_empty_village();
  w.villagers[4].identity.family_name.reset();
  w.villagers[4].needs.purpose = 0.5f;
  EconomyTick economy;
  // Working copies are keyed by village id, here 1. They start with old stock, so the checks at
  // the end can tell whether the claim reached them.
  economy.copies[1].food_system.preserved_food = 50.0f;
  economy.copies[1].livestock.goats = 4;
  std::vector<RuntimeEvent> events;
  maybe_claim_empty_village(w, 9, events, &economy);

  ASSERT_EQ(w.households.size(), 4u);
  const Household &h = w.households[3];
  EXPECT_EQ(h.id, 21u);
  EXPECT_EQ(h.village_id, 1u);
  EXPECT_THAT(h.member_ids, ElementsAre(5u));
  EXPECT_EQ(h.head_villager_id, 5u);
  EXPECT_EQ(h.home_structure_key, "house-1-1");
  EXPECT_EQ(h.political_weight, 0.56f);
  EXPECT_EQ(h.loyalty_to_leader, 1.0f);
  EXPECT_THAT(w.households[2].member_ids, ElementsAre(4u));

  const Villager &s = w.villagers[4];
  EXPECT_EQ(s.role.village_id, 1u);
  EXPECT_EQ(s.role.household_id, 21u);
  EXPECT_EQ(s.role.household_key, "house-1-1");
  EXPECT_EQ(s.role.work_focus, WorkFocus::Building);
  EXPECT_EQ(s.role.primary_job, "founding a new village");
  EXPECT_EQ(s.role.assigned_target_id, "village-site-1");
  EXPECT_EQ(s.position.tile_x, 40);
  EXPECT_EQ(s.position.target_tile_y, 7);
  EXPECT_EQ(s.position.movement_state, MovementState::Working);
  EXPECT_EQ(s.position.activity_level, 1.0f);
  EXPECT_FLOAT_EQ(s.needs.purpose, 0.74f);
  EXPECT_EQ(s.memory.tags.back(), (MemoryTag{std::nullopt, "claimed_empty_village", 0, 0.72f}));

  const VillageRecord &v = w.villages[0];
  // The kind is still village, hence the Claim form, and with no family name the founder's part
  // falls back to the word Founder.
  EXPECT_EQ(v.name, "Founder's Claim");
  EXPECT_THAT(v.household_ids, ElementsAre(21u));
  EXPECT_EQ(v.settlement_state, "active");
  EXPECT_FALSE(v.is_claimable);
  EXPECT_EQ(v.settlement_kind, "village");
  EXPECT_EQ(v.role, "main");
  EXPECT_EQ(v.threat_spawn_budget, 0.34f);
  const VillageEconomyCopy &copy = economy.copies[1];
  for (const auto &[food, stock] : {std::pair{&v.food_system, &v.livestock},
                                    std::pair{&copy.food_system, &copy.livestock}}) {
    EXPECT_EQ(food->rationing_policy, "lean");
    EXPECT_EQ(food->preserved_food, 0.9f);
    EXPECT_EQ(stock->goats, 0u);
    EXPECT_EQ(stock->grazing_quality, 0.46f);
  }
  EXPECT_THAT(events, ElementsAre(RuntimeEvent{9, "settlement", "P5 reclaimed a settlement",
                                               "P5 found the abandoned site empty and claimed it as Founder.", 5, 1}));
  EXPECT_THAT(membership_faults(w), IsEmpty());
}

// Two empty villages in one tick: the settler of the first is chosen again
// for the second, and the first village's new household empties and drops
// off its list.
TEST(ClaimEmptyVillage, OneSettlerForTwoVillages) {
  GameWorld w = with_empty_village();
  // Cuts off villager 5 and leaves villager 4 as the sole living person; the member list of
  // household 20 has to follow by hand.
  w.villagers.resize(4);
  w.households[2].member_ids = {4};
  w.villages.push_back(village(3, "homestead", {}));
  // This plan has no structures, so the second household ends up without a home key.
  VillagePlan plan;
  plan.site.id = "village-site-3";
  plan.site.core_x = 41;
  w.village_plans.push_back(plan);
  std::vector<RuntimeEvent> events;
  maybe_claim_empty_village(w, 9, events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(w.villages[0].leader_villager_id, 4u);
  EXPECT_EQ(w.villages[2].leader_villager_id, 4u);
  EXPECT_EQ(w.villages[2].name, "Fam4 Homestead");
  EXPECT_EQ(events[1].body, "P4 found the abandoned site empty and claimed it as Fam4.");
  EXPECT_THAT(w.villages[0].household_ids, IsEmpty());
  // Household 21, founded for village 1 in the same call, is empty by now, but its record remains
  // and the next id is 22.
  EXPECT_THAT(w.villages[2].household_ids, ElementsAre(22u));
  EXPECT_EQ(w.villagers[3].role.household_id, 22u);
  EXPECT_EQ(w.households[3].home_structure_key, "house-1-1");
  EXPECT_FALSE(w.households[4].home_structure_key.has_value());
  // Homestead 2 lost its only villager: it is claimable on the next tick.
  EXPECT_THAT(w.villages[1].household_ids, IsEmpty());
  EXPECT_THAT(membership_faults(w), IsEmpty());
}

// Homestead 2 with four people in one household, four structures, a farm
// and a workshop.
GameWorld grown_homestead() {
  GameWorld w = frontier();
  for (std::uint64_t id = 5; id <= 7; ++id) {
    w.villagers.push_back(person(id, VillagerSex::Female, 2, 20, 0));
    w.households[2].member_ids.push_back(id);
  }
  // Set by hand, because qualifies reads both figures from the record and counts neither villagers
  // nor structures itself.
  w.villages[1].population = 4;
  w.villages[1].structure_count = 4;
  VillagePlan plan;
  plan.site.id = "village-site-2";
  // Together with the four people and four structures this is the exact minimum: lowering one of
  // the figures by one is enough to fail. What the fixture lacks is kin.
  plan.summary.farms = 1;
  plan.summary.work_structures = 1;
  w.village_plans.push_back(plan);
  return w;
}

TEST(PromoteHomesteads, WhenKinAndCommonStructuresGather) {
  struct Case {
    const char *name;
    std::function<void(GameWorld &)> edit;
    bool promoted;
  };
  // Kin comes from a child id on villager 5 or a second household id. Neither 8 nor 21 needs a
  // record: qualifies looks at whether one list is empty and how long the other is. In the case of
  // three people, four villagers are still present; the recorded population decides.
  const Case cases[] = {
      {"one household and no children", [](GameWorld &) {}, false},
      {"a child born to one of them", [](GameWorld &w) { w.villagers[4].child_ids = {8}; }, true},
      {"children recorded on a dead villager count",
       [](GameWorld &w) { w.villagers[4].child_ids = {8}; w.villagers[4].health.alive = false; }, true},
      {"a second household", [](GameWorld &w) { w.villages[1].household_ids.push_back(21); }, true},
      {"three people", [](GameWorld &w) { w.villagers[4].child_ids = {8}; w.villages[1].population = 3; }, false},
      {"three structures", [](GameWorld &w) { w.villagers[4].child_ids = {8}; w.villages[1].structure_count = 3; },
       false},
      {"no farm", [](GameWorld &w) { w.villagers[4].child_ids = {8}; w.village_plans[0].summary.farms = 0; }, false},
      {"a utility structure instead of a workshop",
       [](GameWorld &w) {
         // Utility and work structures are added up, so one of the former makes up for the missing
         // workshop.
         w.villagers[4].child_ids = {8};
         w.village_plans[0].summary.work_structures = 0;
         w.village_plans[0].summary.utility_structures = 1;
       },
       true},
      {"no common structure",
       [](GameWorld &w) { w.villagers[4].child_ids = {8}; w.village_plans[0].summary.work_structures = 0; }, false},
      {"no plan", [](GameWorld &w) { w.villagers[4].child_ids = {8}; w.village_plans.clear(); }, false},
      {"not active",
       [](GameWorld &w) { w.villagers[4].child_ids = {8}; w.villages[1].settlement_state = "claimable-ruin"; }, false},
  };
  for (const Case &c : cases) {
    GameWorld w = grown_homestead();
    c.edit(w);
    std::vector<RuntimeEvent> events;
    promote_homesteads(w, 14, events);
    EXPECT_EQ(w.villages[1].settlement_kind == "village", c.promoted) << c.name;
    EXPECT_EQ(events.size(), c.promoted ? 1u : 0u) << c.name;
  }
}

TEST(PromoteHomesteads, NamesAndEvent) {
  // Replacement works on text, not on whole words: Homesteads becomes Villages, and a name without
  // the word is left alone.
  for (const auto &[before, after] : {std::pair{"North Homestead", "North Village"},
                                      std::pair{"Homestead of Homesteads", "Village of Villages"},
                                      std::pair{"Wrenfold", "Wrenfold"}}) {
    GameWorld w = grown_homestead();
    w.villages[1].household_ids.push_back(21);
    w.villages[1].name = before;
    std::vector<RuntimeEvent> events;
    promote_homesteads(w, 14, events);
    EXPECT_EQ(w.villages[1].name, after);
    EXPECT_EQ(w.villages[1].role, "secondary");
    EXPECT_THAT(events, ElementsAre(RuntimeEvent{14, "settlement", std::string(after) + " became a village",
                                                 "A frontier homestead gathered enough kin and common structures to "
                                                 "stand as a real village.",
                                                 std::nullopt, 2}));
    // Promotion never runs again for a village.
    events.clear();
    // People, kin, farm and workshop still meet the limits; the kind is now village, and that
    // alone turns it away.
    promote_homesteads(w, 15, events);
    EXPECT_THAT(events, IsEmpty());
  }
}

}  // namespace
}  // namespace vc::game
