// The social step: heads, leaders, household standing, village politics and
// their events, the scoring functions, and the first pass on a new world.
#include "game/social_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/bootstrap.h"
#include "game/tick.h"

namespace vc::game {
namespace {

using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Optional;

// The neutral starting village the tests vary: an active settlement with morale, food security and
// organization at 0.5. Population is not set here, so the diplomacy tests, which need inhabited
// villages, set it themselves.
VillageRecord social_village(std::uint64_t id) {
  VillageRecord v;
  v.id = id;
  v.name = "Reedholm";
  v.settlement_state = "active";
  v.morale = 0.5f;
  v.food_security = 0.5f;
  v.organization = 0.5f;
  return v;
}

// Builds one villager who may both head a household and lead. It fills only the villager's side of
// the membership; the household must also list the id in member_ids, or the two records disagree.
Villager adult(std::uint64_t id, std::uint64_t village_id, std::uint64_t household_id) {
  Villager v;
  v.id = id;
  v.identity.given_name = "V" + std::to_string(id);
  v.identity.life_stage = LifeStage::Adult;
  v.role.village_id = village_id;
  v.role.household_id = household_id;
  v.status_flags.can_lead = true;
  return v;
}

// The other side of the membership link. The ids are taken as given, so tests can list members who
// have no villager record. The weight of 0.3 equals what leader_candidate_score assumes without a
// household.
Household household(std::uint64_t id, std::uint64_t village_id, std::vector<std::uint64_t> members) {
  Household h;
  h.id = id;
  h.village_id = village_id;
  h.member_ids = std::move(members);
  h.political_weight = 0.3f;
  return h;
}

// Several cases set a second trait that would earn a later label, so the table checks the order of
// the rules as well as their limits. The dead villager with violence 0.9 must give "none", and the
// kind one with ambition 0.9 must give "caregiver".
TEST(SocialScores, LeadershipStyleTakesTheFirstRuleThatHolds) {
  struct Case {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*set)(Villager &);
    std::string_view label;
  };
  const Case cases[] = {
      {"dead", [](Villager &v) { v.health.alive = false; v.personality.violence = 0.9f; }, "none"},
      {"in combat", [](Villager &v) { v.status_flags.in_combat = true; v.personality.paranoia = 0.9f; }, "aggressive"},
      {"violent", [](Villager &v) { v.personality.violence = 0.78f; }, "aggressive"},
      {"suspicious", [](Villager &v) { v.memory.suspicion = 0.74f; v.personality.kindness = 0.9f; }, "watchful"},
      {"dutiful", [](Villager &v) { v.personality.diligence = 0.68f; v.personality.loyalty = 0.58f; }, "steadfast"},
      {"diligent but disloyal", [](Villager &v) { v.personality.diligence = 0.9f; v.personality.loyalty = 0.57f; },
       "adaptive"},
      {"kind", [](Villager &v) { v.personality.kindness = 0.72f; v.personality.ambition = 0.9f; }, "caregiver"},
      {"volatile", [](Villager &v) { v.personality.anxiety = 0.72f; }, "opportunist"},
      {"ambitious", [](Villager &v) { v.personality.ambition = 0.72f; }, "opportunist"},
      {"nothing stands out", [](Villager &v) { v.personality.ambition = 0.71f; }, "adaptive"},
  };
  for (const Case &c : cases) {
    // A fresh villager per case keeps the traits set by one row from reaching the next.
    Villager v = adult(1, 1, 1);
    c.set(v);
    EXPECT_EQ(leadership_style_label(v), c.label) << c.name;
  }
}

// Builds the expected scores from their separate terms, so a changed weight shows up as a wrong
// sum. The household defaults give 0.11 x 0.32 = 0.0352 for prestige and 0.06 x 0.3 = 0.018 for
// political weight.
TEST(SocialScores, LeaderCandidateAndLoyaltyScores) {
  Villager v = adult(1, 1, 1);
  v.leadership_disposition = LeadershipDisposition::Fanatical;
  // Without a household its terms are 0.0352 and 0.018.
  EXPECT_FLOAT_EQ(leader_candidate_score(v, nullptr, 0.5f, 0.25f, false), 0.0352f + 0.018f + 0.02f + 0.01f + 0.01f);
  // Taking the difference cancels the other terms and leaves the sitting leader's bonus alone,
  // 0.12.
  EXPECT_FLOAT_EQ(leader_candidate_score(v, nullptr, 0.5f, 0.25f, true) -
                      leader_candidate_score(v, nullptr, 0.5f, 0.25f, false),
                  0.12f);
  Household h = household(1, 1, {1});
  h.prestige = 1.0f;
  h.political_weight = 1.0f;
  // Prestige and weight at 1 show their full factors, 0.11 and 0.06. The 0.01 left over does not
  // depend on morale or organization, which are both 0 here.
  EXPECT_FLOAT_EQ(leader_candidate_score(v, &h, 0.0f, 0.0f, false), 0.11f + 0.06f + 0.01f);
  v.needs.hunger = 1.0f;
  v.health.injury = 1.0f;
  // Hunger and injury outweigh the small positive terms (0.0352 + 0.018 + 0.01 = 0.0632), and the
  // score stops at exactly 0 instead of going negative.
  EXPECT_EQ(leader_candidate_score(v, nullptr, 0.0f, 0.0f, false), 0.0f);

  Villager w = adult(2, 1, 1);
  w.personality.loyalty = 0.6f;
  EXPECT_FLOAT_EQ(leader_loyalty_score(w, nullptr), 0.27f);
  VillageRuntimeContext ctx;
  // A context that names no leader must score like no context at all: 0.45 x 0.6 = 0.27.
  EXPECT_FLOAT_EQ(leader_loyalty_score(w, &ctx), 0.27f);
  ctx.leader_villager_id = 2;
  // The villager's own id as leader short-circuits the formula, so the result is exactly 1
  // whatever its loyalty of 0.6 would give.
  EXPECT_EQ(leader_loyalty_score(w, &ctx), 1.0f);
  ctx.leader_villager_id = 7;
  ctx.leadership_legitimacy = 0.5f;
  // Regard is 0.2 x 0.6 = 0.12 and loyalty itself adds 0.108; legitimacy and unrest at 0.5 add
  // 0.06 and take off 0.04. The sum is 0.09 + 0.108 + 0.06 - 0.04 = 0.218.
  ctx.unrest = 0.5f;
  // No bond to the leader: regard is 0.2 x loyalty.
  EXPECT_NEAR(leader_loyalty_score(w, &ctx), 0.75f * 0.12f + 0.108f + 0.06f - 0.04f, 1e-6f);
  // The bond must carry the leader's id, 7, to count. It raises regard from 0.12 to 0.82, and so
  // the score from 0.218 to 0.743.
  w.relationships.push_back({7, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, RelationKind::LeaderSubject, BondStatus::Close});
  EXPECT_NEAR(leader_loyalty_score(w, &ctx), 0.75f * 0.82f + 0.108f + 0.06f - 0.04f, 1e-6f);
}

// Villagers 1 and 2 are identical, so the choice between them rests on member order alone. The
// child and the dead member have politics 1 and would win on score if eligibility were not checked
// first.
TEST(SocialHeads, TheMostSuitableEligibleMemberHeadsTheLaterOnATie) {
  GameWorld world;
  world.villages = {social_village(1)};
  Villager child = adult(3, 1, 1);
  child.identity.life_stage = LifeStage::Child;
  child.skills.politics = 1.0f;
  Villager dead = adult(4, 1, 1);
  dead.health.alive = false;
  dead.skills.politics = 1.0f;
  world.villagers = {adult(1, 1, 1), adult(2, 1, 1), child, dead, adult(5, 1, 2)};
  world.villagers[4].identity.life_stage = LifeStage::Adolescent;
  // Id 99 has no villager record and must be passed over. Household 2 has only an adolescent, so
  // nobody there can replace the head set on the next line.
  world.households = {household(1, 1, {1, 2, 3, 4, 99}), household(2, 1, {5})};
  world.households[1].head_villager_id = 5;
  std::vector<RuntimeEvent> events;
  refresh_social_organization(world, events);
  EXPECT_THAT(world.households[0].head_villager_id, Optional(2u));
  // No eligible member: the head stays.
  EXPECT_THAT(world.households[1].head_villager_id, Optional(5u));

  // Politics 0.5 is worth 0.24 x 0.5 = 0.12 in head_suitability. That breaks the tie and unseats
  // the head chosen by the first pass, so heads are picked anew on every pass.
  world.villagers[0].skills.politics = 0.5f;
  refresh_social_organization(world, events);
  EXPECT_THAT(world.households[0].head_villager_id, Optional(1u));
}

// Follows one village through losing, gaining and keeping a leader on the same world, so each pass
// starts from the leader the previous one left. The steps cannot be reordered.
TEST(SocialLeaders, OnlyAdultsWhoMayLeadAreChosenAndALostLeaderIsReported) {
  GameWorld world;
  world.clock.tick_count = 9;
  world.villages = {social_village(1)};
  world.villages[0].leader_villager_id = 1;
  Villager young = adult(1, 1, 1);
  young.status_flags.can_lead = false;  // created under 25
  world.villagers = {young};
  world.households = {household(1, 1, {1})};
  std::vector<RuntimeEvent> events;
  refresh_social_organization(world, events);
  EXPECT_EQ(world.villages[0].leader_villager_id, std::nullopt);
  ASSERT_FALSE(events.empty());
  // Index 0 relies on leadership events being appended before unrest events. The stamp 9 is the
  // world's tick count, and a lost leader leaves the event without a villager id.
  EXPECT_EQ(events[0], (RuntimeEvent{9, "succession", "Reedholm changes leadership",
                                     "Reedholm has lost its recognized leader and power is unsettled.", std::nullopt, 1}));

  // A candidate appears: the village names a leader.
  world.villagers.push_back(adult(2, 1, 1));
  // The new villager's record already points to household 1; this adds the matching entry on the
  // household's side.
  world.households[0].member_ids.push_back(2);
  events.clear();
  refresh_social_organization(world, events);
  EXPECT_THAT(world.villages[0].leader_villager_id, Optional(2u));
  EXPECT_EQ(events[0], (RuntimeEvent{9, "succession", "Reedholm names a leader",
                                     "Reedholm now looks to V2 for order, justice, and direction.", 2, 1}));
  // The same leader the next time: no event.
  events.clear();
  refresh_social_organization(world, events);
  // Only the category is checked, because the same pass may still report unrest.
  for (const RuntimeEvent &e : events) EXPECT_NE(e.category, "succession");

  // The sitting leader's bonus keeps it against an equal rival.
  world.villagers.push_back(adult(3, 1, 1));
  // Villager 3 equals villager 2 in the traits set here, and comes later. Unlike the choice of a
  // head, where the later member wins a tie, the 0.12 bonus decides for the sitting leader.
  refresh_social_organization(world, events);
  EXPECT_THAT(world.villages[0].leader_villager_id, Optional(2u));
}

// With an empty villager list the name lookup fails. The text falls back to "No one", yet the
// event still carries the id 77.
TEST(SocialLeaders, ALeaderWithoutARecordIsNamedNoOne) {
  VillageRecord v = social_village(4);
  v.leader_villager_id = 77;
  const auto event = leadership_change_event(v, std::nullopt, {}, 3);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->body, "Reedholm now looks to No one for order, justice, and direction.");
  EXPECT_THAT(event->villager_id, Optional(77u));
  EXPECT_EQ(leadership_change_event(v, 77, {}, 3), std::nullopt);
}

