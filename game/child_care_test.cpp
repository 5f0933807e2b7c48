// Child care: who cares for a child, the grace window and the orphan
// crisis, aging into adolescence and adulthood, the care meal, and the
// foster move that takes a child into its caregiver's household.
#include "game/child_care.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/invariants.h"

namespace vc::game {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Only a Child gets age 6; every other stage, Adolescent included, gets 30, so a test in which the
// exact age matters sets age_years itself.
Villager person(std::uint64_t id, LifeStage stage, std::uint64_t household, std::int32_t x) {
  Villager v;
  v.id = id;
  v.identity.given_name = "P" + std::to_string(id);
  v.identity.life_stage = stage;
  v.identity.age_years = stage == LifeStage::Child ? 6 : 30;
  v.role.village_id = 1;
  v.role.household_id = household;
  v.position.tile_x = x;
  return v;
}

// Village 1: households 10 (the child 1 and its mother 2 at x 20) and 11
// (neighbour 3 at x 1); the child stands at x 0.
GameWorld nursery() {
  // The order of w.villagers matters: index 0 is the child, 1 the mother and 2 the neighbour, each
  // id being its index plus one. The tests edit villagers by index, and the tie case depends on
  // the mother coming before the neighbour.
  GameWorld w;
  VillageRecord village;
  village.id = 1;
  village.household_ids = {10, 11};
  w.villages.push_back(village);
  Household h10;
  h10.id = 10;
  h10.village_id = 1;
  h10.member_ids = {2, 1};
  h10.head_villager_id = 2;
  Household h11;
  h11.id = 11;
  h11.village_id = 1;
  h11.member_ids = {3};
  h11.head_villager_id = 3;
  // Only household 11 has a home key, so a foster move into it can be told from one that lends no
  // home.
  h11.home_structure_key = "house-1-2";
  w.households = {h10, h11};
  Villager child = person(1, LifeStage::Child, 10, 0);
  child.parent_ids = {2};
  w.villagers = {child, person(2, LifeStage::Adult, 10, 20), person(3, LifeStage::Adult, 11, 1)};
  return w;
}

// What a care turn needs or fills besides the world. The two maps are rebuilt on each turn, while
// paths, fosters and events carry over, so a test that wants the output of one turn alone clears
// the lists first.
struct Care {
  std::unordered_map<std::uint64_t, std::uint64_t> households;
  std::unordered_map<std::uint64_t, GridPoint> tiles;
  PathCache paths;
  std::vector<FosterPair> fosters;
  std::vector<RuntimeEvent> events;
};

// One care turn of villager `index`, reading the world as it stands.
bool care_turn(GameWorld &w, std::size_t index, Care &care, std::uint32_t step_ms = 250,
               VillageSurvivalState *stores = nullptr, VillageEconomyCopy *economy = nullptr) {
  // Taken before the update, so the turn reads positions and households as they stood at its
  // start. The inputs hold pointers to this local vector and to the maps in care, all of which
  // outlive the call below.
  const std::vector<VillagerAtStart> start = villagers_at_start(w.villagers);
  care.households.clear();
  care.tiles.clear();
  for (const VillagerAtStart &v : start) {
    care.households.emplace(v.id, v.household_id);
    care.tiles.emplace(v.id, v.tile);
  }
  ChildCareInputs in;
  in.villagers = &start;
  in.household_index = &care.households;
  in.tile_index = &care.tiles;
  in.survival = stores;
  in.economy = economy;
  in.step_ms = step_ms;
  // The tick is fixed at 5, which is why each expected event begins with 5 however many turns a
  // test runs.
  in.tick_count = 5;
  in.paths = &care.paths;
  return update_child_care(w.villagers[index], in, care.fosters, care.events);
}

TEST(FindCaregiver, ParentThenHouseholdThenBestScore) {
  // Each edit works on a fresh nursery and removes or changes one ground for choosing the mother,
  // so the cases step down from parent to household to score.
  struct Case {
    const char *name;
    std::function<void(GameWorld &)> edit;
    std::optional<std::uint64_t> caregiver;
  };
  const Case cases[] = {
      {"the parent though the neighbour is nearer", [](GameWorld &) {}, 2},
      {"a household member when no parent lives here",
       [](GameWorld &w) { w.villagers[1].identity.life_stage = LifeStage::Elder; w.villagers[0].parent_ids.clear(); },
       2},
      {"a dead parent does not count", [](GameWorld &w) {
         // With the only parent dead and no other adult in household 10, the choice falls to the
         // score, where a neighbour from another household may win.
         w.villagers[1].health.alive = false;
       }, 3},
      {"a parent in another village does not count", [](GameWorld &w) { w.villagers[1].role.village_id = 2; }, 3},
      {"adolescents do not care", [](GameWorld &w) {
         w.villagers[1].health.alive = false;
         w.villagers[2].identity.life_stage = LifeStage::Adolescent;
       }, std::nullopt},
      {"the nearest outsider", [](GameWorld &w) {
         // A household of her own and no parent link strip the mother of both kinds of precedence.
         // Only the score is left, and she stands 20 tiles away against the neighbour's 1.
         w.villagers[1].role.household_id = 12;
         w.villagers[0].parent_ids.clear();
       }, 3},
      {"kindness outweighs distance", [](GameWorld &w) {
         w.villagers[1].role.household_id = 12;
         w.villagers[0].parent_ids.clear();
         w.villagers[1].personality.kindness = 1.0f;
         w.villagers[1].personality.loyalty = 1.0f;
         w.villagers[1].position.tile_x = 6;  // 6 - 3 - 2.4 = 0.6 < 1
       }, 2},
      {"an equal score goes to the earlier villager", [](GameWorld &w) {
         w.villagers[1].role.household_id = 12;
         w.villagers[0].parent_ids.clear();
         // Tile -1 is one tile from the child, as is the neighbour on tile 1. The scores are
         // equal, so the later villager must score strictly lower to replace the earlier one.
         w.villagers[1].position.tile_x = -1;
       }, 2},
  };
  for (const Case &c : cases) {
    GameWorld w = nursery();
    c.edit(w);
    EXPECT_EQ(find_caregiver(w.villagers[0], villagers_at_start(w.villagers)), c.caregiver) << c.name;
  }
}

TEST(ChildCare, AdultsPassThroughUntouched) {
  GameWorld w = nursery();
  Care care;
  // A copy of the whole villager, so the comparison after the turn covers the adult as a unit and
  // not just a few chosen fields.
  const Villager before = w.villagers[1];
  EXPECT_FALSE(care_turn(w, 1, care));
  EXPECT_EQ(w.villagers[1], before);
  EXPECT_THAT(care.events, IsEmpty());
}

// Without an adult in its village a child enters grace at once; at 250 ms it
// stays there 29 more ticks and enters crisis on the 30th, at 1000 ms on the
// 15th.
TEST(ChildCare, GraceRunsOutIntoCrisis) {
  // Tick 1 enters grace with the full 30. Crisis then comes 30 ticks later at 250 ms (tick 31) and
  // 15 ticks later at 1000 ms (tick 16), so the longer step uses up the window at 2 per tick
  // instead of 1.
  for (const auto &[step_ms, crisis_tick] : {std::pair{250u, 31}, std::pair{1000u, 16}}) {
    GameWorld w = nursery();
    // Drops the mother and the neighbour, leaving no one who could be chosen as caregiver.
    w.villagers.resize(1);
    Care care;
    int crisis_at = 0;
    // The limit of 40 lies beyond the later expected tick, 31. If crisis never came, the loop
    // would still end and crisis_at would stay 0, failing the check below.
    for (int tick = 1; tick <= 40 && crisis_at == 0; ++tick) {
      // Cleared before each turn, so after the loop the list holds only the events of the tick
      // that brought the crisis.
      care.events.clear();
      EXPECT_TRUE(care_turn(w, 0, care, step_ms));
      const VillagerStatusFlags &f = w.villagers[0].status_flags;
      if (tick == 1) {
        EXPECT_EQ(f.care_state, CareState::Grace);
        // The turn that enters grace does not spend any of it: the countdown still reads 30
        // afterwards.
        EXPECT_EQ(f.care_countdown_ticks, 30u);
        EXPECT_EQ(w.villagers[0].role.primary_job, "searching for care");
        EXPECT_THAT(care.events, ElementsAre(RuntimeEvent{5, "family", "P1 enters care grace",
                                                          "The child has lost direct care and is surviving on a "
                                                          "short grace window.",
                                                          1, 1}));
      }
      if (f.care_state == CareState::Crisis) crisis_at = tick;
    }
    EXPECT_EQ(crisis_at, crisis_tick) << step_ms;
    EXPECT_EQ(w.villagers[0].role.primary_job, "in orphan crisis");
    EXPECT_EQ(care.events.back().title, "P1 enters orphan crisis");
    // The crisis harms the child every tick.
    const float hunger = w.villagers[0].needs.hunger;
    care_turn(w, 0, care, step_ms);
    // The same 0.028 is expected for both step lengths, so this harm is counted per tick and is
    // not scaled by step_ms.
    EXPECT_FLOAT_EQ(w.villagers[0].needs.hunger, hunger + 0.028f);
    EXPECT_EQ(w.villagers[0].position.movement_state, MovementState::Resting);
    EXPECT_FALSE(w.villagers[0].position.target_tile_x.has_value());
  }
}

TEST(ChildCare, ParentCaresAndTheChildFollows) {
  GameWorld w = nursery();
  // Starting in grace gives the turn a change of state to report, and the combat flag and animal
  // target set next are leftovers that the turn has to clear.
  w.villagers[0].status_flags.care_state = CareState::Grace;
  w.villagers[0].status_flags.in_combat = true;
  w.villagers[0].role.assigned_target_kind = "animal";
  Care care;
  EXPECT_TRUE(care_turn(w, 0, care));
  const Villager &child = w.villagers[0];
  EXPECT_EQ(child.status_flags.care_state, CareState::Stable);
  EXPECT_EQ(child.status_flags.caregiver_id, 2u);
  EXPECT_EQ(child.status_flags.care_countdown_ticks, 30u);
  EXPECT_EQ(child.role.primary_job, "being nurtured");
  EXPECT_EQ(child.role.work_focus, WorkFocus::Idle);
  EXPECT_FALSE(child.role.assigned_target_kind.has_value());
  EXPECT_FALSE(child.status_flags.in_combat);
  // The target is the mother's tile, but one turn moves the child only from x 0 to x 1, so it is
  // still walking.
  EXPECT_EQ(child.position.target_tile_x, 20);
  EXPECT_EQ(child.position.tile_x, 1);
  EXPECT_EQ(child.position.movement_state, MovementState::Walking);
  EXPECT_EQ(child.position.activity_level, 0.5f);
  EXPECT_THAT(care.fosters, IsEmpty());
  ASSERT_EQ(care.events.size(), 2u);
  // The order of events is part of the check: the new caregiver is reported before the care state
  // that follows from it.
  EXPECT_EQ(care.events[0], (RuntimeEvent{5, "family", "P1 caregiver changed",
                                          "P1 is now being cared for by villager 2.", 1, 1}));
  EXPECT_EQ(care.events[1], (RuntimeEvent{5, "family", "P1 is stable again",
                                          "A caregiver is consistently supporting the child.", 1, 1}));
}

// A cared-for child eats each tick whatever its hunger, from the first store
// holding a ration, and the village fire gains 0.008.
TEST(ChildCare, CareMealFromTheFirstStoreThatHoldsEnough) {
  // Stores before and after one meal, tried in the order cooked, preserved, raw. In the second row
  // cooked food at 0.1 cannot cover 0.24 * 0.86 = 0.2064, so 0.18 * 0.86 = 0.1548 comes from the
  // preserved store and hunger falls to 0.1452. Raw food costs the same 0.1548 but relieves only
  // 0.12 * 0.86 = 0.1032. In the last row no store holds enough, so neither hunger nor stores
  // change.
  struct Case {
    float cooked, preserved, raw;
    float hunger_after, cooked_after, preserved_after, raw_after;
  };
  // Rationing "lean" feeds 0.86 of a ration.
  const Case cases[] = {
      {1.0f, 1.0f, 1.0f, 0.3f - 0.26f * 0.86f, 1.0f - 0.24f * 0.86f, 1.0f, 1.0f},
      {0.1f, 1.0f, 1.0f, 0.3f - 0.18f * 0.86f, 0.1f, 1.0f - 0.18f * 0.86f, 1.0f},
      {0.1f, 0.1f, 1.0f, 0.3f - 0.12f * 0.86f, 0.1f, 0.1f, 1.0f - 0.18f * 0.86f},
      {0.1f, 0.1f, 0.1f, 0.3f, 0.1f, 0.1f, 0.1f},
  };
  for (const Case &c : cases) {
    GameWorld w = nursery();
    // The largest relief in the table is 0.26 * 0.86 = 0.2236, so starting at 0.3 keeps hunger
    // above zero and the exact amount visible.
    w.villagers[0].needs.hunger = 0.3f;
    VillageSurvivalState stores;
    stores.cooked_food = c.cooked;
    stores.food_stock = c.raw;
    stores.fire_heat = 0.5f;
    VillageEconomyCopy economy;
    economy.food_system.rationing_policy = "lean";
    economy.food_system.preserved_food = c.preserved;
    Care care;
    care_turn(w, 0, care, 250, &stores, &economy);
    EXPECT_FLOAT_EQ(w.villagers[0].needs.hunger, c.hunger_after) << c.cooked << c.preserved << c.raw;
    EXPECT_FLOAT_EQ(stores.cooked_food, c.cooked_after);
    EXPECT_FLOAT_EQ(economy.food_system.preserved_food, c.preserved_after);
    EXPECT_FLOAT_EQ(stores.food_stock, c.raw_after);
    // The gains in fire heat, comfort and belonging are expected in every row, including the one
    // in which the child gets no meal.
    EXPECT_FLOAT_EQ(stores.fire_heat, 0.508f);
    EXPECT_FLOAT_EQ(w.villagers[0].needs.comfort, 0.025f);
    EXPECT_FLOAT_EQ(w.villagers[0].needs.belonging, 0.024f);
  }
}

TEST(ChildCare, AgingIntoAdolescenceAndAdulthood) {
  // A year is added when age_ticks is a multiple of 16 other than 0: 15 and 0 leave the age at 6,
  // while 16 makes it 7. The stage follows the new age, with 13 giving Adolescent and 18 giving
  // Adult. Only the step to Adult makes the turn return false.
  struct Case {
    std::uint64_t age_ticks;
    std::uint32_t age, age_after;
    LifeStage stage, stage_after;
    bool young_after;
  };
  const Case cases[] = {
      {15, 6, 6, LifeStage::Child, LifeStage::Child, true},
      {16, 6, 7, LifeStage::Child, LifeStage::Child, true},
      {0, 6, 6, LifeStage::Child, LifeStage::Child, true},
      {48, 12, 13, LifeStage::Child, LifeStage::Adolescent, true},
      {64, 17, 18, LifeStage::Adolescent, LifeStage::Adult, false},
  };
  for (const Case &c : cases) {
    GameWorld w = nursery();
    w.villagers[0].age_ticks = c.age_ticks;
    w.villagers[0].identity.age_years = c.age;
    w.villagers[0].identity.life_stage = c.stage;
    w.villagers[0].status_flags.caregiver_id = 2;
    Care care;
    EXPECT_EQ(care_turn(w, 0, care), c.young_after) << c.age_ticks;
    EXPECT_EQ(w.villagers[0].identity.age_years, c.age_after) << c.age_ticks;
    EXPECT_EQ(w.villagers[0].identity.life_stage, c.stage_after) << c.age_ticks;
  }
  // Coming of age: the stage event, then the caregiver-changed event.
  GameWorld w = nursery();
  Villager &teen = w.villagers[0];
  teen.age_ticks = 64;
  teen.identity.age_years = 17;
  teen.identity.life_stage = LifeStage::Adolescent;
  // A caregiver and a running countdown are set beforehand, so that clearing them on coming of age
  // shows up both in the flags and as an event.
  teen.status_flags.caregiver_id = 2;
  teen.status_flags.care_countdown_ticks = 30;
  Care care;
  EXPECT_FALSE(care_turn(w, 0, care));
  const VillagerStatusFlags &f = w.villagers[0].status_flags;
  EXPECT_TRUE(f.is_established && f.can_hunt && f.can_build && f.is_adult);
  EXPECT_EQ(f.care_state, CareState::Stable);
  EXPECT_FALSE(f.caregiver_id.has_value());
  EXPECT_EQ(f.care_countdown_ticks, 0u);
  EXPECT_THAT(care.fosters, IsEmpty());
  EXPECT_THAT(care.events,
              ElementsAre(RuntimeEvent{5, "family", "P1 grows into Adult",
                                       "P1 reached age 18 and shifted into a new life stage.", 1, 1},
                          RuntimeEvent{5, "family", "P1 caregiver changed", "P1 currently has no caregiver.", 1, 1}));
  // An adult never ages again.
  w.villagers[0].age_ticks = 80;
  // 80 is again a multiple of 16, which would add a year to a young villager; the age staying at
  // 18 shows that adults are left out of the aging.
  EXPECT_FALSE(care_turn(w, 0, care));
  EXPECT_EQ(w.villagers[0].identity.age_years, 18u);
}

// Cared for by a neighbour of another household, the child is fostered, and
// after the loop joins the neighbour's household; its old household's head
// becomes the first remaining member.
TEST(FosterMove, TheChildJoinsTheCaregiversHousehold) {
  GameWorld w = nursery();
  w.villagers[1].health.alive = false;  // the mother died
  // The child is put first and made head, so the move has to do two things to household 10: remove
  // the member and choose a new head.
  w.households[0].member_ids = {1, 2};
  w.households[0].head_villager_id = 1;
  Care care;
  // The turn receives one villager and no household records, so it can only mark the child as
  // fostered and record the pair; changing the member lists is left to apply_foster_moves.
  care_turn(w, 0, care);
  EXPECT_EQ(w.villagers[0].status_flags.care_state, CareState::Fostered);
  EXPECT_EQ(w.villagers[0].role.primary_job, "living with a foster family");
  EXPECT_THAT(care.fosters, ElementsAre(FosterPair{1, 3}));
  EXPECT_EQ(care.events.back().title, "P1 is fostered");

  std::vector<RuntimeEvent> events;
  apply_foster_moves(w, 5, care.fosters, events);
  EXPECT_THAT(w.households[0].member_ids, ElementsAre(2u));
  EXPECT_EQ(w.households[0].head_villager_id, 2u);
  // The newcomer goes to the end of the list, behind the members already there.
  EXPECT_THAT(w.households[1].member_ids, ElementsAre(3u, 1u));
  EXPECT_EQ(w.villagers[0].role.household_id, 11u);
  EXPECT_EQ(w.villagers[0].role.household_key, "house-1-2");
  EXPECT_THAT(events, ElementsAre(RuntimeEvent{5, "family", "P1 moved into foster care",
                                               "P1 joined P3's household for direct care and shelter.", 1, 1}));
  // Membership is stored twice, in each household's list and in the villager's role, and the move
  // has to keep the two in agreement.
  EXPECT_THAT(membership_faults(w), IsEmpty());

  // On the next tick the same caregiver gives a stable child.
  care.fosters.clear();
  // care_turn takes a new view of the world, in which child and caregiver now share household 11.
  // No new pair is recorded, and the fostered state lasts only until this turn.
  care_turn(w, 0, care);
  EXPECT_EQ(w.villagers[0].status_flags.care_state, CareState::Stable);
  EXPECT_THAT(care.fosters, IsEmpty());
}

// The move needs only the two villagers in different households: a
// caregiver's household that is missing or stands in another village still
// takes the child (a missing one lends no home).
TEST(FosterMove, TheChildMovesWhereverTheCaregiversHouseholdIs) {
  GameWorld missing = nursery();
  // No household 99 exists, so there is no member list to join and no home key to copy, yet the
  // child still takes 99 as its household id.
  missing.villagers[2].role.household_id = 99;
  GameWorld elsewhere = nursery();
  // Only the household record changes village; the neighbour's own role stays in village 1.
  elsewhere.households[1].village_id = 2;
  for (GameWorld *w : {&missing, &elsewhere}) {
    std::vector<RuntimeEvent> events;
    apply_foster_moves(*w, 5, {FosterPair{1, 3}}, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "P1 moved into foster care");
    EXPECT_THAT(w->households[0].member_ids, Not(Contains(1u)));
    EXPECT_EQ(w->villagers[0].role.household_id, w->villagers[2].role.household_id);
  }
  EXPECT_EQ(missing.villagers[0].role.household_key, std::nullopt);
  EXPECT_THAT(elsewhere.households[1].member_ids, Contains(1u));
  EXPECT_EQ(elsewhere.villagers[0].role.household_key, "house-1-2");
}

TEST(FosterMove, FailedTransfersPutTheChildBackIntoGrace) {
  struct Case {
    const char *name;
    FosterPair pair;
    std::function<void(GameWorld &)> edit;
    std::string title;
    std::optional<std::uint64_t> village;
  };
  const Case cases[] = {
      {"already in the caregiver's household", {1, 3}, [](GameWorld &w) {
         // The child's role and both member lists are changed together, so the world stays
         // consistent and the shared household is the only reason for the move to fail.
         w.villagers[0].role.household_id = 11;
         w.households[0].member_ids = {2};
         w.households[1].member_ids = {3, 1};
       }, "P1 foster transfer failed", 1},
      {"caregiver gone", {1, 9}, [](GameWorld &) {}, "P1 foster transfer failed", 1},
      {"child gone", {9, 3}, [](GameWorld &) {}, "Child 9 foster transfer failed", std::nullopt},
  };
  for (const Case &c : cases) {
    GameWorld w = nursery();
    c.edit(w);
    // Kept to show that a failed transfer leaves every household as it was, members and heads
    // included.
    const std::vector<Household> households = w.households;
    // The state a care turn leaves behind when it records a pair, which the failed move then has
    // to undo.
    w.villagers[0].status_flags.care_state = CareState::Fostered;
    w.villagers[0].status_flags.caregiver_id = 3;
    std::vector<RuntimeEvent> events;
    apply_foster_moves(w, 5, {c.pair}, events);
    EXPECT_EQ(w.households, households) << c.name;
    ASSERT_EQ(events.size(), 1u) << c.name;
    // A child that cannot be found has no name or village to report, so the title falls back to
    // its id and the village stays empty.
    EXPECT_EQ(events[0], (RuntimeEvent{5, "family", c.title,
                                       "The foster move could not be completed this tick; the child remains in care "
                                       "grace.",
                                       c.pair.child_id, c.village}))
        << c.name;
    // Only villager 1 can be put back into grace; in the case of child 9 there is no villager
    // whose state could be checked.
    if (c.pair.child_id == 1) {
      EXPECT_EQ(w.villagers[0].status_flags.care_state, CareState::Grace) << c.name;
      EXPECT_FALSE(w.villagers[0].status_flags.caregiver_id.has_value()) << c.name;
      EXPECT_EQ(w.villagers[0].status_flags.care_countdown_ticks, 30u) << c.name;
    }
  }
}

}  // namespace
}  // namespace vc::game
