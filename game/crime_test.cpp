// Grief for the dead of a tick, its easing, and crime with its detection
// and punishment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/crime.h"
#include "game/memory.h"
#include "game/test_support.h"

namespace vc::game {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A living adult whose purpose and belonging sit at 0.5, so a test can see them fall without
// hitting a bound. Safety 1 keeps the safety term out of the crime propensity.
Villager villager(std::uint64_t id, std::uint64_t village, std::uint64_t household) {
  Villager v;
  v.id = id;
  v.identity.given_name = "V" + std::to_string(id);
  v.identity.life_stage = LifeStage::Adult;
  v.role.village_id = village;
  v.role.household_id = household;
  v.needs.purpose = 0.5f;
  v.needs.belonging = 0.5f;
  v.needs.safety = 1.0f;
  return v;
}

VillageRecord named_village(std::uint64_t id) {
  VillageRecord v;
  v.id = id;
  v.name = "Village " + std::to_string(id);
  return v;
}

// Full security adds nothing to the crime propensity, and loyalty 1 is well above the 0.44 at
// which a builder turns to sabotage. Tests lower these where they need a cause.
Household household(std::uint64_t id, std::uint64_t village_id) {
  Household h;
  h.id = id;
  h.village_id = village_id;
  h.security = 1.0f;
  h.loyalty_to_leader = 1.0f;
  return h;
}

using test::titles;

// Villager 1 is the griever; the dead are listed with the tie each has to
// it.
TEST(Grief, WeightByTieToTheDead) {
  // Inside this test the plain name Household means this enumerator and hides the type of that
  // name.
  enum Tie { Parent, Household, Village, Elsewhere };
  struct Case {
    const char *name;
    std::vector<Tie> dead;
    // The summed weight expected for the listed dead; the strain checks below are all derived from
    // it.
    float G;
    bool withdrawn;
    const char *event_body;  // null: no event
  };
  // The cases sit around the limits: 0.17 stays below the 0.18 for withdrawal, while four village
  // losses reach exactly the 0.2 for an event and, with no kin among them, get the text without
  // names.
  const Case cases[] = {
      {"a parent", {Parent}, 0.26f, true, "V1 is grieving after losing V10 and is struggling to keep routine."},
      {"one household member", {Household}, 0.12f, false, nullptr},
      {"four of the village", {Village, Village, Village, Village}, 0.2f, true,
       "V1 is grieving after losing someone close and is struggling to keep routine."},
      {"three of the village", {Village, Village, Village}, 0.15f, false, nullptr},
      {"household and village", {Household, Village}, 0.17f, false, nullptr},
      {"someone elsewhere", {Elsewhere}, 0.0f, false, nullptr},
  };
  for (const Case &c : cases) {
    GameWorld world;
    world.clock.tick_count = 12;
    Villager griever = villager(1, 5, 1);
    // Starts above zero yet low enough that the heaviest case, 0.3 + 0.42 x 0.26 = 0.4092, is not
    // clamped.
    griever.stress = 0.3f;
    std::vector<VillagerDeath> deaths;
    std::uint64_t id = 10;
    for (const Tie tie : c.dead) {
      // A parent lives in household 2, so its 0.26 comes from kinship alone. Only the Household
      // tie shares household 1, and only Elsewhere is outside village 5.
      Villager d = villager(id, tie == Elsewhere ? 6 : 5, tie == Household ? 1 : 2);
      d.health.alive = false;
      if (tie == Parent) griever.parent_ids.push_back(id);
      world.villagers.push_back(d);
      deaths.push_back({id, d.role.village_id});
      ++id;
    }
    // Added last because the loop above fills in its parents, but placed at the front so that it
    // is found at index 0.
    world.villagers.insert(world.villagers.begin(), griever);
    std::vector<RuntimeEvent> events;
    spread_grief(world, deaths, events);
    const Villager &v = world.villagers[0];
    EXPECT_EQ(v.status_flags.grieving, c.G > 0.0f) << c.name;
    EXPECT_FLOAT_EQ(v.stress, 0.3f + 0.42f * c.G) << c.name;
    EXPECT_FLOAT_EQ(v.needs.purpose, 0.5f - 0.24f * c.G) << c.name;
    EXPECT_FLOAT_EQ(v.needs.belonging, 0.5f - 0.18f * c.G) << c.name;
    EXPECT_FLOAT_EQ(v.memory.trauma, 0.3f * c.G) << c.name;
    EXPECT_EQ(v.mental_state, c.withdrawn ? MentalState::Withdrawn : MentalState::Stable) << c.name;
    if (c.event_body == nullptr) {
      EXPECT_THAT(events, IsEmpty()) << c.name;
    } else {
      // The event carries the griever and the griever's village, not those of the dead.
      EXPECT_THAT(events, ElementsAre(RuntimeEvent{12, "family", "V1 enters grief", c.event_body, 1, 5})) << c.name;
    }
  }
}

// Follows two kin through duplicate and unknown reports, and a neighbour who shares only the
// village with them.
TEST(Grief, MemoriesKinNamesAndDeathsListedTwice) {
  GameWorld world;
  Villager child = villager(1, 5, 1);
  child.parent_ids = {10, 11};
  world.villagers.push_back(child);
  // The records are stored as 11, then 10, so the order "Bran, Cora" in the event shows that names
  // follow the ids and not the villager list.
  for (const std::uint64_t id : {11u, 10u}) {
    Villager d = villager(id, 5, 1);
    d.identity.given_name = id == 10 ? "Bran" : "Cora";
    d.health.alive = false;
    world.villagers.push_back(d);
  }
  // A village member who is no kin; the same death listed twice counts once;
  // an id without a record is left out.
  world.villagers.push_back(villager(2, 5, 3));
  // Leaves two dead to mourn: the repeated 10 falls onto its first entry, and 99 finds no
  // villager.
  const std::vector<VillagerDeath> deaths{{10, 5}, {11, 5}, {10, 5}, {99, 5}};
  std::vector<RuntimeEvent> events;
  spread_grief(world, deaths, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].body, "V1 is grieving after losing Bran, Cora and is struggling to keep routine.");
  // Two memories of 0.26 add up. Both parents also share the child's household, and the exact 0.52
  // shows that the closer tie is the one recorded.
  EXPECT_FLOAT_EQ(memory_tag_weight(world.villagers[0].memory.tags, "grief:kin-loss"), 0.52f);
  const Villager &neighbour = world.villagers[3];
  // Two village losses give G = 0.1, while the memories below add up to 2 x 0.08 = 0.16, since a
  // village loss is remembered more heavily than it strains.
  EXPECT_FLOAT_EQ(neighbour.stress, 0.42f * 0.1f);
  EXPECT_FLOAT_EQ(memory_tag_weight(neighbour.memory.tags, "grief:village-loss"), 0.16f);
  // Index 1 is Cora, who shares a household with the other dead villager and would grieve if she
  // were alive.
  EXPECT_FALSE(world.villagers[1].status_flags.grieving) << "the dead do not grieve";
}