// Covers the two ways an average can have nothing to count: a village without households, and a
// household whose members are either dead or, like id 42, without a record.
TEST(SocialPolitics, EmptyVillagesAndHouseholdsTakeTheirNeutralFigures) {
  GameWorld world;
  world.villages = {social_village(1), social_village(2)};
  // Leader 5 has no villager record, so the pass must clear the office. Unrest starts at 0.1 so
  // that the jump to 1 crosses the 0.52 threshold and raises an event.
  world.villages[0].leader_villager_id = 5;
  world.villages[0].unrest = 0.1f;
  world.villages[1].leadership_legitimacy = 0.9f;
  Villager dead = adult(1, 2, 1);
  dead.health.alive = false;
  world.villagers = {dead};
  world.households = {household(1, 2, {1, 42})};
  // This reference is read again after the pass, so it depends on the pass not resizing the
  // household list.
  Household &h = world.households[0];
  h.food_security = 0.66f;
  h.loyalty_to_leader = h.grievance = h.prestige = h.security = 0.5f;
  std::vector<RuntimeEvent> events;
  refresh_social_organization(world, events);

  // Village 1 has no households at all.
  const VillageRecord &empty = world.villages[0];
  EXPECT_EQ(empty.unrest, 1.0f);
  EXPECT_EQ(empty.organization, 0.0f);
  EXPECT_EQ(empty.leadership_legitimacy, 0.0f);
  EXPECT_EQ(empty.leader_villager_id, std::nullopt);
  // Every member dead: the standing drops to 0, food security is kept.
  EXPECT_EQ(h.loyalty_to_leader, 0.0f);
  EXPECT_EQ(h.grievance, 0.0f);
  EXPECT_EQ(h.prestige, 0.0f);
  EXPECT_EQ(h.security, 0.0f);
  EXPECT_EQ(h.food_security, 0.66f);
  // Dividing a zero sum by a zero count would give NaN, which later passes would then carry on.
  // The loop also covers village 2, whose figures are not pinned to exact values.
  for (const VillageRecord &v : world.villages) {
    for (const float f : {v.unrest, v.organization, v.leadership_legitimacy}) EXPECT_FALSE(std::isnan(f));
  }
  // Unrest goes from 0.1 to 1 and passes both 0.52 and 0.75 at once; the event is the one for the
  // lower threshold.
  EXPECT_THAT(events, ::testing::Contains(Field(&RuntimeEvent::title, "Disputes shake Reedholm")));
}

