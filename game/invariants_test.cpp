// The membership check: a generated world passes, and each way a villager
// can fall out of step with the household and village lists is named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/bootstrap.h"
#include "game/invariants.h"
#include "game/tick.h"

namespace vc::game {
namespace {

using ::testing::IsEmpty;

// Two villages, one household each, one villager in each household.
GameWorld two_homes() {
  // Ids are derived from the village's: village 1 has household 10 and villager 100, village 2 has
  // 20 and 200. The distinct numbers show in a fault line which record it means.
  GameWorld w;
  for (std::uint64_t id : {1u, 2u}) {
    VillageRecord village;
    village.id = id;
    village.household_ids = {id * 10};
    w.villages.push_back(village);
    Household h;
    h.id = id * 10;
    h.village_id = id;
    h.member_ids = {id * 100};
    w.households.push_back(h);
    Villager v;
    v.id = id * 100;
    v.role.village_id = id;
    v.role.household_id = id * 10;
    w.villagers.push_back(v);
  }
  return w;
}

TEST(MembershipFaults, NamesEachBrokenList) {
  // One way to break a consistent world, with the complete list of lines the check must then
  // return.
  struct Case {
    const char *name;
    std::function<void(GameWorld &)> edit;
    std::vector<std::string> faults;
  };
  // Each edit touches one link where it can, so that a single rule answers. Naming household 20
  // gives one line, because the village is still checked against household 10, which lists the
  // villager. Moving to village 2 gives two, since household 10 sits in village 1 and village 2
  // lists only 20.
  const Case cases[] = {
      {"consistent", [](GameWorld &) {}, {}},
      {"dead villager left on a list", [](GameWorld &w) {
         // The dead villager ends up on two lists, which would be a fault if it were alive.
         w.villagers[0].health.alive = false;
         w.households[1].member_ids.push_back(100);
       }, {}},
      {"in no household", [](GameWorld &w) { w.households[0].member_ids.clear(); },
       {"villager 100 is in no household"}},
      {"in two households", [](GameWorld &w) { w.households[1].member_ids.push_back(100); },
       {"villager 100 is in 2 households"}},
      {"listed twice", [](GameWorld &w) { w.households[0].member_ids.push_back(100); },
       {"villager 100 is listed 2 times of household 10"}},
      {"names another household", [](GameWorld &w) { w.villagers[0].role.household_id = 20; },
       {"villager 100 is a member of household 10 but names household 20"}},
      {"moved village without its household", [](GameWorld &w) { w.villagers[0].role.village_id = 2; },
       {"villager 100 lives in village 2 but is a member of household 10 in village 1",
        "villager 100 is a member of household 10, which village 2 does not list"}},
      {"village gone", [](GameWorld &w) { w.villages.erase(w.villages.begin()); },
       {"villager 100 names missing village 1"}},
      {"household dropped from its village", [](GameWorld &w) { w.villages[0].household_ids.clear(); },
       {"villager 100 is a member of household 10, which village 1 does not list"}},
  };
  for (const Case &c : cases) {
    // A fresh world for each case keeps one edit from leaking into the next.
    GameWorld w = two_homes();
    c.edit(w);
    // Compares whole vectors, so extra lines or another order fail too.
    EXPECT_EQ(membership_faults(w), c.faults) << c.name;
  }
}

TEST(MembershipFaults, GeneratedWorldsAndTheirTicksPass) {
  for (const std::uint64_t seed : {0ull, 7ull, 42ull}) {
    GameWorld world = generate_world(seed, std::nullopt);
    // Checked before ticking as well, to tell a fault of generation from one caused by the ticks.
    EXPECT_THAT(membership_faults(world), IsEmpty()) << "seed " << seed;
    // The step argument cycles through 250, 500, 750 and 1000, so the lists are exercised under
    // uneven steps.
    for (int i = 0; i < 600; ++i) tick_world(world, 250 + static_cast<std::uint32_t>(i % 4) * 250);
    EXPECT_THAT(membership_faults(world), IsEmpty()) << "seed " << seed << " after 600 ticks";
  }
}

}  // namespace
}  // namespace vc::game