TEST(Grief, EasesOnlyOnQuietTicks) {
  struct Case {
    const char *name;
    float grief_memory, stress;
    bool deaths_this_tick;
    bool still_grieving;
  };
  // The first case sits exactly on both limits, which still count as settled. The next two exceed
  // one limit each, so either alone keeps the grief.
  const Case cases[] = {
      {"settled", 0.14f, 0.52f, false, false},
      {"memories still heavy", 0.15f, 0.2f, false, true},
      {"still stressed", 0.1f, 0.53f, false, true},
      {"a death elsewhere keeps everyone's grief", 0.0f, 0.0f, true, true},
  };
  for (const Case &c : cases) {
    GameWorld world;
    // An odd tick, so the crime pass does not run and only the grief half is tested.
    world.clock.tick_count = 3;
    Villager v = villager(1, 5, 1);
    v.status_flags.grieving = true;
    v.stress = c.stress;
    if (c.grief_memory > 0.0f) add_memory_tag(v, memory_key::kGriefKinLoss, 4, c.grief_memory);
    world.villagers.push_back(v);
    // Present in all cases with no tie to villager 1; what differs is whether its death is
    // reported this tick. In the last case villager 1 takes on no new grief, yet the old grief is
    // not eased.
    Villager far = villager(9, 6, 9);
    far.health.alive = false;
    world.villagers.push_back(far);
    std::vector<VillagerDeath> deaths;
    if (c.deaths_this_tick) deaths.push_back({9, 6});
    EconomyTick economy;
    std::vector<RuntimeEvent> events;
    run_grief_and_crime(world, deaths, economy, events);
    EXPECT_EQ(world.villagers[0].status_flags.grieving, c.still_grieving) << c.name;
  }
}

