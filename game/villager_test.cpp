/*
 * Pins the names and defaults that villager types give out. The first two tests run enumerations
 * through enum_names and compare the result with literal lists, once for json_name and once for
 * display_name, so a renamed or dropped name fails here. The last test builds one record step by
 * step and checks its composed name, its pregnancy values and what a dead copy keeps.
 */
#include "game/villager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "testing/enum_names.h"

namespace vc::game {
namespace {

using Names = std::vector<std::string>;
using vc::testing::enum_names;

TEST(VillagerEnumerationNames, SnapshotStrings) {
  // One generic lambda serves all the enumerations below, because json_name is resolved anew for
  // the type of each argument.
  auto json = [](auto v) { return json_name(v); };
  // The number handed to enum_names equals the length of the expected list, so a new enumerator
  // means raising the number and extending the list together.
  EXPECT_EQ(enum_names<VillagerSex>(2, json), (Names{"male", "female"}));
  EXPECT_EQ(enum_names<LifeStage>(4, json), (Names{"child", "adolescent", "adult", "elder"}));
  EXPECT_EQ(enum_names<WorkFocus>(12, json),
            (Names{"idle", "farming", "hunting", "mining", "gathering", "crafting", "channeling", "hauling",
                   "building", "repair", "guarding", "politics"}));
  EXPECT_EQ(enum_names<MarriageState>(6, json),
            (Names{"single", "courting", "betrothed", "married", "widowed", "separated"}));
  EXPECT_EQ(enum_names<LeadershipDisposition>(4, json), (Names{"dutiful", "ambitious", "defiant", "fanatical"}));
  EXPECT_EQ(enum_names<VillagerTrait>(10, json),
            (Names{"resilient", "hot-headed", "nurturing", "stoic", "paranoid", "ambitious", "pacifist", "hardy",
                   "gregarious", "reclusive"}));
  EXPECT_EQ(enum_names<MentalState>(4, json), (Names{"stable", "withdrawn", "argumentative", "panic"}));
  // A byte outside an enumeration still names something.
  EXPECT_EQ(json_name(static_cast<WorkFocus>(200)), "politics");
}

// LifeStage, WorkFocus and MentalState are checked in both tests: their display names are the same
// words as the JSON ones with a capital first letter.
TEST(VillagerEnumerationNames, DisplayNamesAndTheirLowerCaseLabels) {
  auto display = [](auto v) { return display_name(v); };
  EXPECT_EQ(enum_names<RelationKind>(10, display),
            (Names{"Parent", "Child", "Sibling", "Partner", "Spouse", "Friend", "Rival", "ElderBond",
                   "LeaderSubject", "CultBond"}));
  EXPECT_EQ(enum_names<BondStatus>(7, display),
            (Names{"Neutral", "Warm", "Close", "Strained", "Hostile", "Mourning", "Obsessed"}));
  EXPECT_EQ(enum_names<LifeStage>(4, display), (Names{"Child", "Adolescent", "Adult", "Elder"}));
  EXPECT_EQ(enum_names<WorkFocus>(12, display),
            (Names{"Idle", "Farming", "Hunting", "Mining", "Gathering", "Crafting", "Channeling", "Hauling",
                   "Building", "Repair", "Guarding", "Politics"}));
  EXPECT_EQ(enum_names<MovementState>(6, display),
            (Names{"Idle", "Walking", "Working", "Resting", "Patrolling", "Foraging"}));
  EXPECT_EQ(enum_names<CareState>(4, display), (Names{"Stable", "Grace", "Crisis", "Fostered"}));
  EXPECT_EQ(enum_names<MentalState>(4, display), (Names{"Stable", "Withdrawn", "Argumentative", "Panic"}));
  // The view's labels are the display names in ASCII lower case, words run
  // together.
  EXPECT_EQ(ascii_lower(display_name(RelationKind::ElderBond)), "elderbond");
  EXPECT_EQ(ascii_lower(display_name(RelationKind::LeaderSubject)), "leadersubject");
  EXPECT_EQ(ascii_lower(display_name(CareState::Crisis)), "crisis");
}

TEST(VillagerRecord, DisplayNameAndDefaults) {
  Villager v;
  v.identity.given_name = "Mina";
  // Without a family name the given name stands alone, with no trailing space; once a family name
  // is set, a space joins the two.
  EXPECT_EQ(v.display_name(), "Mina");
  v.identity.family_name = "Reed";
  EXPECT_EQ(v.display_name(), "Mina Reed");
  v.identity.family_name = "";
  EXPECT_EQ(v.display_name(), "Mina ");  // present, even when empty
  EXPECT_TRUE(v.alive());
  EXPECT_EQ(v.health.pregnancy_state, PregnancyState::idle());
  EXPECT_EQ(PregnancyState::postpartum(80).ticks, 80u);
  // The first argument is read back as the father, which is an optional, so the expected id is
  // wrapped to compare like with like.
  EXPECT_EQ(PregnancyState::pregnant(7, 120).father, std::optional<std::uint64_t>(7));

  // A dead villager keeps everything else.
  Villager dead = v;
  // Only the copy's flag changes, so v still serves as the reference for the name below.
  dead.health.alive = false;
  EXPECT_FALSE(dead.alive());
  EXPECT_EQ(dead.display_name(), v.display_name());
}

}  // namespace
}  // namespace vc::game
