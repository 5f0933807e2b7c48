// The death check, the daily events of a villager's turn, and the retiring
// of the longest dead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/bootstrap.h"
#include "game/deaths.h"
#include "game/journal.h"
#include "game/memory.h"
#include "game/projection.h"
#include "game/snapshot_json.h"
#include "game/test_support.h"
#include "game/tick.h"

namespace vc::game {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The id 3 that most tests pass and the village 7 set here reappear in the expected events. An age
// of 5 is no multiple of six, which keeps the cold event silent unless a case changes the age.
Villager adult(std::uint64_t id) {
  Villager v;
  v.id = id;
  v.identity.given_name = "Ada";
  v.identity.life_stage = LifeStage::Adult;
  v.role.village_id = 7;
  v.age_ticks = 5;
  return v;
}

using test::titles;

// The cases sit on both sides of each limit, and two of them meet several causes at once to pin
// the order of the checks. Every case starts with work, a target, a path and combat in place, so
// that a field which death fails to clear shows up.
TEST(DeathCheck, FatalWoundsSicknessAndStarvation) {
  struct Case {
    const char *name;
    float wounds, sickness, rest, hunger;
    const char *cause;  // null: lives
  };
  const Case cases[] = {
      {"wounds 0.997 kill without sickness", 0.997f, 0.0f, 0.0f, 0.0f, "wounds"},
      {"wounds 0.996 do not", 0.996f, 0.0f, 0.0f, 0.0f, nullptr},
      {"sickness 0.996 with rest 0.96 kills", 0.0f, 0.996f, 0.96f, 0.0f, "sickness"},
      {"sickness 0.996 with rest 0.95 does not", 0.0f, 0.996f, 0.95f, 0.0f, nullptr},
      {"wounds come before sickness", 0.997f, 1.0f, 1.0f, 1.0f, "wounds"},
      {"sickness comes before starvation", 0.0f, 1.0f, 1.0f, 1.0f, "sickness"},
      {"very sick at full hunger starves", 0.0f, 0.92f, 0.0f, 1.0f, "starvation"},
      {"very sick, not starving", 0.0f, 0.92f, 0.0f, 0.99f, nullptr},
  };
  for (const Case &c : cases) {
    Villager v = adult(3);
    v.health.injury = c.wounds;
    v.health.sickness = c.sickness;
    v.needs.rest = c.rest;
    v.needs.hunger = c.hunger;
    v.status_flags.in_combat = true;
    v.role.work_focus = WorkFocus::Guarding;
    v.role.activity_icon_key = "shield";
    v.role.assigned_target_kind = "threat";
    v.role.assigned_target_id = "threat-1";
    v.position.target_tile_x = 4;
    v.position.target_tile_y = 5;
    v.position.movement_state = MovementState::Walking;
    v.position.activity_level = 0.5f;
    // The entry for villager 4 is there to show that a death removes only the path of the villager
    // that died.
    PathCache paths{{3, VillagerPathState{}}, {4, VillagerPathState{}}};
    std::vector<VillagerDeath> deaths;
    std::vector<RuntimeEvent> events;
    const bool died = check_villager_death(v, paths, 40, deaths, events);
    EXPECT_EQ(died, c.cause != nullptr) << c.name;
    // A survivor must come through with no event and both path entries intact; the checks after
    // this block apply to the dead alone.
    if (c.cause == nullptr) {
      EXPECT_TRUE(v.alive()) << c.name;
      EXPECT_THAT(events, IsEmpty()) << c.name;
      EXPECT_EQ(paths.size(), 2u) << c.name;
      continue;
    }
    EXPECT_FALSE(v.alive()) << c.name;
    EXPECT_FALSE(v.status_flags.in_combat);
    EXPECT_EQ(v.role.work_focus, WorkFocus::Idle);
    EXPECT_EQ(v.role.primary_job, "deceased");
    EXPECT_EQ(v.role.activity_icon_key, std::nullopt);
    EXPECT_EQ(v.role.assigned_target_kind, std::nullopt);
    EXPECT_EQ(v.role.assigned_target_id, std::nullopt);
    EXPECT_EQ(v.position.target_tile_x, std::nullopt);
    EXPECT_EQ(v.position.target_tile_y, std::nullopt);
    EXPECT_EQ(v.position.movement_state, MovementState::Idle);
    EXPECT_EQ(v.position.activity_level, 0.0f);
    EXPECT_FALSE(paths.contains(3));
    EXPECT_TRUE(paths.contains(4));
    EXPECT_THAT(deaths, ElementsAre(VillagerDeath{3, 7}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (RuntimeEvent{40, "state", "Ada dies",
                                       "Ada was lost to " + std::string(c.cause) + " during a brutal season.", 3, 7}))
        << c.name;
    // A dead villager does not die twice.
    EXPECT_FALSE(check_villager_death(v, paths, 41, deaths, events));
    EXPECT_EQ(events.size(), 1u);
  }
}

// One field of the villager changes between the start of its turn and the
// end; the table gives the events that raises.
TEST(DailyEvents, EachCrossingAndChange) {
  // The two steps are plain function pointers, which the lambdas in the table convert to only
  // because they capture nothing. A case that needs a value from outside has to write it into the
  // lambda itself.
  struct Case {
    const char *name;
    void (*before)(Villager &);
    void (*after)(Villager &);
    DailyInputs in;
    std::vector<RuntimeEvent> events;
  };
  // Tick 9, villager 3 and village 7 are fixed here and must agree with the tick set in the loop
  // below and with the villager from adult(3).
  const auto event = [](const char *category, const char *title, const char *body) {
    return RuntimeEvent{9, category, title, body, 3, 7};
  };
  // Limits are tested at their exact values because the comparisons differ: relief from hunger and
  // from sickness needs a value strictly below 0.74 and 0.66, while being rested already counts at
  // 0.72. An empty event list means the change must stay silent. The temperament cases also rely
  // on a default villager being labelled "adaptive".
  const Case cases[] = {
      {"hunger 0.82 to 0.73 after a meal: found food", [](Villager &v) { v.needs.hunger = 0.82f; },
       [](Villager &v) { v.needs.hunger = 0.73f; }, {Meal::Preserved, 0.0f, false, 9},
       {event("resource", "Ada found food", "Ada managed to eat a preserved meal and recovered some strength.")}},
      {"hunger 0.82 to 0.74: nothing", [](Villager &v) { v.needs.hunger = 0.82f; },
       [](Villager &v) { v.needs.hunger = 0.74f; }, {Meal::Cooked, 0.0f, false, 9}, {}},
      {"hunger 0.82 to 0.7 without a meal: nothing", [](Villager &v) { v.needs.hunger = 0.82f; },
       [](Villager &v) { v.needs.hunger = 0.7f; }, {Meal::None, 0.0f, false, 9}, {}},
      {"hunger 0.81 to 0.82: going hungry", [](Villager &v) { v.needs.hunger = 0.81f; },
       [](Villager &v) { v.needs.hunger = 0.82f; }, {Meal::None, 0.0f, false, 9},
       {event("need", "Ada is going hungry", "Ada turned away from routine work to look for food.")}},
      {"hunger staying at 0.9: nothing", [](Villager &v) { v.needs.hunger = 0.9f; },
       [](Villager &v) { v.needs.hunger = 0.9f; }, {Meal::None, 0.0f, false, 9}, {}},
      {"sickness crossing 0.78: falls ill", [](Villager &v) { v.health.sickness = 0.7f; },
       [](Villager &v) { v.health.sickness = 0.78f; }, {},
       {event("need", "Ada falls ill", "Ada shows signs of disease as hunger and exposure take their toll.")}},
      {"sickness 0.78 to 0.66: nothing", [](Villager &v) { v.health.sickness = 0.78f; },
       [](Villager &v) { v.health.sickness = 0.66f; }, {}, {}},
      {"sickness 0.78 to 0.659: starts recovering", [](Villager &v) { v.health.sickness = 0.78f; },
       [](Villager &v) { v.health.sickness = 0.659f; }, {},
       {event("state", "Ada starts recovering", "Ada is pulling back from sickness after getting food, rest, and warmth.")}},
      {"wounds crossing 0.78: badly hurt", [](Villager &v) { v.health.injury = 0.5f; },
       [](Villager &v) { v.health.injury = 0.8f; }, {},
       {event("combat", "Ada is badly hurt", "Ada is carrying serious wounds and may not survive another clash.")}},
      {"cold on the sixth tick of life", [](Villager &v) { v.age_ticks = 12; },
       [](Villager &v) { v.needs.comfort = 0.34f; }, {Meal::None, 0.56f, false, 9},
       {event("need", "Ada is suffering from the cold", "Ada cannot find enough warmth and is struggling through the chill.")}},
      {"no cold between the sixth ticks", [](Villager &v) { v.age_ticks = 13; },
       [](Villager &v) { v.needs.comfort = 0.2f; }, {Meal::None, 0.9f, false, 9}, {}},
      {"temperament shifts", [](Villager &) {}, [](Villager &v) { v.personality.kindness = 0.8f; }, {},
       {event("state", "Ada's temperament shifts", "Ada drifted from adaptive to caregiver after recent hardship and recovery.")}},
      {"rest crossing 0.82: exhausted", [](Villager &v) { v.needs.rest = 0.8f; },
       [](Villager &v) { v.needs.rest = 0.82f; }, {},
       {event("need", "Ada is exhausted", "Ada is slowing down and needs to recover.")}},
      {"rest 0.82 to 0.72: fully rested", [](Villager &v) { v.needs.rest = 0.82f; },
       [](Villager &v) { v.needs.rest = 0.72f; }, {},
       {event("state", "Ada is fully rested", "Ada has recovered enough energy to rejoin regular work.")}},
      {"guarding to farming: changes focus", [](Villager &v) { v.role.work_focus = WorkFocus::Guarding; },
       [](Villager &v) { v.role.work_focus = WorkFocus::Farming; }, {},
       {event("state", "Ada changes focus", "Ada is now focused on farming.")}},
      {"farming to guarding: watch duty only", [](Villager &v) { v.role.work_focus = WorkFocus::Farming; },
       [](Villager &v) { v.role.work_focus = WorkFocus::Guarding; }, {},
       {event("state", "Ada shifts to watch duty", "Ada is reacting to fear, rumor, or danger around the village.")}},
      {"one site to another: build assignment",
       [](Villager &v) {
         // The kind is set before the snapshot and left alone afterwards, so only the id differs
         // and the event must come from the id comparison.
         v.role.assigned_target_kind = "construction-site";
         v.role.assigned_target_id = "site-a";
       },
       [](Villager &v) { v.role.assigned_target_id = "site-b"; }, {},
       {event("building", "Ada takes a build assignment", "Ada moved onto a construction site (site-b).")}},
      {"target id gone, kind kept: the kind's event",
       [](Villager &v) {
         // Here the id is dropped while the kind stays. That is not a cleared assignment: the hunt
         // is announced again, and its text ends without brackets.
         v.role.assigned_target_kind = "animal";
         v.role.assigned_target_id = "herd-1";
       },
       [](Villager &v) { v.role.assigned_target_id.reset(); }, {},
       {event("resource", "Ada joins a hunt", "Ada is tracking an animal group.")}},
      {"kind gone: clears assignment", [](Villager &v) { v.role.assigned_target_kind = "threat"; },
       [](Villager &v) { v.role.assigned_target_kind.reset(); }, {},
       {event("state", "Ada clears assignment", "Ada no longer has an active target.")}},
      {"a resource node while mining", [](Villager &v) { v.role.work_focus = WorkFocus::Mining; },
       [](Villager &v) {
         // The focus was already mining before the snapshot, so no change of focus is reported
         // beside the assignment; the focus only selects the verb in the title.
         v.role.assigned_target_kind = "resource-node";
         v.role.assigned_target_id = "ore-1";
       },
       {}, {event("resource", "Ada starts mining", "Ada is working a resource node (ore-1).")}},
      {"a resource node while channeling", [](Villager &v) { v.role.work_focus = WorkFocus::Channeling; },
       [](Villager &v) { v.role.assigned_target_kind = "resource-node"; }, {},
       {event("resource", "Ada seeks essence", "Ada is working a resource node.")}},
      {"a resource node while hauling", [](Villager &v) { v.role.work_focus = WorkFocus::Hauling; },
       [](Villager &v) { v.role.assigned_target_kind = "resource-node"; }, {},
       {event("resource", "Ada starts harvesting", "Ada is working a resource node.")}},
      {"a threat", [](Villager &) {},
       [](Villager &v) {
         v.role.assigned_target_kind = "threat";
         v.role.assigned_target_id = "t-2";
       },
       {}, {event("combat", "Ada takes a defense post", "Ada moved to intercept a perimeter threat (t-2).")}},
      {"a village site", [](Villager &) {}, [](Villager &v) { v.role.assigned_target_kind = "village-site"; }, {},
       {event("settlement", "Ada anchors a new claim", "Ada is working to establish a renewed settlement site.")}},
      {"another kind", [](Villager &) {}, [](Villager &v) { v.role.assigned_target_kind = "caregiver"; }, {},
       {event("state", "Ada takes a new assignment", "Ada shifted to caregiver.")}},
      {"standby", [](Villager &v) { v.role.work_focus = WorkFocus::Repair; }, [](Villager &) {},
       {Meal::None, 0.0f, true, 9},
       {event("state", "Ada enters standby", "Ada has no concrete repair target and is waiting for fresh work.")}},
      {"joins the fight", [](Villager &) {}, [](Villager &v) { v.status_flags.in_combat = true; }, {},
       // Being in combat also reads as an aggressive temperament.
       {event("state", "Ada's temperament shifts", "Ada drifted from adaptive to aggressive after recent hardship and recovery."),
        event("combat", "Ada joins the fight", "Ada moved to meet a threat near the perimeter.")}},
      {"leaves the skirmish", [](Villager &v) { v.status_flags.in_combat = true; },
       [](Villager &v) { v.status_flags.in_combat = false; }, {},
       {event("state", "Ada's temperament shifts", "Ada drifted from aggressive to adaptive after recent hardship and recovery."),
        event("combat", "Ada leaves the skirmish", "Ada pulled back from the perimeter fight.")}},
      {"expecting", [](Villager &) {}, [](Villager &v) { v.status_flags.expecting = true; }, {},
       {event("family", "Ada's household changed", "Their household is preparing for a coming child.")}},
      {"no longer expecting", [](Villager &v) { v.status_flags.expecting = true; },
       [](Villager &v) { v.status_flags.expecting = false; }, {},
       {event("family", "Ada's household changed", "Their household is settling after a birth or a hard season.")}},
  };
  for (const Case &c : cases) {
    Villager v = adult(3);
    // Rest 0.5 and comfort 0.5 are neutral starting values: the first is below the exhaustion
    // limit and the second above the cold limit. They are set before the case's own step so that a
    // case can override them.
    v.needs.rest = 0.5f;
    v.needs.comfort = 0.5f;
    c.before(v);
    // The snapshot has to fall between the two steps. Taken earlier, it would report the setup as
    // a change; taken later, it would see no change at all.
    const DailyStart start = remember_daily_start(v);
    c.after(v);
    DailyInputs in = c.in;
    // Cases that give their inputs as {} carry tick 0, so the tick is set here for all of them to
    // match the expected events.
    in.tick_count = 9;
    std::vector<RuntimeEvent> events;
    raise_daily_events(v, start, in, events);
    // The whole list is compared, so an unexpected extra event or a different order fails the case
    // just as a missing event does.
    EXPECT_EQ(events, c.events) << c.name;
  }
}

// Hunger first falls from 0.9 to 0.5 with a meal, which passes the relief limits, then rises from
// 0.5 to 0.85 and crosses into crisis. The memory keys are spelled out as text, so renaming either
// constant's value fails here.
TEST(DailyEvents, MemoriesOfFoundFoodAndHunger) {
  Villager v = adult(3);
  v.needs.hunger = 0.9f;
  DailyStart start = remember_daily_start(v);
  v.needs.hunger = 0.5f;
  std::vector<RuntimeEvent> events;
  raise_daily_events(v, start, DailyInputs{Meal::Cooked, 0.0f, false, 2}, events);
  EXPECT_FLOAT_EQ(memory_tag_weight(v.memory.tags, "help:meal-recovered"), 0.16f);
  // A fresh snapshot is needed for the second turn. Against the old one, which began at hunger
  // 0.9, the villager would already count as hungry and no crisis would be raised.
  start = remember_daily_start(v);
  v.needs.hunger = 0.85f;
  raise_daily_events(v, start, DailyInputs{Meal::None, 0.0f, false, 3}, events);
  EXPECT_FLOAT_EQ(memory_tag_weight(v.memory.tags, "hunger:crisis"), 0.24f);
  EXPECT_THAT(titles(events), ElementsAre("Ada found food", "Ada is going hungry"));
}

// The dead beyond the kept number leave the villager list, their journals
// and their households, longest dead first; the living, the highest id and
// the followed villager stay.
TEST(RetireDead, KeepsTheMostRecentDead) {
  GameWorld world;
  Household home;
  home.id = 1;
  // With 64 kept this makes 74 dead, and the stray journal below brings the ranking to 75 entries,
  // 11 of them past the limit.
  const std::uint64_t dead_count = kKeptDeadVillagers + 10;
  // Ids 1..dead_count died at tick 100 + id, except that id 2 died last.
  for (std::uint64_t id = 1; id <= dead_count; ++id) {
    Villager v = adult(id);
    v.health.alive = false;
    world.villagers.push_back(v);
    home.member_ids.push_back(id);
    // The event also fills the villager's life journal, whose last tick decides the rank. Giving
    // the low id 2 the latest tick shows that the time of death counts before the id.
    push_event(world, RuntimeEvent{id == 2 ? 10'000 : 100 + id, "state", "dies", "", id, 7});
  }
  Villager living = adult(500);
  living.age_ticks = 0;
  world.villagers.push_back(living);
  home.member_ids.push_back(500);
  world.households.push_back(home);
  push_event(world, RuntimeEvent{1, "state", "lives", "", 500, 7});
  // A journal of an id that never had a record is among the longest gone.
  push_event(world, RuntimeEvent{0, "state", "stray", "", 9'000, 7});
  // Villager 1 ranks behind all the other dead villagers, at tick 101, so only the exemption for
  // the followed villager can save it.
  world.active_player_villager_id = 1;  // as if succession had not run yet

  retire_dead_villagers(world);
  std::vector<std::uint64_t> kept;
  for (const Villager &v : world.villagers) kept.push_back(v.id);
  // The followed villager 1, id 2 (died last) and the newest dead stay.
  std::vector<std::uint64_t> expected{1, 2};
  // The ranking runs 2, then 74 down to 3, then 1, then the stray 9000. After id 2 there are 63
  // places left, which go to 74 down to 12, and 74 - 62 gives that 12. Ids 3 to 11 and the stray
  // journal are retired, while 1 stays in addition to the 64.
  for (std::uint64_t id = dead_count - (kKeptDeadVillagers - 2); id <= dead_count; ++id) expected.push_back(id);
  expected.push_back(500);
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(world.households[0].member_ids, expected);
  std::vector<std::uint64_t> journals;
  for (const auto &[id, entries] : world.villager_life_journals) journals.push_back(id);
  // The expected list is ascending, so this check also relies on the journals being walked in
  // order of id. The stray id 9000 must be missing from it.
  EXPECT_EQ(journals, expected);
  // Nothing more to do a second time.
  const GameWorld before = world;
  // With villager 1 kept on top, 65 dead remain, so the second call does get past its early
  // return. The one entry beyond the limit is the followed villager, nothing is retired, and the
  // world must compare equal.
  retire_dead_villagers(world);
  EXPECT_EQ(world, before);
}

// Of 65 dead, id 65 has the oldest tick and is the only one past the limit, yet the first two
// calls must leave it alone as the highest id. Once 66 arrives, that protection passes to the
// newcomer.
TEST(RetireDead, TheHighestIdStaysSoNoIdIsHandedOutTwice) {
  GameWorld world;
  for (std::uint64_t id = 1; id <= kKeptDeadVillagers + 1; ++id) {
    Villager v = adult(id);
    v.health.alive = false;
    world.villagers.push_back(v);
    // The highest id died first of all.
    push_event(world, RuntimeEvent{id == kKeptDeadVillagers + 1 ? 1 : 100 + id, "state", "dies", "", id, 7});
  }
  retire_dead_villagers(world);
  ASSERT_EQ(world.villagers.size(), kKeptDeadVillagers + 1);
  retire_dead_villagers(world);
  Villager another = adult(kKeptDeadVillagers + 2);
  another.health.alive = false;
  world.villagers.push_back(another);
  push_event(world, RuntimeEvent{5'000, "state", "dies", "", another.id, 7});
  // The order is now 66, then 64 down to 1, then 65. The first 64 places end at id 2, so both 1
  // and 65 go, and 66 dead become 64.
  retire_dead_villagers(world);
  // Id 1 died longest ago but one; the old highest id, no longer the
  // highest, goes with it.
  EXPECT_EQ(world.villagers.size(), kKeptDeadVillagers);
  EXPECT_EQ(world.villagers.front().id, 2u);
  EXPECT_EQ(world.villagers.back().id, kKeptDeadVillagers + 2);
}

// Titles of the events the last tick recorded.
std::vector<std::string> last_tick_titles(const GameWorld &world) {
  std::vector<std::string> out;
  for (const RuntimeEvent &e : world.recent_events) {
    if (e.tick == world.clock.tick_count) out.push_back(e.title);
  }
  return out;
}

// The followed villager of a small world, bare of food and shelter so its
// wounds cannot heal, falls in the villager step: its death, its kin's
// grief and the succession all land in the same tick, the succession first.
TEST(DeathsInTheTick, TheMcDiesAndTheFocusPassesOn) {
  GameWorld world;
  VillageRecord village;
  village.id = 1;
  village.name = "Brine";
  village.settlement_state = "active";
  world.villages.push_back(village);
  for (const std::uint64_t id : {1u, 2u, 3u}) {
    Villager v = adult(id);
    v.role.village_id = 1;
    // No Household record is added to the world; the three share only this id. Cy has no spouse
    // link to Ada, so the grief expected of Cy below cannot come from marriage.
    v.role.household_id = 1;
    v.identity.given_name = id == 1 ? "Ada" : id == 2 ? "Bo" : "Cy";
    world.villagers.push_back(v);
  }
  // The marriage is entered on both sides, as each villager carries its own spouse id and setting
  // one does not set the other.
  world.villagers[0].spouse_id = 2;
  world.villagers[1].spouse_id = 1;
  // Full wounds lie above the fatal limit of 0.997 and leave only 0.003 of room, so even slight
  // healing before the death check would let Ada live.
  world.villagers[0].health.injury = 1.0f;
  world.active_player_villager_id = 1;
  tick_world(world, 250);
  EXPECT_FALSE(world.villagers[0].alive());
  EXPECT_EQ(world.active_player_villager_id, 2u);
  const std::vector<std::string> titles = last_tick_titles(world);
  // This has to stop the test when it fails, because the next line reads the first title and an
  // empty list has none.
  ASSERT_GE(titles.size(), 3u);
  // Only the succession's place is fixed. The death and the grief are looked up anywhere in the
  // tick, so their order among other events may change freely.
  EXPECT_EQ(titles[0], "A new life is taken up");
  EXPECT_THAT(titles, Contains("Ada dies"));
  EXPECT_THAT(titles, Contains("Bo enters grief"));
  EXPECT_TRUE(world.villagers[1].status_flags.grieving);
  EXPECT_TRUE(world.villagers[2].status_flags.grieving) << "a household member";
}

// A world whose every villager has died keeps ticking: no rule traps on
// the empty villages, and the snapshot shows nobody followed, empty
// villages and the succession's last word.
TEST(DeathsInTheTick, AWorldWithoutTheLivingKeepsTicking) {
  GameWorld world = generate_world(5, std::nullopt);
  ASSERT_TRUE(world.active_player_villager_id);
  // Clearing the flag directly bypasses check_villager_death, so no death events are raised and
  // the dead keep their work and targets. The ticks therefore have to cope with dead villagers
  // that still look busy.
  for (Villager &v : world.villagers) v.health.alive = false;
  // The step argument cycles through 250, 500, 750 and 1000, so the empty world is run with
  // different values and not just one.
  for (int i = 0; i < 300; ++i) tick_world(world, 250 + static_cast<std::uint32_t>(i % 4) * 250);
  EXPECT_EQ(world.active_player_villager_id, std::nullopt);
  const auto text = world_snapshot_json(build_world_snapshot(world));
  ASSERT_TRUE(text.ok());
  // The snapshot is searched as raw text, so these checks depend on the exact key spelling and on
  // JSON written without spaces after the colon.
  EXPECT_NE(text->find(R"("activePlayerVillagerId":null)"), std::string::npos);
  EXPECT_EQ(text->find(R"("alive":true)"), std::string::npos);
  for (const VillageRecord &v : world.villages) {
    EXPECT_EQ(v.population, 0u) << v.name;
    EXPECT_EQ(v.settlement_state, "claimable-ruin") << v.name;
  }
  // The message must appear once, at tick 1, although the world has run 300 ticks without an heir.
  // A succession that repeated it every tick would fail the count, and so would a list of recent
  // events that had already dropped it.
  std::vector<RuntimeEvent> no_heir;
  for (const RuntimeEvent &e : world.recent_events) {
    if (e.title == "No heir can lead right now") no_heir.push_back(e);
  }
  ASSERT_EQ(no_heir.size(), 1u);
  EXPECT_EQ(no_heir[0].tick, 1u);
}

}  // namespace
}  // namespace vc::game