// A village 5 with plenty of food and a leader 2; villager 1 is under
// pressure with P = 0.92 (0.44 of stress and safety, 0.1 of unrest, 0.22 of
// its household, 0.16 of its disposition).
struct CrimeWorld {
  GameWorld world;
  EconomyTick economy;

  CrimeWorld() {
    VillageRecord v = named_village(5);
    v.unrest = 1.0f;
    // The leader is villager 2, who lives in the village and is thus also a candidate for false
    // blame unless a test moves it.
    v.leader_villager_id = 2;
    world.villages.push_back(v);
    world.households.push_back(household(1, 5));
    world.households[0].grievance = 1.0f;
    world.households[0].security = 0.0f;
    // The leader gets a household of its own, without grievance, so it is under no pressure and
    // does not offend.
    world.households.push_back(household(2, 5));
    Villager offender = villager(1, 5, 1);
    offender.stress = 1.0f;
    offender.needs.safety = 0.0f;
    offender.crime_disposition = CrimeDisposition::Violent;
    world.villagers.push_back(offender);
    world.villagers.push_back(villager(2, 5, 2));
    // Far above the 2.4 at which scarcity turns a crime into theft, so other kinds can be reached.
    economy.survival[5].food_stock = 50.0f;
  }
  // Takes a position in the list, not an id: at(0) is villager 1.
  Villager &at(std::size_t i) { return world.villagers[i]; }
  // An even tick on which the offence draw of villager 1 is at most `below`,
  // or above it when `above`.
  std::uint64_t tick_where(bool drawn_at_most, float below) {
    // Has no upper bound and relies on a fitting draw turning up. It uses the default villager and
    // village ids, and the seed the world has at the time of the call.
    for (std::uint64_t t = 2;; t += 2) {
      if ((offence_draw(t, world.seed, 5, 1) <= below) == drawn_at_most) return t;
    }
  }
};

TEST(Crime, OffendsUnderPressureWithItsChance) {
  // Stress 0.8 but P = 0.854: never.
  CrimeWorld low;
  // The sum is 0.24 stress + 0.24 hunger + 0.14 safety + 0.1 unrest + 0.014 household + 0.04
  // disposition + 0.08 flag = 0.854. Stress and hunger both count as pressure, so the 0.86 limit
  // alone holds the villager back.
  low.at(0).stress = 0.8f;
  low.at(0).needs.hunger = 1.0f;
  low.world.households[0].grievance = 0.1f;
  low.world.households[0].security = 1.0f;
  low.at(0).crime_disposition = CrimeDisposition::Opportunistic;
  low.at(0).status_flags.flagged_criminal = true;
  for (std::uint64_t t = 2; t < 400; t += 2) {
    low.world.clock.tick_count = t;
    EXPECT_THAT(find_crime_incidents(low.world, low.economy), IsEmpty()) << t;
  }
  // P = 1: offends exactly when the draw is at most 0.16.
  CrimeWorld high;
  // The flag lifts P from 0.92 to 1, where the limit for the draw is 1 - 0.84 = 0.16.
  high.at(0).status_flags.flagged_criminal = true;
  std::size_t offences = 0;
  for (std::uint64_t t = 2; t < 400; t += 2) {
    high.world.clock.tick_count = t;
    const bool offends = !find_crime_incidents(high.world, high.economy).empty();
    EXPECT_EQ(offends, offence_draw(t, high.world.seed, 5, 1) <= 0.16f) << t;
    offences += offends ? 1 : 0;
  }
  // Of the 199 ticks tried some must bring an offence but fewer than 100, so a draw stuck at
  // either end would be noticed.
  EXPECT_GT(offences, 0u);
  EXPECT_LT(offences, 100u);
  // Without pressure (P = 0.89) it does not offend.
  high.at(0).stress = 0.75f;
  // Stress and grievance are each 0.01 short of the 0.76 that counts as pressure, and hunger is
  // low. P = 0.89 would allow draws up to 0.05, so a tick with a draw of at most 0.04 leaves the
  // missing pressure as the only obstacle.
  high.world.households[0].grievance = 0.75f;
  high.world.clock.tick_count = high.tick_where(true, 0.04f);
  EXPECT_THAT(find_crime_incidents(high.world, high.economy), IsEmpty());
  // Children and the dead never offend.
  high.at(0).stress = 1.0f;
  // With stress back at 1 the same tick would bring an offence, so the life stage alone prevents
  // it.
  high.at(0).identity.life_stage = LifeStage::Adolescent;
  EXPECT_THAT(find_crime_incidents(high.world, high.economy), IsEmpty());
}

