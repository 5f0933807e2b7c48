/*
 * Exercises the world snapshot by building small worlds in memory, projecting them and comparing
 * the result with values worked out by hand. The helpers below make villagers, structures and
 * households with middling values, so a test changes just the fields it is about. Each projection
 * reads the world as it stands at that moment, so a test that alters the world afterwards has to
 * project again to see the change. The last test turns this round and checks that an earlier
 * snapshot and its shared copy do not follow the world.
 */
#include "game/projection.h"

#include <gtest/gtest.h>

#include "game/journal.h"

namespace vc::game {
namespace {

// Baseline villager whose values stay clear of the special labels: left unchanged it reads idle,
// strained and adaptive. Household and village ids are stored as given, even when the world holds
// no such record, which the tests use for missing households.
Villager person(std::uint64_t id, std::uint64_t village, std::uint64_t household) {
  Villager v;
  v.id = id;
  v.identity.given_name = "P" + std::to_string(id);
  v.role.village_id = village;
  v.role.household_id = household;
  // Needs, and personality below, are filled by position, so reordering the fields of either type
  // would shift these numbers without a compile error.
  v.needs = {0.3f, 0.3f, 0.6f, 0.5f, 0.5f, 0.5f};
  v.memory.hope = 0.5f;
  v.memory.trauma = 0.3f;
  v.memory.suspicion = 0.2f;
  v.personality = {0.5f, 0.5f, 0.3f, 0.3f, 0.5f, 0.3f, 0.5f, 0.3f, 0.3f, 0.3f};
  v.skills.politics = 0.3f;
  v.stress = 0.4f;
  return v;
}

// Footprint defaults to one tile here, whereas a bare PlanStructure starts with zero cols and
// rows.
PlanStructure building(std::string id, std::string kind, std::int32_t x, std::int32_t y, std::uint32_t cols = 1,
                       std::uint32_t rows = 1) {
  PlanStructure s;
  s.id = std::move(id);
  s.kind = std::move(kind);
  s.tile_x = x;
  s.tile_y = y;
  s.cols = cols;
  s.rows = rows;
  return s;
}

// The home is the id of a plan structure, or nullopt for a household without one. The village is
// always 1, and the scores are fixed because the influence and loyalty sums below are worked out
// from them.
Household family(std::uint64_t id, std::vector<std::uint64_t> members, std::optional<std::string> home) {
  Household h;
  h.id = id;
  h.village_id = 1;
  h.member_ids = std::move(members);
  h.home_structure_key = std::move(home);
  h.loyalty_to_leader = 0.6f;
  h.grievance = 0.1f;
  h.prestige = 0.5f;
  h.political_weight = 0.5f;
  return h;
}

// Returns a reference into the snapshot, so the snapshot must outlive it. Passing a temporary
// works only when the field is read within the same full expression, as the loyalty test does at
// its end.
const VillagerSnapshot &view(const GameRuntimeSnapshot &s, std::uint64_t id) {
  for (const VillagerSnapshot &v : s.villagers) {
    if (v.id == id) return v;
  }
  // Throwing makes a missing id fail the running test instead of returning a reference to nothing.
  throw std::runtime_error("no villager");
}

// Each case runs all three ladders, so it also shows which labels a change leaves alone.
TEST(WorldSnapshot, LabelLadders) {
  struct Case {
    const char *name;
    // The lambdas capture nothing, which is what lets them convert to this plain function pointer.
    void (*change)(Villager &);
    const char *state;
    const char *mood;
    const char *behavior;
  };
  // Several cases set two fields to pin the order of the rungs. Panic also sets in_combat and
  // still reads panic rather than aggressive; greedy also has kindness 0.8 and still reads
  // opportunist rather than caregiver. Hunger is tried on both sides of its limit: 0.9 stays idle
  // and 0.91 is starving. Death replaces all three labels.
  const Case cases[] = {
      {"plain", [](Villager &) {}, "idle", "strained", "adaptive"},
      {"dead", [](Villager &v) { v.health.alive = false; }, "dead", "gone", "none"},
      {"starving", [](Villager &v) { v.needs.hunger = 0.91f; }, "starving", "strained", "adaptive"},
      {"hunger at 0.9", [](Villager &v) { v.needs.hunger = 0.9f; }, "idle", "strained", "adaptive"},
      {"sick", [](Villager &v) { v.health.sickness = 0.83f; v.stress = 0.82f; }, "sick", "overloaded", "adaptive"},
      {"focus", [](Villager &v) { v.role.work_focus = WorkFocus::Repair; }, "repair", "strained", "adaptive"},
      {"hopeful", [](Villager &v) { v.memory.hope = 0.72f; v.memory.trauma = 0.24f; }, "idle", "hopeful", "adaptive"},
      {"shaken", [](Villager &v) { v.memory.trauma = 0.72f; }, "idle", "shaken", "adaptive"},
      {"fearful", [](Villager &v) { v.needs.safety = 0.32f; }, "idle", "fearful", "adaptive"},
      {"suspicious", [](Villager &v) { v.memory.suspicion = 0.76f; }, "suspicious", "fearful", "watchful"},
      {"steady", [](Villager &v) { v.needs.purpose = 0.68f; v.needs.belonging = 0.56f; }, "idle", "steady", "adaptive"},
      {"panic", [](Villager &v) { v.mental_state = MentalState::Panic; v.status_flags.in_combat = true; }, "idle",
       "strained", "panic"},
      {"combat", [](Villager &v) { v.status_flags.in_combat = true; }, "idle", "strained", "aggressive"},
      {"steadfast", [](Villager &v) { v.personality.diligence = 0.7f; v.personality.loyalty = 0.6f; }, "idle",
       "strained", "steadfast"},
      {"greedy", [](Villager &v) { v.personality.greed = 0.72f; v.personality.kindness = 0.8f; }, "idle", "strained",
       "opportunist"},
      {"kind", [](Villager &v) { v.personality.kindness = 0.7f; }, "idle", "strained", "caregiver"},
  };
  for (const Case &c : cases) {
    GameWorld world;
    world.villagers = {person(1, 1, 1)};
    c.change(world.villagers[0]);
    // Copied by value, because the snapshot is a temporary and a reference to its villager would
    // dangle after this statement.
    const VillagerSnapshot v = build_world_snapshot(world).villagers.at(0);
    EXPECT_EQ(v.state_label, c.state) << c.name;
    EXPECT_EQ(v.mood_label, c.mood) << c.name;
    EXPECT_EQ(v.behavior_label, c.behavior) << c.name;
  }
}

// Follows one village with a leader and one without through the loyalty sum, which needs 0.52, and
// the influence sum. The expected numbers are rebuilt term by term so that a changed weight shows
// up here.
TEST(WorldSnapshot, LeaderLoyaltyRolesAndInfluence) {
  GameWorld world;
  VillageRecord village;
  village.id = 1;
  village.leader_villager_id = 1;
  village.household_ids = {1, 77};  // 77 names no household and still counts
  VillageRecord leaderless;
  leaderless.id = 2;
  world.villages = {village, leaderless};
  world.households = {family(1, {1, 2, 3}, std::nullopt)};
  // Villagers 3, 4 and 5 name household 9, which does not exist. Household 1 still lists 3 as a
  // member, and member_count follows that list rather than the villagers' own household ids.
  world.villagers = {person(1, 1, 1), person(2, 1, 1), person(3, 1, 9), person(4, 2, 9), person(5, 2, 9)};
  // 2 respects the leader; 3 has no household and no bond, loyalty 0.5.
  world.villagers[1].relationships.push_back({1, 0.1f, 0.0f, 0.0f, 0.1f, 0.5f, RelationKind::LeaderSubject,
                                              BondStatus::Neutral});
  world.villagers[2].personality.loyalty = 0.5f;
  world.villagers[3].skills.politics = 0.56f;
  world.villagers[4].skills.combat = 0.62f;
  world.active_player_villager_id = 4;
  const GameRuntimeSnapshot s = build_world_snapshot(world);

  EXPECT_EQ(s.villages[0].household_count, 2u);
  EXPECT_EQ(s.households[0].member_count, 3u);
  const VillagerSnapshot &leader = view(s, 1);
  EXPECT_TRUE(leader.is_leader && leader.loyalist_to_leader);
  EXPECT_EQ(leader.social_role, "leader");
  // Household term 0.16 * 0.5 + 0.08 * 0.5 and the leader's 0.18.
  const float base = 0.32f * 0.3f + 0.12f * 0.5f + 0.10f * 0.5f + 0.08f * 0.5f + 0.08f * 0.5f + 0.06f * 0.5f;
  // The base is 0.316, so the leader comes to 0.316 + 0.12 + 0.18 - 0.036 = 0.58.
  EXPECT_NEAR(leader.influence, base + 0.12f + 0.18f - 0.06f * 0.3f - 0.06f * 0.3f, 1e-6);
  // 0.55 * 0.1 + 0.3 * 0.1 - 0.25 * 0.5 + 0.65 * 0.6 - 0.2 * 0.1 = 0.33: not loyal.
  EXPECT_FALSE(view(s, 2).loyalist_to_leader);
  EXPECT_EQ(view(s, 2).social_role, "villager");
  // No household: 0.35 * 0.5 alone is short of 0.52; influence takes the constant.
  EXPECT_FALSE(view(s, 3).loyalist_to_leader);
  // A missing household adds 0.0736 in place of the 0.12 that household 1 gives, so the result is
  // 0.3536.
  EXPECT_NEAR(view(s, 3).influence, base + (0.0512f + 0.0224f) - 0.06f * 0.3f - 0.06f * 0.3f, 1e-6);
  // Without a leader nobody is loyal.
  EXPECT_EQ(view(s, 4).social_role, "agitator");
  EXPECT_TRUE(view(s, 4).is_player_controlled);
  EXPECT_EQ(view(s, 5).social_role, "enforcer");
  EXPECT_FALSE(view(s, 5).is_player_controlled);

  // The household term alone can carry loyalty: 0.35 * 0.5 + 0.65 * 0.9 - 0.2 * 0.1 >= 0.52.
  world.households[0].loyalty_to_leader = 0.9f;
  // Without the bond its terms, -0.04 in sum, give way to 0.35 * 0.5 = 0.175, and the total is
  // 0.74.
  world.villagers[1].relationships.clear();
  EXPECT_TRUE(view(build_world_snapshot(world), 2).loyalist_to_leader);
  EXPECT_EQ(view(build_world_snapshot(world), 2).social_role, "loyalist");
}

// Bonds are ranked by score and cut to five, while relationship_count still reports all seven.
TEST(WorldSnapshot, TopBondsAreTheBestFiveInStableOrder) {
  GameWorld world;
  world.villagers = {person(1, 1, 1)};
  // Only trust differs between the bonds, so it alone decides the ranking. Ids 12 and 13 tie at
  // 0.5 and must keep their stored order; ids 14 and 10, with 0.2 and 0.1, drop out.
  const float trust[] = {0.1f, 0.9f, 0.5f, 0.5f, 0.2f, 0.8f, 0.3f};
  for (std::uint64_t i = 0; i < 7; ++i) {
    world.villagers[0].relationships.push_back(
        {10 + i, trust[i], 0.0f, 0.0f, 0.0f, 0.0f, RelationKind::ElderBond, BondStatus::Mourning});
  }
  const VillagerSnapshot v = build_world_snapshot(world).villagers[0];
  // An assertion rather than an expectation, since the lines below index the list.
  ASSERT_EQ(v.top_bonds.size(), 5u);
  std::vector<std::uint64_t> ids;
  for (const auto &b : v.top_bonds) ids.push_back(b.villager_id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{11, 15, 12, 13, 16}));
  // The names are the enumerators in lower case with no separator, so ElderBond gives "elderbond".
  EXPECT_EQ(v.top_bonds[0].kind, "elderbond");
  EXPECT_EQ(v.top_bonds[0].status, "mourning");
  EXPECT_EQ(v.relationship_count, 7u);
}

TEST(WorldSnapshot, HousingAndStructureUsage) {
  GameWorld world;
  VillagePlan plan;
  // The house covers (5, 5) and (6, 5), and the square around it covers both tiles too. The house
  // comes first in the list.
  plan.structures = {building("house-a", "house", 5, 5, 2, 1), building("hut", "homestead-hut", 9, 9),
                     building("big", "family-house", 20, 20), building("odd", "House", 30, 30),
                     building("square", "village-square", 5, 5, 3, 3)};
  world.village_plans = {plan};
  world.villagers = {person(1, 1, 1), person(2, 1, 1), person(3, 1, 1), person(4, 1, 1),
                     person(5, 1, 2), person(6, 1, 3), person(7, 1, 4)};
  // Villager 7 is the whole of household 4, so the hut assigned to that household counts as empty.
  world.villagers[6].health.alive = false;
  // 1 stands where the house and the square overlap: the house claims it.
  world.villagers[0].position = {std::nullopt, std::nullopt, 6, 5, 0.0f, MovementState::Idle};
  // Villagers 2 and 7 stand on the same tile of the square, outside the house. Only the living one
  // is counted, which is why the square shows one occupant.
  world.villagers[1].position = {std::nullopt, std::nullopt, 6, 6, 0.0f, MovementState::Idle};
  world.villagers[6].position = {std::nullopt, std::nullopt, 6, 6, 0.0f, MovementState::Idle};
  world.households = {family(1, {1, 2, 3, 4}, "house-a"), family(2, {5}, "house-a"), family(3, {6}, "odd"),
                      family(4, {7}, "hut")};
  const GameRuntimeSnapshot s = build_world_snapshot(world);
  const HousingUsage &h = s.housing_usage;
  EXPECT_EQ(h.total_houses, 3u);  // "House" differs in case: not a dwelling
  EXPECT_EQ(h.occupied_houses, 1u);
  EXPECT_EQ(h.empty_houses, 2u);
  // Households 1 and 2 share house-a, so two households have a home although one house is
  // occupied.
  EXPECT_EQ(h.households_with_home, 2u);
  EXPECT_EQ(h.homeless_households, 1u);  // the all-dead household counts nowhere
  // The household's own size is what counts: household 2, with one member in the same house, is
  // not overcrowded.
  EXPECT_EQ(h.overcrowded_households, 1u);  // four people in a house for three
  EXPECT_NEAR(h.shelter_quality_score, 0.68f, 1e-6);
  // Each row holds the kind, the number of structures and the number of people inside. Rows are in
  // byte order, so "House" precedes the lower-case kinds, and it is listed here although it is no
  // dwelling.
  const std::vector<StructureUsage> expected = {
      {"House", 1, 0}, {"family-house", 1, 0}, {"homestead-hut", 1, 0}, {"house", 1, 1}, {"village-square", 1, 1}};
  EXPECT_EQ(s.structure_usage, expected);

  world.village_plans.clear();
  const HousingUsage none = build_world_snapshot(world).housing_usage;
  EXPECT_EQ(none.total_houses, 0u);
  EXPECT_EQ(none.households_with_home, 0u);
  // With no plan left, the home keys of households 1 and 2 find no structure, so they join
  // household 3 as homeless. The score is 0 rather than the outcome of a division by zero houses.
  EXPECT_EQ(none.homeless_households, 3u);
  EXPECT_EQ(none.shelter_quality_score, 0.0f);
}

TEST(WorldSnapshot, CopiesAndLookups) {
  GameWorld world;
  world.seed = 9;
  world.clock.tick_count = 12;
  world.clock.elapsed_ms = 3400;
  HandCard card;
  card.instance_id = "card-1";
  card.offer_villager_id = 5;
  world.card_runtime.hand = {card};
  world.card_runtime.charge_ms = 700;
  world.households = {family(1, {1}, std::nullopt), family(1, {1, 2}, std::nullopt)};
  world.households[1].prestige = 0.0f;
  world.households[1].political_weight = 0.0f;
  world.villagers = {person(1, 1, 1)};
  world.villagers[0].status_flags.care_countdown_ticks = 9;
  world.villagers[0].status_flags.travel_state = "trade_run";
  // Neither 8 nor 3 is a villager of this world, and the journal of 3 is empty, yet both are
  // projected. They come out by ascending id, not in the order they were added.
  world.villager_life_journals[8] = {VillagerLifeEntry{1, "a", "b", "c", "d", "e"}};
  world.villager_life_journals[3] = {};
  const GameRuntimeSnapshot s = build_world_snapshot(world);
  EXPECT_EQ(s.tick_count, 12u);
  EXPECT_EQ(s.elapsed_ms, 3400u);
  ASSERT_EQ(s.card_hand.size(), 1u);
  EXPECT_EQ(s.card_hand[0].instance_id, "card-1");
  EXPECT_EQ(s.card_refill.charge_ms, 700u);
  EXPECT_EQ(s.card_meta.hand_size_max, 5u);
  ASSERT_EQ(s.villager_life_journals.size(), 2u);
  EXPECT_EQ(s.villager_life_journals[0].villager_id, 3u);
  const VillagerSnapshot &v = s.villagers[0];
  // Nine ticks make 1.5 days, at six ticks to the day.
  EXPECT_EQ(v.days_to_care_failure, 1.5f);
  EXPECT_TRUE(v.is_traveling_by_boat);
  EXPECT_EQ(v.movement_state, "idle");
  EXPECT_EQ(v.care_state, "stable");
  EXPECT_EQ(v.display_name, "P1");
  // The later of two households with one id is the one found: no prestige.
  const float base = 0.32f * 0.3f + 0.12f * 0.5f + 0.10f * 0.5f + 0.08f * 0.5f + 0.08f * 0.5f + 0.06f * 0.5f;
  // The result is 0.316 - 0.036 = 0.28. Finding the first household instead would give 0.40, and
  // finding none 0.3536, so the three outcomes cannot be confused.
  EXPECT_NEAR(v.influence, base - 0.06f * 0.3f - 0.06f * 0.3f, 1e-6);
  EXPECT_EQ(*clone_world_snapshot(s), s);
}

// The snapshot shares the journals' entries with the world instead of
// copying them, and keeps showing them as they were once the world moves on.
TEST(WorldSnapshot, JournalsStayAsProjectedWhenTheWorldChanges) {
  GameWorld world;
  world.villagers = {person(1, 1, 1)};
  // The event names villager 1, so it also becomes an entry in that villager's journal, with
  // "family" as its domain and "info" as its severity.
  push_event(world, RuntimeEvent{1, "family", "Met a friend", "At the well.", 1, 1});
  const GameRuntimeSnapshot s = build_world_snapshot(world);
  ASSERT_EQ(s.villager_life_journals.size(), 1u);
  EXPECT_TRUE(s.villager_life_journals[0].entries.shares_with(world.villager_life_journals.at(1).text()));
  const std::shared_ptr<const GameRuntimeSnapshot> cached = clone_world_snapshot(s);

  push_event(world, RuntimeEvent{2, "combat", "Fought a wolf", "Near the fields.", 1, 1});
  // Adding, trimming and erasing are three different ways to disturb shared entries, and each must
  // leave the snapshot's view intact.
  world.villager_life_journals[1].keep_newest(1);
  // Confirms that the world's journal did change, since the checks below would otherwise prove
  // nothing.
  EXPECT_EQ(world.villager_life_journals[1].front().title, "Fought a wolf");
  world.villager_life_journals.erase(1);
  // The snapshot and its clone are both checked, as the clone must hold on to the old entries too.
  for (const GameRuntimeSnapshot *snapshot : {&s, cached.get()}) {
    const LifeJournalText &entries = snapshot->villager_life_journals[0].entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries, LifeJournalText({VillagerLifeEntry{1, "family", "family", "info", "Met a friend", "At the well."}}));
  }
  EXPECT_EQ(build_world_snapshot(world).villager_life_journals.size(), 0u);
}

}  // namespace
}  // namespace vc::game
