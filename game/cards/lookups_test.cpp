// The card lookups: target and relation texts, order and reform keys, and
// the villagers, villages, boats, groups and plans a card names.
#include "game/cards/lookups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/cards/test_worlds.h"

namespace vc::game {
namespace {

using cards_test::plan;
using cards_test::village;
using cards_test::villager;

// Reads through parse_target_number, so the missing id and the parser's own rules are covered by
// one table. Leading zeros are harmless because they only multiply a zero value, while a second
// sign fails as a character that is not a digit.
TEST(CardLookups, TargetNumbers) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"12", 12},
      {"+12", 12},
      {"007", 7},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},  // 2^64
      {"99999999999999999999", std::nullopt},
      {"12 ", std::nullopt},
      {" 12", std::nullopt},
      {"-3", std::nullopt},
      {"++3", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"1e3", std::nullopt},
      {"boat:4", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(parse_target_number(c.text), c.want) << c.text.value_or("<none>");
}

// "relation:-7" has its dash at the very start, so the first half is empty and the whole key is
// refused; it is not read as a negative number. The sign and leading zeros in "+4-007" are
// accepted because each half goes through the number parser.
TEST(CardLookups, RelationKeys) {
  using Pair = std::pair<std::uint64_t, std::uint64_t>;
  struct Case {
    std::string text;
    std::optional<Pair> want;
  };
  const Case cases[] = {
      {"relation:4-7", Pair{4, 7}},
      {"relation:+4-007", Pair{4, 7}},
      {"relation:4-7-9", std::nullopt},
      {"relation:4", std::nullopt},
      {"relation:-7", std::nullopt},
      {"relation:4-", std::nullopt},
      {"relation:", std::nullopt},
      {"relation", std::nullopt},
      {"Relation:4-7", std::nullopt},
      {"relations:4-7", std::nullopt},
      {"relation:4-18446744073709551616", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(parse_relation_key(c.text), c.want) << c.text;
}

// A key with "#" parts is refused even though its start matches, so callers have to pass the base
// key.
TEST(CardLookups, OrderAndReformKeysMatchExactly) {
  EXPECT_TRUE(is_villager_order_key("mc.villager_feed"));
  EXPECT_TRUE(is_villager_order_key("mc.villager_restore_loyalty"));
  EXPECT_FALSE(is_villager_order_key("mc.villager_feed#urgent#household"));
  EXPECT_FALSE(is_villager_order_key("mc.command_presence"));
  EXPECT_FALSE(is_villager_order_key("MC.villager_feed"));
  EXPECT_TRUE(is_reform_step_key("mc.operation.household_reform_public_hearing"));
  EXPECT_TRUE(is_reform_step_key("mc.operation.household_reform_stabilize_scope"));
  EXPECT_FALSE(is_reform_step_key("mc.operation.household_reform_start"));
  EXPECT_FALSE(is_reform_step_key("mc.villager_feed"));
}

TEST(CardLookups, ActiveEntity) {
  // Villages 1 and 2 are both active, so the case that pairs them fails only because the ids
  // differ. Village 3 has matching ids and fails on its state alone.
  const std::vector<VillageRecord> villages = {village(1), village(2), village(3, "claimable-ruin")};
  struct Case {
    const char *name;
    std::optional<std::uint64_t> card_village;
    std::uint64_t village_id;
    bool want;
  };
  const Case cases[] = {
      {"no village on the card", std::nullopt, 9, true},
      {"same active village", 1, 1, true},
      {"another active village", 2, 1, false},
      {"a ruin", 3, 3, false},
      {"no such village", 9, 9, false},
  };
  for (const Case &c : cases) EXPECT_EQ(has_active_entity(c.card_village, c.village_id, villages), c.want) << c.name;
  // Matching ids are not enough: without a record to prove the village active, the answer is
  // false.
  EXPECT_FALSE(has_active_entity(1, 1, {}));
}

TEST(CardLookups, BoatsAndAnimalGroups) {
  const auto boat = [](const char *id, bool active) {
    Boat b;
    b.id = id;
    b.active = active;
    return b;
  };
  // Two boats share the id "b1" and differ only in being active, so the first check passes only if
  // the search continues past the idle one.
  const Boat idle = boat("b1", false), sailing = boat("b1", true), other = boat("b2", false);
  EXPECT_TRUE(boat_target_exists(std::vector<Boat>{idle, other, sailing}, "b1"));
  EXPECT_FALSE(boat_target_exists(std::vector<Boat>{idle, other}, "b1"));
  // A mere beginning of an id must not match.
  EXPECT_FALSE(boat_target_exists(std::vector<Boat>{sailing}, "b"));

  // Two groups share an id, and comparing addresses shows which one was returned. The vector must
  // not be resized after this, or the addresses would no longer hold.
  std::vector<AnimalHerd> herds(3);
  herds[0].id = "deer-1";
  herds[1].id = "boar-1";
  herds[2].id = "boar-1";
  EXPECT_EQ(find_animal_group(std::string("boar-1"), herds), &herds[1]);
  EXPECT_EQ(find_animal_group(std::string("wolf-1"), herds), nullptr);
  EXPECT_EQ(find_animal_group(std::nullopt, herds), nullptr);
}

TEST(CardLookups, ActiveRecordSearchesOnFromItsPosition) {
  // Village 2 appears first as a ruin and then as active, so its search must give position 2.
  // Starting at 1 skips the first record of village 1 and finds the one at 3; starting at 4 is
  // exactly the end of the list.
  const std::vector<VillageRecord> villages = {village(1), village(2, "claimable-ruin"), village(2), village(1)};
  EXPECT_EQ(find_active_record(villages, 0, 2), 2u);
  EXPECT_EQ(find_active_record(villages, 1, 1), 3u);
  EXPECT_EQ(find_active_record(villages, 4, 1), std::nullopt);
  EXPECT_EQ(find_active_record(villages, 0, 5), std::nullopt);
}

TEST(CardLookups, DisplayNames) {
  struct Case {
    const char *given;
    std::optional<std::string> family;
    const char *want;
  };
  // A blank or empty family name must not leave a trailing blank after the given name.
  const Case cases[] = {
      {"Ada", std::nullopt, "Ada"},
      {"  Ada\t", std::string("Reed "), "Ada Reed"},
      {"Ada", std::string("   "), "Ada"},
      {"Ada", std::string(""), "Ada"},
  };
  for (const Case &c : cases) {
    Villager v;
    v.identity.given_name = c.given;
    v.identity.family_name = c.family;
    EXPECT_EQ(villager_display_name(v), c.want);
  }
}

TEST(CardLookups, BestCivicVillager) {
  std::vector<Villager> vs = {villager(1, 7), villager(2, 7), villager(3, 7, LifeStage::Adolescent),
                              villager(4, 8), villager(5, 7, LifeStage::Elder)};
  // Equal inputs give every villager exactly 0.45, and setting the focus to Idle keeps the
  // politics bonus out of it, so the first check turns on the tie rule alone.
  for (Villager &v : vs) {
    v.personality.loyalty = 0.5f;
    v.personality.diligence = 0.5f;
    v.skills.politics = 0.5f;
    v.role.work_focus = WorkFocus::Idle;
  }
  vs[2].skills.politics = 1.0f;  // an adolescent never speaks for the village
  vs[3].skills.politics = 1.0f;  // nor a villager of another one
  // Villagers 1, 2 and 5 tie: the later one wins.
  EXPECT_EQ(best_civic_villager(vs, 7), 5u);
  // The bonus raises villager 1 to 0.55, above the 0.45 of villagers 2 and 5, so an earlier place
  // in the list no longer matters.
  vs[0].role.work_focus = WorkFocus::Politics;
  EXPECT_EQ(best_civic_villager(vs, 7), 1u);
  // Death removes the leader from the choice, and the tie between villagers 2 and 5 decides again.
  vs[0].health.alive = false;
  EXPECT_EQ(best_civic_villager(vs, 7), 5u);
  EXPECT_EQ(best_civic_villager(vs, 9), std::nullopt);
}

TEST(CardLookups, Plans) {
  // The second plan of village 4 lies far away, so reading 10 as its core shows that the first
  // plan is used.
  const std::vector<VillagePlan> plans = {plan(4, 10, 10), plan(5, 20, 0), plan(4, 99, 99)};
  EXPECT_EQ(nearest_plan_village(plans, 15, 5), 4u);  // 10 from both: the first plan
  // The distance is 1 + 1 = 2 to village 5, against 9 + 9 = 18 to village 4.
  EXPECT_EQ(nearest_plan_village(plans, 19, 1), 5u);
  EXPECT_EQ(nearest_plan_village({}, 0, 0), std::nullopt);
  EXPECT_EQ(plan_core_x(plans, 4), 10);
  EXPECT_EQ(plan_core_y(plans, 5), 0);
  EXPECT_EQ(plan_core_x(plans, 6), std::nullopt);
}

}  // namespace
}  // namespace vc::game