// The helper lets the child lead, so its life stage is what keeps it from office. With no head and
// no leader, loyalty must come out as 1 and not as a missing bond.
TEST(SocialPolitics, AHeadlessHouseholdInALeaderlessVillageIsLoyal) {
  GameWorld world;
  world.villages = {social_village(1)};
  Villager child = adult(1, 1, 1);
  child.identity.life_stage = LifeStage::Child;
  world.villagers = {child};
  world.households = {household(1, 1, {1})};
  std::vector<RuntimeEvent> events;
  refresh_social_organization(world, events);
  EXPECT_EQ(world.households[0].head_villager_id, std::nullopt);
  EXPECT_EQ(world.villages[0].leader_villager_id, std::nullopt);
  EXPECT_EQ(world.households[0].loyalty_to_leader, 1.0f);
}

// Inputs are set to 0 or 1 so that each weight can be read straight from the result.
TEST(SocialPolitics, HouseholdStandingFromItsMembers) {
  GameWorld world;
  world.villages = {social_village(1)};
  VillageRecord &v = world.villages[0];
  v.food_security = 1.0f;
  v.morale = 1.0f;
  v.organization = 0.0f;
  Villager a = adult(1, 1, 1);
  // This leaves the village without a leader, while the adult can still head the household and
  // supply the head's term of prestige.
  a.status_flags.can_lead = false;
  a.needs.safety = 1.0f;
  a.needs.comfort = 1.0f;
  world.villagers = {a};
  world.households = {household(1, 1, {1})};
  // Replaces the helper's 0.3, which would otherwise add a political weight term to prestige.
  world.households[0].political_weight = 0.0f;
  std::vector<RuntimeEvent> events;
  refresh_social_organization(world, events);
  const Household &h = world.households[0];
  // food security 0.3 + 0.7; security 0.34 + 0.2 + 0.22 + 0.12 + 0.12.
  EXPECT_FLOAT_EQ(h.food_security, 1.0f);
  EXPECT_FLOAT_EQ(h.security, 1.0f);
  // Prestige: the head's term and 0.12 x food security; weight, purpose,
  // belonging and organization are 0.
  EXPECT_FLOAT_EQ(h.prestige, 0.22f * head_suitability(world.villagers[0]) + 0.12f);
  EXPECT_EQ(h.grievance, 0.0f);
}

