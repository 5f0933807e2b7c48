// Memory tags: reinforcing, summing by prefix, fading and forgetting; kin.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/memory.h"

namespace vc::game {
namespace {

using ::testing::IsEmpty;

TEST(MemoryTags, SameKeyAndSubjectReinforceOneTag) {
  Villager v;
  add_memory_tag(v, memory_key::kHarmAssault, 3, 0.3f);
  add_memory_tag(v, memory_key::kHarmAssault, 4, 0.3f);
  ASSERT_EQ(v.memory.tags.size(), 2u);
  v.memory.tags[0].age_ticks = 10;
  add_memory_tag(v, memory_key::kHarmAssault, 3, 0.9f);
  ASSERT_EQ(v.memory.tags.size(), 2u);
  EXPECT_EQ(v.memory.tags[0].weight, 1.0f) << "capped at 1";
  EXPECT_EQ(v.memory.tags[0].age_ticks, 0u);
  // A tag about someone never matches one about nothing, and the reverse.
  add_memory_tag(v, memory_key::kHarmAssault, std::nullopt, 0.12f);
  add_memory_tag(v, memory_key::kHarmCrime, std::nullopt, 0.18f);
  add_memory_tag(v, memory_key::kHarmCrime, 3, 0.18f);
  EXPECT_EQ(v.memory.tags.size(), 5u);
  // A negative delta still creates a tag, at weight 0.
  add_memory_tag(v, memory_key::kHungerCrisis, std::nullopt, -0.5f);
  ASSERT_EQ(v.memory.tags.size(), 6u);
  EXPECT_EQ(v.memory.tags.back().weight, 0.0f);
  EXPECT_EQ(v.memory.tags.back().tag, "hunger:crisis");
}

TEST(MemoryTags, WeightSumsTagsByPrefix) {
  Villager v;
  add_memory_tag(v, memory_key::kGriefKinLoss, 3, 0.26f);
  add_memory_tag(v, memory_key::kGriefVillageLoss, 9, 0.08f);
  add_memory_tag(v, memory_key::kHarmPunishment, 3, 0.18f);
  add_memory_tag(v, "grief", std::nullopt, 0.5f);
  struct Case {
    const char *prefix;
    float weight;
  };
  const Case cases[] = {
      {"grief:", 0.26f + 0.08f}, {"harm:", 0.18f}, {"help:", 0.0f}, {"grief:kin-loss-and-more", 0.0f},
      {"", 1.0f},  // everything, capped
  };
  for (const Case &c : cases) EXPECT_FLOAT_EQ(memory_tag_weight(v.memory.tags, c.prefix), c.weight) << c.prefix;
  add_memory_tag(v, memory_key::kGriefHouseholdLoss, 4, 0.9f);
  EXPECT_EQ(memory_tag_weight(v.memory.tags, "grief:"), 1.0f);
  EXPECT_EQ(memory_tag_weight({}, "grief:"), 0.0f);
}

TEST(MemoryTags, FadeWithFearAndAreForgotten) {
  struct Case {
    const char *name;
    float weight, fear;
    int ticks;
    bool kept;
    float weight_after;
  };
  const Case cases[] = {
      // A weak tag lives through 23 ticks after its last reinforcement...
      {"weight 0.08, 23 ticks", 0.08f, 1.0f, 23, true, 0.08f - 23 * 0.001f},
      // ... and is gone after 24.
      {"weight 0.08, 24 ticks", 0.08f, 1.0f, 24, false, 0.0f},
      // Above 0.08 it stays until it has faded below.
      {"weight 0.2, fearless, 24 ticks", 0.2f, 0.0f, 24, true, 0.2f - 24 * 0.002f},
      {"weight 0.09, 5 ticks", 0.09f, 1.0f, 5, true, 0.09f - 5 * 0.001f},
  };
  for (const Case &c : cases) {
    Villager v;
    v.memory.trauma = c.fear;
    add_memory_tag(v, memory_key::kThreatExposure, std::nullopt, c.weight);
    for (int i = 0; i < c.ticks; ++i) fade_memory_tags(v);
    ASSERT_EQ(v.memory.tags.size(), c.kept ? 1u : 0u) << c.name;
    if (c.kept) {
      EXPECT_NEAR(v.memory.tags[0].weight, c.weight_after, 1e-5f) << c.name;
      EXPECT_EQ(v.memory.tags[0].age_ticks, static_cast<std::uint64_t>(c.ticks)) << c.name;
    }
  }
  // Weight 0.09 with fear 1: below 0.08 after 11 ticks, then forgotten once
  // 24 ticks old.
  Villager v;
  v.memory.trauma = 1.0f;
  add_memory_tag(v, memory_key::kThreatExposure, std::nullopt, 0.09f);
  for (int i = 0; i < 23; ++i) fade_memory_tags(v);
  EXPECT_EQ(v.memory.tags.size(), 1u);
  fade_memory_tags(v);
  EXPECT_THAT(v.memory.tags, IsEmpty());

  // The dead keep their memories as they are.
  Villager dead;
  dead.health.alive = false;
  add_memory_tag(dead, memory_key::kThreatExposure, std::nullopt, 0.01f);
  for (int i = 0; i < 40; ++i) fade_memory_tags(dead);
  ASSERT_EQ(dead.memory.tags.size(), 1u);
  EXPECT_EQ(dead.memory.tags[0].age_ticks, 0u);
}

TEST(Kin, ParentsChildrenSpouseAndPartner) {
  Villager v;
  v.id = 1;
  v.parent_ids = {2};
  v.child_ids = {3};
  v.spouse_id = 4;
  v.partner_id = 5;
  v.relationships.push_back(VillagerRelationship{6, 0, 0, 0, 0, 0, RelationKind::Sibling, BondStatus::Close});
  for (const std::uint64_t kin : {2u, 3u, 4u, 5u}) EXPECT_TRUE(is_kin_of(v, kin)) << kin;
  EXPECT_FALSE(is_kin_of(v, 6)) << "a sibling";
  EXPECT_FALSE(is_kin_of(v, 1)) << "oneself";
}

}  // namespace
}  // namespace vc::game
