/*
 * Checks how a villager is spawned by replaying the same generator beside it. One helper builds
 * villagers with fixed names and ids; two others step a second generator from the same start and
 * turn a raw draw into a fraction, so expected members can be computed draw by draw. The tests pin
 * the number and order of draws, the age thresholds, the effect of the born flag and the value
 * ranges over many seeds. Moving or adding a draw in the spawner shifts the members after it and
 * breaks the exact comparisons here.
 */
#include "game/villager_spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vc::game {
namespace {

Villager spawn(GameRng &rng, std::uint32_t age, bool born, std::uint64_t id = 7,
               WorkFocus focus = WorkFocus::Building) {
  return spawn_villager(rng, id, 3, 11, "Reed", VillagerSex::Female, age, focus, born);
}

// The n-th step (from 1) of a generator started at `state`.
std::uint64_t step(std::uint64_t state, int n) {
  // Works on its own generator, so asking for a step never disturbs the one handed to the spawner.
  // With n = 0 the loop is skipped and the result is 0, not the start state.
  GameRng rng{state};
  std::uint64_t x = 0;
  for (int i = 0; i < n; ++i) x = rng.next();
  return x;
}
// The shift keeps the top 24 bits, which a float holds exactly, and 16777216 is 2 to the 24th, so
// the result lies in [0, 1) without rounding. Matching members bit for bit depends on this.
float unit(std::uint64_t x) { return static_cast<float>(static_cast<std::uint32_t>(x >> 40)) / 16777216.0f; }

TEST(SpawnVillager, TakesSixtyStepsOrFiftyFourWhenBorn) {
  for (const std::uint64_t start : {1ull, 0x9e3779b97f4a7c15ull, 0xdeadbeefcafef00dull}) {
    for (const bool born : {false, true}) {
      GameRng rng{start};
      (void)spawn(rng, 30, born);
      // Compares the state left behind with the last value drawn, which works because a step
      // returns the state it has just reached.
      EXPECT_EQ(rng.state, step(start, born ? kSpawnDrawsBorn : kSpawnDraws)) << start << " born " << born;
    }
  }
}

// The draws land in the members in the fixed order; the born flag skips the
// fertility draw, so everything after it moves up one step.
TEST(SpawnVillager, DrawsFeedTheMembersInOrder) {
  const std::uint64_t start = 0x1234567887654321ull;
  for (const bool born : {false, true}) {
    GameRng rng{start};
    const Villager v = spawn(rng, 30, born, 5);
    // Only the fertility draw, step 20, is dropped this early. The first memory weight therefore
    // uses step 21 normally and step 20 when born, while members up to sickness keep their steps.
    const int shift = born ? 1 : 0;
    const char *names[] = {"Ari", "Mina", "Theo", "Yara", "Soren", "Lina", "Dane", "Cora",
                           "Kael", "Nora", "Iris", "Pax",  "Oren", "Tala", "Marek", "Elia"};
    // The id offsets the first draw before the remainder is taken. The sum may wrap at 64 bits
    // without changing the index, since 16 divides 2 to the 64th.
    EXPECT_EQ(v.identity.given_name, names[(5 + step(start, 1)) % 16]);
    EXPECT_EQ(v.personality.bravery, 0.28f + 0.55f * unit(step(start, 2)));
    EXPECT_EQ(v.personality.ambition, 0.15f + 0.58f * unit(step(start, 11)));
    EXPECT_EQ(v.needs.hunger, 0.28f + 0.12f * unit(step(start, 12)));
    EXPECT_EQ(v.health.sickness, 0.06f * unit(step(start, 19)));
    EXPECT_EQ(v.health.fertility, born ? 0.0f : 0.42f + 0.4f * unit(step(start, 20)));
    EXPECT_EQ(v.memory.tags.at(0).weight, 0.22f + 0.35f * unit(step(start, 21 - shift)));
    EXPECT_EQ(v.memory.suspicion, 0.08f + 0.22f * unit(step(start, 24 - shift)));
    EXPECT_EQ(v.skills.farming, 0.20f + 0.55f * unit(step(start, 25 - shift)));
    // Combat reads step 34 and farming step 25, so the checks at both ends catch a draw inserted
    // or removed between them.
    EXPECT_EQ(v.skills.combat, 0.12f + 0.44f * unit(step(start, 34 - shift)));
  }
}

TEST(SpawnVillager, SameStateSameVillagerAndNameRepeatsEverySixteenIds) {
  GameRng a{99}, b{99}, c{99};
  const Villager first = spawn(a, 30, false, 7);
  EXPECT_EQ(first, spawn(b, 30, false, 7));
  // Ids 7 and 23 leave the same remainder by 16, and the equal start states give the same first
  // draw, so both reach the same entry of the name list.
  EXPECT_EQ(spawn(c, 30, false, 7 + 16).identity.given_name, first.identity.given_name);
}

TEST(SpawnVillager, AgeDecidesStageJobAndFlags) {
  struct Case {
    std::uint32_t age;
    LifeStage stage;
    const char *job;
    WorkFocus focus;
    bool adult;
    bool can_lead;
  };
  // The ages sit on both sides of each threshold: 12 and 13, 17 and 18, 24 and 25. Below 18 the
  // requested Repair focus is replaced by Idle and the job is "growing".
  const Case cases[] = {
      {12, LifeStage::Child, "growing", WorkFocus::Idle, false, false},
      {13, LifeStage::Adolescent, "growing", WorkFocus::Idle, false, false},
      {17, LifeStage::Adolescent, "growing", WorkFocus::Idle, false, false},
      {18, LifeStage::Adult, "repair", WorkFocus::Repair, true, false},
      {24, LifeStage::Adult, "repair", WorkFocus::Repair, true, false},
      {25, LifeStage::Adult, "repair", WorkFocus::Repair, true, true},
  };
  for (const Case &c : cases) {
    GameRng rng{5};
    const Villager v = spawn(rng, c.age, false, 1, WorkFocus::Repair);
    EXPECT_EQ(v.identity.life_stage, c.stage) << c.age;
    EXPECT_EQ(v.role.primary_job, c.job) << c.age;
    EXPECT_EQ(v.role.work_focus, c.focus) << c.age;
    EXPECT_EQ(v.status_flags.can_hunt, c.adult) << c.age;
    EXPECT_EQ(v.status_flags.can_build, c.adult) << c.age;
    EXPECT_EQ(v.status_flags.is_adult, c.adult) << c.age;
    EXPECT_EQ(v.status_flags.can_lead, c.can_lead) << c.age;
  }
  GameRng rng{5};
  EXPECT_EQ(spawn(rng, 40, false, 1, WorkFocus::Channeling).role.primary_job, "channeling");
}

TEST(SpawnVillager, BornFlagGivesAQuietStart) {
  // The seeds are used directly as generator states. Age 30 is deliberate: it shows that born, not
  // youth, is what holds back fertility, establishment and the dispositions.
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    GameRng rng{seed};
    const Villager v = spawn(rng, 30, true);
    ASSERT_EQ(v.identity.life_stage, LifeStage::Adult);
    ASSERT_TRUE(v.status_flags.is_adult && v.status_flags.can_lead);
    ASSERT_FALSE(v.status_flags.is_established);
    ASSERT_EQ(v.health.fertility, 0.0f);
    ASSERT_EQ(v.traits.size(), 2u);
    ASSERT_EQ(v.marriage_state, MarriageState::Single);
    ASSERT_FALSE(v.status_flags.flagged_criminal || v.status_flags.flagged_cultist);
    ASSERT_EQ(v.crime_disposition, CrimeDisposition::Lawful);
    ASSERT_EQ(v.leadership_disposition, LeadershipDisposition::Dutiful);
    ASSERT_EQ(v.memory.tags.at(0).tag, "settlement_foundation_memory");
  }
}