// Each case changes one cause in the base world and expects a single incident. The limits are
// tested on the value itself, such as 0.8 hunger, 2.4 food and 0.44 loyalty.
TEST(Crime, KindOfTheIncident) {
  struct Case {
    const char *name;
    void (*setup)(CrimeWorld &);
    CrimeKind kind;
    std::optional<std::uint64_t> victim;
  };
  const Case cases[] = {
      {"hungry with a hated neighbour: theft, no victim",
       [](CrimeWorld &w) {
         w.at(0).needs.hunger = 0.8f;
         // The last figure is the grievance. At 0.9 it would be enough for an assault, which shows
         // that hunger comes first.
         w.at(0).relationships.push_back({2, 0, 0, 0, 0, 0.9f});
       },
       CrimeKind::Theft, std::nullopt},
      {"a village with 2.4 food: theft",
       [](CrimeWorld &w) {
         // The stock of 50 is wiped first; then 1 raw + 1 cooked + 0.4 preserved make exactly 2.4,
         // which shows that all three stores are counted.
         w.economy.survival[5] = {};
         w.economy.survival[5].food_stock = 1.0f;
         w.economy.survival[5].cooked_food = 1.0f;
         w.economy.copies[5].food_system.preserved_food = 0.4f;
       },
       CrimeKind::Theft, std::nullopt},
      {"the most hated neighbour, the later on a tie, is assaulted",
       [](CrimeWorld &w) {
         w.world.villagers.push_back(villager(3, 5, 2));
         w.world.villagers.push_back(villager(4, 5, 2));
         Villager elsewhere = villager(6, 8, 2);
         w.world.villagers.push_back(elsewhere);
         // Villagers 3 and 4 tie at 0.9 and the later bond wins. The two strongest grudges do not
         // count: 6 lives in another village and 7 has no record.
         w.at(0).relationships = {{2, 0, 0, 0, 0, 0.8f}, {3, 0, 0, 0, 0, 0.9f}, {4, 0, 0, 0, 0, 0.9f},
                                  {6, 0, 0, 0, 0, 1.0f}, {7, 0, 0, 0, 0, 1.0f}};
       },
       CrimeKind::Assault, 4},
      {"a grievance of 0.67 is no reason to assault", [](CrimeWorld &w) {
         w.at(0).relationships.push_back({2, 0, 0, 0, 0, 0.67f});
       },
       CrimeKind::Refusal, std::nullopt},
      {"a disloyal builder sabotages",
       [](CrimeWorld &w) {
         w.at(0).role.assigned_target_kind = "construction-site";
         w.world.households[0].loyalty_to_leader = 0.44f;
       },
       CrimeKind::Sabotage, std::nullopt},
      {"a loyal builder refuses",
       [](CrimeWorld &w) {
         w.at(0).role.assigned_target_kind = "construction-site";
         // Just above the 0.44 limit, so the same builder at the same kind of site only refuses.
         w.world.households[0].loyalty_to_leader = 0.45f;
       },
       CrimeKind::Refusal, std::nullopt},
  };
  for (const Case &c : cases) {
    CrimeWorld w;
    c.setup(w);
    // The setup leaves P at 0.92 or higher, so the limit is at least 0.92 - 0.84 = 0.08 and a draw
    // at or below it brings the offence.
    w.world.clock.tick_count = w.tick_where(true, 0.08f);
    const std::vector<CrimeIncident> incidents = find_crime_incidents(w.world, w.economy);
    // Exactly one incident: the neighbours have no stress, hunger or household grievance and stay
    // out of the list.
    EXPECT_THAT(incidents, ElementsAre(CrimeIncident{1, 5, c.kind, c.victim})) << c.name;
  }
}