// The rows sit on both sides of each limit: reaching 0.52 counts as a crossing, while falling to
// exactly 0.38 does not count as below it. A fall to 0.2 is silent from 0.51, since unrest had not
// reached 0.52.
TEST(SocialEvents, UnrestEventsFireOnCrossingsOnly) {
  struct Case {
    float before;
    float now;
    const char *title;  // null: no event
  };
  const Case cases[] = {
      {0.4f, 0.8f, "Disputes shake Reedholm"},
      {0.51f, 0.52f, "Disputes shake Reedholm"},
      {0.6f, 0.8f, "Reedholm nears open unrest"},
      {0.6f, 0.37f, "Reedholm steadies again"},
      {0.51f, 0.2f, nullptr},
      {0.6f, 0.7f, nullptr},
      {0.8f, 0.9f, nullptr},
      {0.52f, 0.38f, nullptr},
  };
  for (const Case &c : cases) {
    VillageRecord v = social_village(3);
    v.unrest = c.now;
    const auto event = unrest_change_event(v, c.before, 12);
    // Rows without a title must leave the loop body here, since the ASSERT below would end the
    // whole test on an empty event.
    if (c.title == nullptr) {
      EXPECT_EQ(event, std::nullopt) << c.before << " -> " << c.now;
      continue;
    }
    ASSERT_TRUE(event.has_value()) << c.before << " -> " << c.now;
    EXPECT_EQ(event->title, c.title);
    EXPECT_EQ(event->category, "state");
    EXPECT_EQ(event->tick, 12u);
    EXPECT_THAT(event->village_id, Optional(3u));
  }
}