TEST(SpawnVillager, ValuesStayInTheirRanges) {
  bool saw_three_traits = false, saw_cultist = false, saw_criminal = false;
  std::set<CrimeDisposition> crimes;
  for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
    // Multiplying by a large odd constant spreads the consecutive seeds over the 64-bit range and
    // keeps them distinct, before the seeding function turns them into a state.
    GameRng rng = GameRng::seeded(seed * 0x9e3779b97f4a7c15ull);
    const Villager v = spawn(rng, 30, false);
    ASSERT_GE(v.stress, 0.0f);
    ASSERT_LE(v.stress, 1.0f);
    for (const float p : {v.passions.farming, v.passions.hunting, v.passions.mining, v.passions.gathering,
                          v.passions.crafting, v.passions.magic, v.passions.building, v.passions.repairing,
                          v.passions.politics, v.passions.combat}) {
      // Assertions stop the test at the first bad seed instead of repeating the failure for
      // thousands of villagers.
      ASSERT_GE(p, 0.7f);
      ASSERT_LE(p, 1.65f);
    }
    ASSERT_GE(v.personality.bravery, 0.28f);
    ASSERT_LE(v.personality.bravery, 0.83f);
    ASSERT_GE(v.skills.magic, 0.04f);
    ASSERT_LE(v.skills.magic, 0.56f);
    ASSERT_TRUE(v.traits.size() == 2 || v.traits.size() == 3);
    std::set<VillagerTrait> distinct(v.traits.begin(), v.traits.end());
    // A set drops duplicates, so equal sizes prove that no trait was drawn twice.
    ASSERT_EQ(distinct.size(), v.traits.size());
    saw_three_traits |= v.traits.size() == 3;
    if (v.status_flags.flagged_cultist) {
      saw_cultist = true;
      // A cultist's first memory tag must be this one, so the flag and the memory have to be
      // decided together.
      ASSERT_EQ(v.memory.tags.at(0).tag, "drawn_to_secret_rites");
    }
    saw_criminal |= v.status_flags.flagged_criminal;
    crimes.insert(v.crime_disposition);
    ASSERT_EQ(v.marriage_state, MarriageState::Courting);
    ASSERT_EQ(v.health.pregnancy_state, PregnancyState::idle());
    ASSERT_EQ(v.status_flags.idle_reason, "boot");
    ASSERT_EQ(v.role.household_key, "household-11");
    ASSERT_EQ(v.identity.family_name, "Reed");
  }
  // These checks run after the loop because no single seed has to give a rare result. Without them
  // the conditional cultist check could pass without ever having run.
  EXPECT_TRUE(saw_three_traits);
  EXPECT_TRUE(saw_cultist);
  EXPECT_TRUE(saw_criminal);
  EXPECT_EQ(crimes.size(), 3u);
}

}  // namespace
}  // namespace vc::game