// One incident resolved, the village's detection chance set to 1 (the
// offender is named) or 0 (a neighbour may be named instead).
TEST(Crime, ResolutionHarmsAndPunishes) {
  // The steps share one world, so each starts from the stores, memories and work left by the one
  // before.
  CrimeWorld w;
  // The leader lives elsewhere: the offender has no neighbour to blame.
  w.at(1).role.village_id = 6;
  w.world.clock.tick_count = 8;
  // Enough for one theft of 0.22 but not for two; the second theft below therefore has to turn to
  // the raw food.
  w.economy.survival[5].cooked_food = 0.3f;
  w.economy.copies[5].food_system.preserved_food = 0.1f;
  // These values give a detection chance of 0.34 + 0.2 + 0.2 = 0.74. Should the draw miss, the
  // village has nobody else to blame, so the offender is named on any tick.
  w.world.villages[0].unrest = 0.0f;
  w.world.villages[0].organization = 1.0f;
  w.world.villages[0].leadership_legitimacy = 1.0f;
  std::vector<RuntimeEvent> events;
  resolve_crime_incidents(w.world, w.economy, std::vector<CrimeIncident>{{1, 5, CrimeKind::Theft, std::nullopt}}, events);
  EXPECT_FLOAT_EQ(w.economy.survival[5].cooked_food, 0.08f);
  EXPECT_FLOAT_EQ(w.economy.survival[5].food_stock, 50.0f);
  // Only 0.1 was there and a theft takes 0.16, so the store stops at zero.
  EXPECT_EQ(w.economy.copies[5].food_system.preserved_food, 0.0f);
  const Villager &o = w.at(0);
  EXPECT_TRUE(o.status_flags.flagged_criminal);
  // Already at 1, so the 0.08 for the crime and the 0.1 for the punishment are lost to the clamp.
  EXPECT_EQ(o.stress, 1.0f);
  EXPECT_FLOAT_EQ(o.needs.purpose, 0.5f - 0.04f - 0.08f);
  EXPECT_FLOAT_EQ(memory_tag_weight(o.memory.tags, "harm:crime"), 0.18f);
  EXPECT_FLOAT_EQ(memory_tag_weight(o.memory.tags, "harm:punishment"), 0.18f);
  // The punishment is remembered against the leader, who can impose it while living in another
  // village.
  EXPECT_EQ(o.memory.tags.back().subject_villager_id, 2u);
  // Legitimacy and unrest start at their best values, and the gains of a right punishment are
  // clamped away.
  EXPECT_FLOAT_EQ(w.world.villages[0].leadership_legitimacy, 1.0f);
  EXPECT_EQ(w.world.villages[0].unrest, 0.0f);
  EXPECT_EQ(events, (std::vector<RuntimeEvent>{
                        {8, "crime", "V1 triggers theft", "V1 generated a theft incident that is now testing village order.", 1, 5},
                        {8, "crime", "Suspicion spreads", "Witnesses identify villager 1 as the likely culprit.", 1, 5},
                        {8, "crime", "Leader enforces punishment",
                         "A punishment was carried out and some order was restored for now.", 1, 5},
                    }));

  // Theft without cooked food takes raw food; an assault wounds the victim.
  events.clear();
  // Two incidents of the same offender in one call; the theft finds only 0.08 cooked food. The
  // victim lives in village 6, since resolving an assault does not check where the victim lives.
  resolve_crime_incidents(w.world, w.economy,
                          std::vector<CrimeIncident>{{1, 5, CrimeKind::Theft, std::nullopt}, {1, 5, CrimeKind::Assault, 2}},
                          events);
  EXPECT_FLOAT_EQ(w.economy.survival[5].food_stock, 50.0f - 0.24f);
  const Villager &victim = w.at(1);
  EXPECT_FLOAT_EQ(victim.health.injury, 0.08f);
  EXPECT_FLOAT_EQ(victim.memory.trauma, 0.06f);
  EXPECT_FLOAT_EQ(victim.stress, 0.08f);
  EXPECT_EQ(victim.memory.tags[0], (MemoryTag{1, "harm:assault", 0, 0.3f}));
  // The punishment that follows the assault does not end up last, because the offender already has
  // a memory of punishment by this leader from the first theft.
  EXPECT_EQ(w.at(0).memory.tags.back(), (MemoryTag{2, "harm:assault", 0, 0.12f}));

  // Sabotage and refusal change the offender's work; an offender without a
  // record is named by its id and an unknown village ends the incident.
  events.clear();
  // Both target fields are filled first, so that their being empty afterwards shows that the
  // sabotage cleared them.
  w.at(0).role.assigned_target_kind = "construction-site";
  w.at(0).role.assigned_target_id = "site";
  resolve_crime_incidents(w.world, w.economy,
                          std::vector<CrimeIncident>{{1, 5, CrimeKind::Sabotage, std::nullopt},
                                                     {42, 9, CrimeKind::Refusal, std::nullopt}},
                          events);
  EXPECT_EQ(w.at(0).role.work_focus, WorkFocus::Idle);
  EXPECT_EQ(w.at(0).role.primary_job, "dodging assigned work");
  EXPECT_EQ(w.at(0).role.assigned_target_kind, std::nullopt);
  EXPECT_EQ(w.at(0).role.assigned_target_id, std::nullopt);
  // The known offender produces three events. The incident in village 9 stops after its first,
  // because no such village exists to look for a culprit.
  EXPECT_THAT(titles(events), ElementsAre("V1 triggers sabotage", "Suspicion spreads", "Leader enforces punishment",
                                          "Villager 42 triggers refusal"));
  events.clear();
  resolve_crime_incidents(w.world, w.economy, std::vector<CrimeIncident>{{1, 5, CrimeKind::Refusal, std::nullopt}},
                          events);
  // The refusal replaces the idle focus and the job text that the sabotage left behind.
  EXPECT_EQ(w.at(0).role.work_focus, WorkFocus::Politics);
  EXPECT_EQ(w.at(0).role.primary_job, "refusing direct orders");
}