// Generation already includes a social pass, so heads and figures must be present. The leaders it
// names for the first time must not be reported as news.
TEST(SocialWorld, ANewWorldStartsWithHeadsLeadersAndFiguresAndNoSuchNews) {
  const GameWorld world = generate_world(42, std::nullopt);
  std::size_t led = 0;
  for (const VillageRecord &v : world.villages) {
    if (v.leader_villager_id) ++led;
    EXPECT_GT(v.organization, 0.0f) << v.name;
  }
  // A village may lack a suitable candidate, so only one led village is required, whereas each
  // household must have a head.
  EXPECT_GT(led, 0u);
  for (const Household &h : world.households) EXPECT_TRUE(h.head_villager_id.has_value()) << h.id;
  for (const RuntimeEvent &e : world.recent_events) {
    EXPECT_NE(e.category, "succession") << e.title;
    EXPECT_THAT(e.title, ::testing::Not(HasSubstr("Disputes")));
  }
}


// ---- Diplomatic relations --------------------------------------------------

VillagePlan harbor_plan(std::uint64_t village_id, const char *kind = "dock") {
  VillagePlan plan;
  // The site id is the only place where the plan holds its village's number, so plan and village
  // are matched through this text.
  plan.site.id = "village-site-" + std::to_string(village_id);
  PlanStructure s;
  s.kind = kind;
  plan.structures = {s};
  return plan;
}

GameWorld two_harbor_villages(std::uint64_t tick) {
  GameWorld world;
  world.clock.tick_count = tick;
  world.villages = {social_village(1), social_village(2)};
  world.villages[1].name = "Saltmere";
  for (VillageRecord &v : world.villages) v.population = 5;
  // Both "fish-pier" and "dock" have to count as harbors. Village 1's plan is placed last so that
  // a later pop_back removes that one.
  world.village_plans = {harbor_plan(2, "fish-pier"), harbor_plan(1)};
  return world;
}

