// The player's focus passing on when its villager dies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>
#include <vector>

#include "game/succession.h"

namespace vc::game {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Leaves needs, skills, bonds and family at their defaults, which gives a suitability of 0.32.
Villager person(std::uint64_t id, std::uint64_t village, std::uint64_t household,
                LifeStage stage = LifeStage::Adult) {
  Villager v;
  v.id = id;
  v.identity.given_name = "V" + std::to_string(id);
  v.identity.life_stage = stage;
  v.role.village_id = village;
  v.role.household_id = household;
  return v;
}

// A suitability high enough to matter: loyalty and politics at 1.
Villager suitable(Villager v) {
  // Adds 0.28 for loyalty and 0.24 for politics, lifting a default villager from 0.32 to 0.84.
  v.personality.loyalty = 1.0f;
  v.skills.politics = 1.0f;
  return v;
}

// Sets trust alone, so such a bond is worth 0.44 times the trust given.
VillagerRelationship bond(std::uint64_t to, float trust) {
  VillagerRelationship b;
  b.villager_id = to;
  b.trust = trust;
  return b;
}

// The dead MC is villager 1 of village 5 and household 1.
GameWorld with_dead_mc() {
  // Fixed seed and tick keep the tie keys the same from run to run.
  GameWorld world;
  world.seed = 77;
  world.clock.tick_count = 30;
  Villager mc = person(1, 5, 1);
  mc.health.alive = false;
  world.villagers.push_back(mc);
  world.active_player_villager_id = 1;
  return world;
}

// Rebuilds the seed that refresh_active_player gives to a tier, so a test can predict the tie
// keys. The formula and the constant passed in must change together with the tier table.
std::uint64_t tier_seed(const GameWorld &w, std::uint64_t dead, std::uint64_t constant) {
  return (std::rotl(w.clock.tick_count, 17) ^ w.seed) ^ (dead * 0x9e3779b97f4a7c15ull) ^ constant;
}

TEST(Succession, Formulas) {
  Villager v;
  // Two bonds lead to villager 3. The first is worth 0.14 once its values are all 0.5, the last
  // would give 0.44, so the expected sum shows that the first one counts.
  v.relationships = {bond(3, 0.5f), bond(4, 1.0f), bond(3, 1.0f)};
  v.relationships[0].respect = 0.5f;
  v.relationships[0].affection = 0.5f;
  v.relationships[0].grievance = 0.5f;
  v.relationships[0].rivalry = 0.5f;
  EXPECT_FLOAT_EQ(bond_affinity(v.relationships, 3), 0.44f * 0.5f + 0.26f * 0.5f + 0.12f * 0.5f - 0.36f * 0.5f - 0.18f * 0.5f);
  EXPECT_EQ(bond_affinity(v.relationships, 9), 0.0f);
  // Full grievance with no trust turns the sum to 0.13 + 0.06 - 0.36 - 0.09 = -0.26.
  v.relationships[0].grievance = 1.0f;
  v.relationships[0].trust = 0.0f;
  EXPECT_LT(bond_affinity(v.relationships, 3), 0.0f) << "not clamped";
  // With the other terms at zero, what remains is the credit for no stress, no hunger and no need
  // of rest.
  EXPECT_FLOAT_EQ(heir_score(Villager{}), 0.14f + 0.1f + 0.08f);
  Villager best = suitable(Villager{});
  best.skills.combat = 1.0f;
  best.needs.purpose = 1.0f;
  best.memory.hope = 1.0f;
  // The five raised values give 0.86, and the 0.32 of a default villager completes the sum of all
  // weights, still below the cap of 1.4.
  EXPECT_FLOAT_EQ(heir_score(best), 1.18f);
  // SplitMix64's output mix of (1 x 0xa24baed4963ee407) XOR 0.
  std::uint64_t z = 0xa24baed4963ee407ull;
  // For id 1 the product is the constant itself and seed 0 leaves it unchanged, so the mix can be
  // followed by hand from here.
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  EXPECT_EQ(succession_tie_key(1, 0), z ^ (z >> 31));
  // The elder passes, the adolescent fails by life stage and the third, an adult, fails because it
  // is marked dead below.
  std::vector<Villager> list{person(1, 1, 1, LifeStage::Elder), person(2, 1, 1, LifeStage::Adolescent), person(3, 1, 1)};
  list[2].health.alive = false;
  EXPECT_THAT(living_adult_ids(list), ElementsAre(1u));
}

TEST(Succession, ALivingMcIsNeverReplaced) {
  GameWorld world = with_dead_mc();
  world.villagers[0].health.alive = true;
  // A well-suited member of the same household would inherit at once if the followed villager were
  // dead, so this proves the early return.
  world.villagers.push_back(suitable(person(2, 5, 1)));
  refresh_active_player(world);
  EXPECT_EQ(world.active_player_villager_id, 1u);
  EXPECT_THAT(world.recent_events, IsEmpty());
}

// Each case adds villagers to the world of the dead MC; the table names the
// successor.
TEST(Succession, TiersFromTheClosestBondOutward) {
  // The setup is a plain function pointer, which works because the lambdas capture nothing.
  struct Case {
    const char *name;
    void (*setup)(GameWorld &);
    std::uint64_t successor;
  };
  const Case cases[] = {
      {"the spouse before a far more suitable child and neighbour",
       [](GameWorld &w) {
         w.villagers[0].spouse_id = 2;
         w.villagers[0].child_ids = {3};
         w.villagers.push_back(person(2, 5, 1));
         w.villagers.push_back(suitable(person(3, 5, 1)));
         // Villagers 3 and 4 both score higher on suitability, but they belong to later tiers or
         // are not partners, so the spouse stands alone in the first tier.
         w.villagers.push_back(suitable(person(4, 5, 9)));
       },
       2},
      {"an adolescent spouse is skipped for the child",
       [](GameWorld &w) {
         // The adolescent is dropped while the first tier is filled, which leaves that tier empty
         // and moves the search on to the children.
         w.villagers[0].spouse_id = 2;
         w.villagers[0].child_ids = {3};
         w.villagers.push_back(person(2, 5, 1, LifeStage::Adolescent));
         w.villagers.push_back(person(3, 5, 1));
       },
       3},
      {"spouse and partner: the warmer bond mix wins",
       [](GameWorld &w) {
         w.villagers[0].spouse_id = 2;
         w.villagers[0].partner_id = 3;
         // Counting trust alone, the mixes are 0.6 x 0.44 x 0.2 = 0.0528 for villager 2 and 0.0792
         // for villager 3.
         w.villagers[0].relationships = {bond(2, 0.2f), bond(3, 0.3f)};
         w.villagers.push_back(person(2, 5, 1));
         Villager p = person(3, 5, 1);
         w.villagers.push_back(p);
       },
       3},
      {"the bond toward the dead counts for 0.4",
       [](GameWorld &w) {
         w.villagers[0].spouse_id = 2;
         w.villagers[0].partner_id = 3;
         w.villagers[0].relationships = {bond(2, 0.2f), bond(3, 0.3f)};
         Villager s = person(2, 5, 1);
         // The returned bond adds 0.4 x 0.44 x 1.0 = 0.176, so villager 2 reaches 0.2288 and
         // passes the 0.0792 of villager 3.
         s.relationships = {bond(1, 1.0f)};
         w.villagers.push_back(s);
         w.villagers.push_back(person(3, 5, 1));
       },
       2},
      {"an adult child in another village before every household member",
       [](GameWorld &w) {
         // Villager 7 is listed first but is still a child, so villager 3 is the one eligible
         // candidate, although it lives in another village and household.
         w.villagers[0].child_ids = {7, 3};
         w.villagers.push_back(suitable(person(2, 5, 1)));
         w.villagers.push_back(person(3, 8, 4));
         w.villagers.push_back(person(7, 5, 1, LifeStage::Child));
       },
       3},
      {"household members by suitability when bonds are equal",
       [](GameWorld &w) {
         // Household scores are 0.35 x 0.32 + 0.2 = 0.312 for villagers 2 and 4 and 0.35 x 0.84 +
         // 0.2 = 0.494 for villager 3. Villager 5 is just as suitable but belongs to household 2,
         // a tier that is not reached.
         w.villagers.push_back(person(2, 5, 1));
         w.villagers.push_back(suitable(person(3, 5, 1)));
         w.villagers.push_back(person(4, 5, 1));
         w.villagers.push_back(suitable(person(5, 5, 2)));
       },
       3},
      {"an elder parent of the village at tier 4",
       [](GameWorld &w) {
         // The parent lives in another household, so the kin tier finds it, ahead of the more
         // suitable villager 3 who is merely a neighbour.
         w.villagers[0].parent_ids = {2};
         w.villagers.push_back(person(2, 5, 3, LifeStage::Elder));
         w.villagers.push_back(suitable(person(3, 5, 4)));
       },
       2},
      {"a sibling (a shared parent) is kin too",
       [](GameWorld &w) {
         // Parent 40 is not in the villager list; the shared id is enough to make villager 3 a
         // sibling.
         w.villagers[0].parent_ids = {40};
         w.villagers.push_back(suitable(person(2, 5, 3)));
         Villager sibling = person(3, 5, 4);
         sibling.parent_ids = {41, 40};
         w.villagers.push_back(sibling);
       },
       3},
      {"a parent in another village is not tier 4",
       [](GameWorld &w) {
         // Living in village 6 keeps the parent out of both the kin and the village tier, so the
         // neighbour in village 5 is chosen first.
         w.villagers[0].parent_ids = {2};
         w.villagers.push_back(person(2, 6, 3, LifeStage::Elder));
         w.villagers.push_back(suitable(person(3, 5, 4)));
       },
       3},
      {"the village's most suitable",
       [](GameWorld &w) {
         w.villagers.push_back(person(2, 5, 3));
         w.villagers.push_back(suitable(person(3, 5, 4)));
         // Applying the helper twice sets the same values again, so villager 4 ties with villager
         // 3 on suitability and loses by living in village 6.
         w.villagers.push_back(suitable(suitable(person(4, 6, 4))));
       },
       3},
      {"anyone anywhere, last",
       [](GameWorld &w) {
         // The only other villager of village 5 is a child, so the search reaches the last tier,
         // where 0.84 beats 0.32 whatever the village.
         w.villagers.push_back(person(2, 5, 3, LifeStage::Child));
         w.villagers.push_back(person(3, 6, 4));
         w.villagers.push_back(suitable(person(4, 7, 4)));
       },
       4},
  };
  for (const Case &c : cases) {
    // Every case starts from a fresh world, so the single event checked below belongs to this one
    // call.
    GameWorld world = with_dead_mc();
    c.setup(world);
    refresh_active_player(world);
    EXPECT_EQ(world.active_player_villager_id, c.successor) << c.name;
    ASSERT_EQ(world.recent_events.size(), 1u) << c.name;
    const RuntimeEvent &e = world.recent_events[0];
    EXPECT_EQ(e.title, "A new life is taken up") << c.name;
    EXPECT_EQ(e.body, "Focus has shifted to villager " + std::to_string(c.successor) + " by succession priority.");
    EXPECT_EQ(e.villager_id, c.successor);
    EXPECT_EQ(e.category, "succession");
    EXPECT_EQ(e.tick, 30u);
    ASSERT_TRUE(world.villager_life_journals.contains(c.successor)) << "pushed at once";
  }
}

// Spouse and partner without bonds score the same: the tie key decides,
// differently on different ticks.
TEST(Succession, EqualScoresGoToTheHigherTieKey) {
  // Collects the predicted winners over 40 ticks to show that the tie is not settled by list
  // order.
  std::set<std::uint64_t> chosen;
  for (std::uint64_t tick = 1; tick <= 40; ++tick) {
    GameWorld world = with_dead_mc();
    world.clock.tick_count = tick;
    world.villagers[0].spouse_id = 2;
    world.villagers[0].partner_id = 3;
    world.villagers.push_back(person(2, 5, 1));
    world.villagers.push_back(person(3, 5, 1));
    // The constant is that of the spouse and partner tier, the one this setup reaches.
    const std::uint64_t seed = tier_seed(world, 1, 0xa8d103f7112b44c3ull);
    const std::uint64_t expected = succession_tie_key(2, seed) > succession_tie_key(3, seed) ? 2 : 3;
    refresh_active_player(world);
    EXPECT_EQ(world.active_player_villager_id, expected) << tick;
    chosen.insert(expected);
  }
  // Both villagers must win at least once; a fixed preference would leave one entry in the set.
  EXPECT_EQ(chosen.size(), 2u);
}

TEST(Succession, NoHeirUntilSomeoneComesOfAge) {
  GameWorld world = with_dead_mc();
  world.villagers.push_back(person(2, 5, 1, LifeStage::Adolescent));
  refresh_active_player(world);
  EXPECT_EQ(world.active_player_villager_id, std::nullopt);
  ASSERT_EQ(world.recent_events.size(), 1u);
  // The event names no villager but keeps village 5, where the dead villager lived.
  EXPECT_EQ(world.recent_events[0], (RuntimeEvent{30, "succession", "No heir can lead right now",
                                                  "No living adult is available to inherit focus yet.", std::nullopt, 5}));
  // Nobody is an adult yet: nothing more happens.
  world.clock.tick_count = 31;
  // The first call cleared the focus, so this one has nothing to lose and adds no event.
  refresh_active_player(world);
  EXPECT_EQ(world.recent_events.size(), 1u);
  // The adolescent comes of age and takes the focus.
  world.villagers[1].identity.life_stage = LifeStage::Adult;
  world.clock.tick_count = 32;
  refresh_active_player(world);
  // The dead villager is no longer followed, so villager 2 is chosen here as the one living adult
  // and not as a household member.
  EXPECT_EQ(world.active_player_villager_id, 2u);
  ASSERT_EQ(world.recent_events.size(), 2u);
  EXPECT_EQ(world.recent_events[1].title, "A new life is taken up");
  EXPECT_EQ(world.recent_events[1].village_id, 5u);
}

TEST(Succession, AnMcIdWithoutAVillager) {
  // Treated as no MC: the most suitable adult takes the focus.
  GameWorld world = with_dead_mc();
  // The world still follows id 1, which now matches nobody.
  world.villagers.clear();
  world.villagers.push_back(person(2, 5, 1));
  // Villager 3 lives in another village and still wins with 0.84 against 0.32, since no village is
  // preferred in this branch.
  world.villagers.push_back(suitable(person(3, 6, 1)));
  world.villagers.push_back(person(4, 5, 1));
  refresh_active_player(world);
  EXPECT_EQ(world.active_player_villager_id, 3u);
  // Nobody at all: the "no heir" event has no village.
  GameWorld empty = with_dead_mc();
  empty.villagers.clear();
  refresh_active_player(empty);
  EXPECT_EQ(empty.active_player_villager_id, std::nullopt);
  ASSERT_EQ(empty.recent_events.size(), 1u);
  // The village is read from the followed villager's record, and here there is none to read.
  EXPECT_EQ(empty.recent_events[0].village_id, std::nullopt);
  EXPECT_EQ(empty.recent_events[0].title, "No heir can lead right now");
  // Nobody followed and nobody to follow: nothing happens.
  GameWorld none;
  refresh_active_player(none);
  EXPECT_THAT(none.recent_events, IsEmpty());
}

}  // namespace
}  // namespace vc::game