TEST(Crime, BlameFallsOnTheOffenderOrAScapegoat) {
  // The detection chance 0: the draw names a neighbour when there is one.
  const auto undetected = [](CrimeWorld &w) {
    VillageRecord &v = w.world.villages[0];
    // With unrest at 1 and the other two at 0, all three parts of the chance vanish. A draw of
    // exactly 0 would still count as detected, hence the search for a tick above it.
    v.unrest = 1.0f;
    v.organization = 0.0f;
    v.leadership_legitimacy = 0.0f;
    w.world.clock.tick_count = 2;
    while (!(detection_draw(w.world.clock.tick_count, w.world.seed, 5, 1) > 0.0f)) w.world.clock.tick_count += 2;
  };
  {
    // The only villager of its village is blamed after all.
    CrimeWorld w;
    // Moves the leader out of the village, which leaves no candidate and so returns the blame to
    // the offender.
    w.world.villagers[1].role.village_id = 6;
    undetected(w);
    std::vector<RuntimeEvent> events;
    resolve_crime_incidents(w.world, w.economy, std::vector<CrimeIncident>{{1, 5, CrimeKind::Refusal, std::nullopt}},
                            events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].body, "Witnesses identify villager 1 as the likely culprit.");
  }
  {
    // A false punishment: villager 3 is blamed; its household (4), its kin
    // (5, in another household) and itself lose loyalty and remember the
    // leader's failure; the offender's household and the far villager do
    // not.
    CrimeWorld w;
    // Villager 2 loses its record here but remains the village's leader by id. The punishment
    // needs only that id.
    w.world.villagers = {w.at(0), villager(3, 5, 3)};
    w.world.villagers.push_back(villager(4, 5, 3));
    Villager kin = villager(5, 5, 7);
    // The tie to villager 3 stands on the kin's own record, and its household 7 rules out the
    // household as the reason.
    kin.child_ids = {3};
    w.world.villagers.push_back(kin);
    // Shares household 3 but lives in village 9, so it shows that resentment stays inside the
    // village. Villager 7 then stands for the offender's household.
    w.world.villagers.push_back(villager(6, 9, 3));
    w.world.villagers.push_back(villager(7, 5, 1));
    for (Villager &v : w.world.villagers) v.personality.loyalty = 0.5f;
    undetected(w);
    // Candidates 3, 4, 5, 7; find a tick whose draw names villager 3.
    while (!(4.0f * scapegoat_draw(w.world.clock.tick_count, w.world.seed, 5, 1) < 1.0f &&
             detection_draw(w.world.clock.tick_count, w.world.seed, 5, 1) > 0.0f)) {
      // Both draws depend on the tick, so they are searched together. With 4 candidates a draw
      // below 0.25 gives index 0, which is villager 3.
      w.world.clock.tick_count += 2;
    }
    const float unrest = w.world.villages[0].unrest;
    std::vector<RuntimeEvent> events;
    resolve_crime_incidents(w.world, w.economy, std::vector<CrimeIncident>{{1, 5, CrimeKind::Refusal, std::nullopt}},
                            events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], (RuntimeEvent{w.world.clock.tick_count, "crime", "Suspicion spreads",
                                       "Rumors point at villager 3 even though the real culprit was 1.", 3, 5}));
    EXPECT_EQ(events[2], (RuntimeEvent{w.world.clock.tick_count, "crime", "False punishment backlash",
                                       "The leader punished the wrong villager and family resentment spreads quickly.",
                                       3, 5}));
    // Index 1 holds villager 3, as the list was rebuilt above.
    const Villager &blamed = w.at(1);
    EXPECT_FLOAT_EQ(blamed.stress, 0.14f);
    EXPECT_FLOAT_EQ(blamed.memory.trauma, 0.1f);
    EXPECT_FLOAT_EQ(memory_tag_weight(blamed.memory.tags, "harm:false-punishment"), 0.32f);
    for (std::size_t i = 0; i < w.world.villagers.size(); ++i) {
      const Villager &v = w.at(i);
      // The blamed villager, its housemate and its kin, each of whom lives in village 5.
      const bool family = v.id == 3 || v.id == 4 || v.id == 5;
      EXPECT_FLOAT_EQ(v.personality.loyalty, family ? 0.45f : 0.5f) << v.id;
      EXPECT_FLOAT_EQ(memory_tag_weight(v.memory.tags, "leader-failure:"), family ? 0.22f : 0.0f) << v.id;
    }
    // Unrest was already at 1 and legitimacy at 0, so both stay at their bounds and only the
    // political temperature shows the full step.
    EXPECT_EQ(w.world.villages[0].unrest, unrest);
    EXPECT_FLOAT_EQ(w.world.villages[0].political_temperature, 0.07f);
    EXPECT_EQ(w.world.villages[0].leadership_legitimacy, 0.0f);
  }
  {
    // Without a leader: the suspicion, no punishment.
    CrimeWorld w;
    w.world.villages[0].leader_villager_id.reset();
    std::vector<RuntimeEvent> events;
    resolve_crime_incidents(w.world, w.economy, std::vector<CrimeIncident>{{1, 5, CrimeKind::Refusal, std::nullopt}},
                            events);
    // Only the titles are compared, as they are the same whether the offender or the neighbour is
    // suspected.
    EXPECT_THAT(titles(events), ElementsAre("V1 triggers refusal", "Suspicion spreads"));
    EXPECT_EQ(memory_tag_weight(w.at(0).memory.tags, "harm:punishment"), 0.0f);
  }
}

TEST(Crime, RunsOnlyOnEvenTicksAfterTheFirst) {
  // Tick 0 is listed because it is even and must still bring no crime.
  for (const std::uint64_t tick : {0ull, 1ull, 3ull, 2ull}) {
    CrimeWorld w;
    // Brings P to 1, which matches the 0.16 used in the seed search below.
    w.at(0).status_flags.flagged_criminal = true;
    w.world.clock.tick_count = tick;
    // Make tick 2 one on which the villager offends, whatever the seed.
    while (offence_draw(2, w.world.seed, 5, 1) > 0.16f) ++w.world.seed;
    std::vector<RuntimeEvent> events;
    // With no deaths the grief half only eases and reports nothing, so any event here comes from a
    // crime.
    run_grief_and_crime(w.world, {}, w.economy, events);
    EXPECT_EQ(!events.empty(), tick == 2) << tick;
  }
}

}  // namespace
}  // namespace vc::game