TEST(DiplomaticRelations, ActiveVillagesGainBothRelationsUpdatedTheSameTick) {
  GameWorld world = two_harbor_villages(1);
  VillageRecord empty = social_village(3);  // no one lives there
  world.villages.push_back(empty);
  std::vector<RuntimeEvent> events;
  refresh_diplomatic_relations(world, events);
  // Two inhabited villages give 2 x 1 = 2 ordered pairs. Village 3 is "active" by its state but
  // has no people, so it gets no relation.
  ASSERT_EQ(world.diplomatic_relations.size(), 2u);
  EXPECT_EQ(world.diplomatic_relations[0].source_village_id, 1u);
  EXPECT_EQ(world.diplomatic_relations[0].target_village_id, 2u);
  EXPECT_EQ(world.diplomatic_relations[1].source_village_id, 2u);
  EXPECT_EQ(world.diplomatic_relations[1].target_village_id, 1u);
  for (const DiplomaticRelation &r : world.diplomatic_relations) {
    EXPECT_TRUE(r.open_route);
    EXPECT_FLOAT_EQ(r.trust, 0.516f);  // 0.5 + 0.01 x 1 + 0.006 x 1
    // Intensity is worked out from the trust already updated in this tick, 0.516 and not 0.5,
    // which gives about 0.4967.
    EXPECT_FLOAT_EQ(r.trade_intensity, 0.18f + 0.42f * 0.516f + 0.1f);
    EXPECT_EQ(r.stance, "neutral");
    EXPECT_FALSE(r.last_trade_tick);
  }
  EXPECT_THAT(events, IsEmpty());

  // Without a harbor in its plan a village closes every route it is on; a
  // relation whose village is gone is kept and left alone.
  world.village_plans.pop_back();
  world.diplomatic_relations.push_back(DiplomaticRelation{1, 9, "allied", 0.9f, 0.9f, true, std::nullopt});
  refresh_diplomatic_relations(world, events);
  // The second pass finds the two existing relations again instead of adding duplicates; the third
  // entry is the one added by hand.
  ASSERT_EQ(world.diplomatic_relations.size(), 3u);
  EXPECT_FALSE(world.diplomatic_relations[0].open_route);
  EXPECT_FALSE(world.diplomatic_relations[1].open_route);
  EXPECT_EQ(world.diplomatic_relations[2], (DiplomaticRelation{1, 9, "allied", 0.9f, 0.9f, true, std::nullopt}));
}

TEST(DiplomaticRelations, StanceFollowsTrust) {
  const std::pair<float, const char *> cases[] = {
      {0.72f, "allied"}, {0.5599f, "neutral"}, {0.56f, "friendly"}, {0.3f, "strained"}, {0.31f, "neutral"}};
  for (const auto &[trust, stance] : cases) {
    GameWorld world = two_harbor_villages(1);
    for (VillageRecord &v : world.villages) v.morale = v.organization = 0.0f;  // trust stays
    world.diplomatic_relations = {DiplomaticRelation{1, 2, "neutral", trust, 0.2f, false, std::nullopt}};
    std::vector<RuntimeEvent> events;
    refresh_diplomatic_relations(world, events);
    EXPECT_EQ(world.diplomatic_relations[0].stance, stance) << trust;
  }
}

