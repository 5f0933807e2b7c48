/*
 * Pins the exact snapshot string of every enumerator in the record enumerations, in numeric order,
 * together with the fallback for an unknown value.
 */
#include "game/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/enum_names.h"

namespace vc::game {
namespace {

using Names = std::vector<std::string>;
using vc::testing::enum_names;

TEST(EnumerationNames, SnapshotStrings) {
  // json_name is overloaded and cannot be passed by name alone; the generic lambda picks the
  // overload from the type of its argument.
  auto json = [](auto v) { return json_name(v); };
  // The count is written by hand, so a new enumerator stays untested until both the count and the
  // list grow.
  EXPECT_EQ(enum_names<CardDomain>(6, json),
            (Names{"creatures", "construction", "economy", "social", "terrain-transport", "world"}));
  EXPECT_EQ(enum_names<CardResult>(5, json),
            (Names{"success", "partial", "refusal", "canceled-no-target", "not-found"}));
  EXPECT_EQ(enum_names<McOperationStage>(4, json), (Names{"forming", "active", "crisis", "resolution"}));
  EXPECT_EQ(enum_names<CreatureThreatLevel>(5, json), (Names{"dormant", "whispered", "rising", "active", "calamity"}));
  EXPECT_EQ(enum_names<RuntimeVillageZoneKind>(4, json),
            (Names{"civic-core", "housing-cluster", "food-belt", "defensive-ring"}));
  // A byte outside an enumeration still names something.
  EXPECT_EQ(json_name(static_cast<CardDomain>(200)), "world");
}

}  // namespace
}  // namespace vc::game