// Varies one condition at a time around a trade that goes through. Wood and herbs move as a pair:
// with 0 wood, the 3 herbs stay too. The amount is capped by the preserved food at hand, so a
// source with 0.5 sends 0.5.
TEST(DiplomaticRelations, TradeEverySixthTickFromPlentyToHunger) {
  struct Case {
    const char *name;
    std::uint64_t tick;
    float source_stock, source_preserved, target_stock;
    float organization, morale;
    std::uint32_t wood, herbs;
    // Whether the relation records a trade. This can be true with nothing shipped, as in the row
    // with no preserved food: trust still rises, but no event is raised.
    bool queued;
    float shipped;
    std::uint32_t wood_moved, herbs_moved;
  };
  const Case cases[] = {
      {"plenty to none", 12, 10.0f, 10.0f, 0.0f, 0.5f, 0.5f, 3, 3, true, 1.28f, 0, 0},
      {"source just short", 12, 8.99f, 0.0f, 0.0f, 0.5f, 0.5f, 3, 3, false, 0.0f, 0, 0},
      {"target not hungry", 12, 10.0f, 10.0f, 5.41f, 0.5f, 0.5f, 3, 3, false, 0.0f, 0, 0},
      {"not a sixth tick", 13, 10.0f, 10.0f, 0.0f, 0.5f, 0.5f, 3, 3, false, 0.0f, 0, 0},
      {"no preserved food", 12, 20.0f, 0.0f, 0.0f, 0.5f, 0.5f, 3, 3, true, 0.0f, 0, 0},
      {"little preserved food", 12, 20.0f, 0.5f, 0.0f, 0.5f, 0.5f, 3, 3, true, 0.5f, 0, 0},
      {"wood and herbs", 12, 10.0f, 10.0f, 0.0f, 0.6f, 0.6f, 3, 3, true, 1.28f, 1, 1},
      {"no wood to spare", 12, 10.0f, 10.0f, 0.0f, 0.6f, 0.6f, 0, 3, true, 1.28f, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GameWorld world = two_harbor_villages(c.tick);
    VillageRecord &source = world.villages[0];
    VillageRecord &target = world.villages[1];
    source.food_stock = c.source_stock;
    source.food_system.preserved_food = c.source_preserved;
    source.organization = c.organization;
    source.morale = c.morale;
    source.stockpile.wood = c.wood;
    source.stockpile.herbs = c.herbs;
    target.food_stock = c.target_stock;
    target.food_system.preserved_food = 0.0f;
    std::vector<RuntimeEvent> events;
    refresh_diplomatic_relations(world, events);
    const DiplomaticRelation &r = world.diplomatic_relations[0];
    EXPECT_EQ(r.last_trade_tick.has_value(), c.queued);
    EXPECT_EQ(world.diplomatic_relations[1].last_trade_tick, std::nullopt);  // the hungry side gives nothing
    // The target keeps the helper's 0.5 for both figures. In the first row the drift is 0.01 +
    // 0.006 = 0.016, and the trade's 0.04 brings trust to 0.556.
    const float drift = 0.01f * (c.organization + 0.5f) + 0.006f * (c.morale + 0.5f);
    EXPECT_FLOAT_EQ(r.trust, std::min(1.0f, 0.5f + drift + (c.queued ? 0.04f : 0.0f)));
    EXPECT_FLOAT_EQ(target.food_system.preserved_food, c.shipped);
    EXPECT_FLOAT_EQ(source.food_system.preserved_food, c.source_preserved - c.shipped);
    EXPECT_EQ(target.stockpile.wood, c.wood_moved);
    EXPECT_EQ(target.stockpile.herbs, c.herbs_moved);
    EXPECT_EQ(source.stockpile.wood, c.wood - c.wood_moved);
    if (c.shipped > 0.0f) {
      EXPECT_THAT(events, ::testing::ElementsAre(RuntimeEvent{
                              c.tick, "diplomacy", "Reedholm sends trade to Saltmere",
                              "Reedholm shipped preserved food and spare materials to Saltmere.", std::nullopt, 2}));
    } else {
      EXPECT_THAT(events, IsEmpty());
    }
    // Never twice in one tick on one relation.
    events.clear();
    refresh_diplomatic_relations(world, events);
    EXPECT_THAT(events, IsEmpty());
  }
}

TEST(DiplomaticRelations, TheTickKeepsRelationsBetweenTheGeneratedVillages) {
  GameWorld world = generate_world(7, std::nullopt);
  tick_world(world, 250);
  std::size_t active = 0;
  // The condition is added as 0 or 1. It repeats the test for an active village: the right state
  // and at least one inhabitant.
  for (const VillageRecord &v : world.villages) active += v.settlement_state == "active" && v.population != 0;
  // A lower bound, because relations of villages that have since emptied are kept. With no active
  // village the unsigned active - 1 wraps around, but the product is still 0.
  EXPECT_GE(world.diplomatic_relations.size(), active * (active - 1));
}
}  // namespace
}  // namespace vc::game
