// Conception, the pregnancy countdown and births: age and crowding factors,
// the gates a couple must pass, the whole course from conception to the
// next try, and what a birth creates.
#include "game/births.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/bootstrap.h"
#include "game/invariants.h"
#include "game/tick.h"

namespace vc::game {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The values lie well clear of the gate limits tested below: fertility 0.8 against 0.28 and 0.22,
// hunger 0.1 against 0.86, safety and belonging 0.9 against 0.30 or less. A test can spoil one
// field and know that this field decides. The id becomes part of the given name, hence Wren1 in
// event titles.
Villager adult(std::uint64_t id, VillagerSex sex, std::uint32_t age) {
  Villager v;
  v.id = id;
  v.identity.given_name = (sex == VillagerSex::Female ? "Wren" : "Hal") + std::to_string(id);
  v.identity.family_name = "Marsh";
  v.identity.sex = sex;
  v.identity.age_years = age;
  v.identity.life_stage = LifeStage::Adult;
  v.role.village_id = 1;
  v.role.household_id = 5;
  v.health.fertility = 0.8f;
  v.needs.safety = 0.9f;
  v.needs.belonging = 0.9f;
  v.needs.hunger = 0.1f;
  v.memory.hope = 0.8f;
  return v;
}

VillagerRelationship close_bond(std::uint64_t other) {
  VillagerRelationship r;
  r.villager_id = other;
  r.trust = 0.9f;
  r.respect = 0.9f;
  r.affection = 0.9f;
  r.kind = RelationKind::Spouse;
  return r;
}

// Wren (1) and her husband Hal (2) in village 1, household 5; every gate
// passes with room to spare.
GameWorld couple_world() {
  // The ids must agree in both directions, from villager to household to village and back, because
  // tests that use this world end by expecting no membership faults.
  GameWorld w;
  w.seed = 7;
  VillageRecord village;
  village.id = 1;
  village.household_ids = {5};
  w.villages.push_back(village);
  Household h;
  h.id = 5;
  h.village_id = 1;
  h.member_ids = {1, 2};
  w.households.push_back(h);
  Villager wren = adult(1, VillagerSex::Female, 24);
  Villager hal = adult(2, VillagerSex::Male, 26);
  wren.spouse_id = 2;
  hal.spouse_id = 1;
  wren.relationships.push_back(close_bond(2));
  hal.relationships.push_back(close_bond(1));
  w.villagers = {wren, hal};
  return w;
}

TEST(FertilityFactors, ByAge) {
  struct Case {
    std::uint32_t age;
    float female, male;
  };
  // The rows stand on both sides of each step, such as 32 and 33 for women or 44 and 45 for men,
  // so a limit moved by one year fails. Women step down at 33, 37, 41 and 46, men at 45, 56 and
  // 66.
  const Case cases[] = {
      {17, 0.0f, 0.0f},   {18, 1.0f, 1.0f},   {32, 1.0f, 1.0f},   {33, 0.86f, 1.0f}, {36, 0.86f, 1.0f},
      {37, 0.68f, 1.0f},  {40, 0.68f, 1.0f},  {41, 0.3f, 1.0f},   {44, 0.3f, 1.0f},  {45, 0.3f, 0.78f},
      {46, 0.08f, 0.78f}, {55, 0.08f, 0.78f}, {56, 0.08f, 0.56f}, {65, 0.08f, 0.56f}, {66, 0.08f, 0.34f},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(female_fertility_age_factor(c.age), c.female) << c.age;
    EXPECT_EQ(male_fertility_age_factor(c.age), c.male) << c.age;
  }
}

// The factor is 1 at 90 and loses 0.86 / 35 for each one above that until it rests at 0.14 from
// 125. For 100 this gives about 0.754, for 124 about 0.165. A lower factor goes with a higher
// threshold, 0.7652 at the floor against 0.49, so crowding makes conception harder.
TEST(Crowding, FactorAndThreshold) {
  EXPECT_EQ(crowding_factor(0), 1.0f);
  EXPECT_EQ(crowding_factor(90), 1.0f);
  EXPECT_FLOAT_EQ(crowding_factor(100), 1.0f - 0.86f * 10.0f / 35.0f);
  EXPECT_FLOAT_EQ(crowding_factor(124), 1.0f - 0.86f * 34.0f / 35.0f);
  EXPECT_EQ(crowding_factor(125), 0.14f);
  EXPECT_EQ(crowding_factor(5000), 0.14f);
  EXPECT_EQ(conception_threshold(1.0f), 0.49f);
  EXPECT_FLOAT_EQ(conception_threshold(0.14f), 0.7652f);
}

TEST(RelationshipQuality, FirstBondOrDefault) {
  EXPECT_EQ(relationship_quality({}, 2), 0.38f);
  VillagerRelationship sour = close_bond(2);
  sour.trust = 0.5f;
  sour.respect = 0.5f;
  sour.affection = 0.5f;
  sour.grievance = 0.5f;
  sour.rivalry = 0.5f;
  // Two bonds lead to villager 2 and the sour one comes first, so it counts: the weights add up to
  // 0.58, and times 0.5 that is 0.29. Reading the later close bond would give 0.882.
  const std::vector<VillagerRelationship> bonds = {close_bond(3), sour, close_bond(2)};
  EXPECT_FLOAT_EQ(relationship_quality(bonds, 2), 0.4f * 0.5f + 0.34f * 0.5f + 0.24f * 0.5f - 0.28f * 0.5f - 0.12f * 0.5f);
  EXPECT_FLOAT_EQ(relationship_quality(bonds, 3), 0.882f);
  VillagerRelationship bitter = close_bond(4);
  bitter.trust = 0.0f;
  bitter.respect = 0.1f;
  bitter.affection = 0.1f;
  bitter.grievance = 1.0f;
  // The weighted sum is 0.034 + 0.024 - 0.28 = -0.222, so quality is cut off at 0.
  EXPECT_EQ(relationship_quality(std::vector{bitter}, 4), 0.0f);
}

TEST(PregnancyPairSearch, GatesOfTheCouple) {
  struct Case {
    const char *name;
    std::function<void(GameWorld &)> edit;
    bool conceives;
  };
  // The edits start from a couple that conceives, so a false case shows that the edited condition
  // is enough to stop it. Some cases mark what is no bar: at 46 her age factor is 0.08 but she
  // still conceives, the trying state is free to conceive, and no bond passes on the default 0.38
  // where a soured bond fails. Partner id 9 names nobody, and the search does not fall back to
  // spouse id 2.
  const Case cases[] = {
      {"every gate open", [](GameWorld &) {}, true},
      {"partner id wins over spouse id", [](GameWorld &w) { w.villagers[0].partner_id = 9; }, false},
      {"she is 17", [](GameWorld &w) { w.villagers[0].identity.age_years = 17; }, false},
      {"she is 46", [](GameWorld &w) { w.villagers[0].identity.age_years = 46; }, true},
      {"she is an elder", [](GameWorld &w) { w.villagers[0].identity.life_stage = LifeStage::Elder; }, false},
      {"he is dead", [](GameWorld &w) { w.villagers[1].health.alive = false; }, false},
      {"partner is a woman", [](GameWorld &w) { w.villagers[1].identity.sex = VillagerSex::Female; }, false},
      {"he is 17", [](GameWorld &w) { w.villagers[1].identity.age_years = 17; }, false},
      {"no spouse or partner", [](GameWorld &w) { w.villagers[0].spouse_id.reset(); }, false},
      {"already pregnant", [](GameWorld &w) { w.villagers[0].health.pregnancy_state = PregnancyState::pregnant(2, 5); },
       false},
      {"resting after a birth",
       [](GameWorld &w) { w.villagers[0].health.pregnancy_state = PregnancyState::postpartum(3); }, false},
      {"trying", [](GameWorld &w) { w.villagers[0].health.pregnancy_state = PregnancyState::trying(); }, true},
      {"her fertility below 0.28", [](GameWorld &w) { w.villagers[0].health.fertility = 0.27f; }, false},
      {"his fertility below 0.22", [](GameWorld &w) { w.villagers[1].health.fertility = 0.21f; }, false},
      {"her hunger above 0.86", [](GameWorld &w) { w.villagers[0].needs.hunger = 0.87f; }, false},
      {"her safety below 0.28", [](GameWorld &w) { w.villagers[0].needs.safety = 0.27f; }, false},
      {"her belonging below 0.30", [](GameWorld &w) { w.villagers[0].needs.belonging = 0.29f; }, false},
      {"his safety below 0.24", [](GameWorld &w) { w.villagers[1].needs.safety = 0.23f; }, false},
      {"her bond sours", [](GameWorld &w) { w.villagers[0].relationships[0] = VillagerRelationship{2, 0.3f, 0.1f, 0.0f, 0.1f, 0.3f}; }, false},
      {"no bond of hers: quality 0.38", [](GameWorld &w) { w.villagers[0].relationships.clear(); }, true},
      {"both worn out by stress", [](GameWorld &w) { w.villagers[0].stress = w.villagers[1].stress = 1.0f; }, false},
  };
  for (const Case &c : cases) {
    GameWorld w = couple_world();
    c.edit(w);
    PregnancyPairSearch search(w.villagers, w.seed, 8, 1.0f, 0.49f);
    const auto pair = search.next();
    EXPECT_EQ(pair.has_value(), c.conceives) << c.name;
    if (pair) {
      EXPECT_EQ(*pair, (std::pair<std::uint64_t, std::uint64_t>{1, 2})) << c.name;
    }
    // One couple yields one pair: reaching Hal, whose spouse id points back at Wren, must not
    // produce it again. A search that found nothing must stay empty too.
    EXPECT_FALSE(search.next().has_value()) << c.name;
  }
}

// A couple that barely passes the gates scores about 0.415 before the
// noise, which adds up to 0.08: the noise decides against the threshold of
// an uncrowded world, the same way for the same tick, and a crowded world's
// threshold is out of reach.
TEST(PregnancyPairSearch, NoiseDecidesBorderlineCouples) {
  GameWorld w = couple_world();
  Villager &wren = w.villagers[0];
  Villager &hal = w.villagers[1];
  wren.identity.age_years = 46;
  hal.identity.age_years = 66;
  // 0.86, 0.28 and 0.30 are the limits of her hunger, safety and belonging gates. A value exactly
  // on its limit still passes, or no try below could succeed; the same goes for Hal's safety of
  // 0.24 and the fertilities 0.28 and 0.22.
  wren.needs = VillagerNeeds{0.86f, 0.0f, 0.28f, 0.30f, 0.0f, 0.0f};
  wren.memory.hope = 0.0f;
  wren.memory.trauma = 1.0f;
  hal.needs.safety = 0.24f;
  wren.health.fertility = 0.28f;
  hal.health.fertility = 0.22f;
  wren.stress = 1.0f;
  hal.stress = 0.75f;
  wren.relationships.clear();
  std::size_t open = 0;
  std::size_t crowded = 0;
  constexpr std::size_t kTicks = 300;
  // Steps through the ticks on which conception is tried, 4 to 1200, which makes exactly 300
  // tries.
  for (std::uint64_t tick = 4; tick <= 4 * kTicks; tick += 4) {
    PregnancyPairSearch a(w.villagers, w.seed, tick, 1.0f, conception_threshold(1.0f));
    // A second search over the same input must agree with the first, so the noise may depend on
    // the arguments but not on state carried between searches.
    PregnancyPairSearch b(w.villagers, w.seed, tick, 1.0f, conception_threshold(1.0f));
    const bool yes = a.next().has_value();
    EXPECT_EQ(yes, b.next().has_value()) << tick;
    open += yes ? 1 : 0;
    // At the crowding floor the threshold is 0.7652, while score and noise together reach only
    // about 0.495 even at crowding factor 1.
    PregnancyPairSearch c(w.villagers, w.seed, tick, 0.14f, conception_threshold(0.14f));
    crowded += c.next().has_value() ? 1 : 0;
  }
  EXPECT_GT(open, 0u);
  // The noise must supply about 0.075 of its 0.08 to lift 0.415 to 0.49. If it is spread evenly,
  // that is about one try in 16, some 19 of 300, well under this bound of 75.
  EXPECT_LT(open, kTicks / 4);
  EXPECT_EQ(crowded, 0u);
}

TEST(StartPregnancies, OnlyOnEveryFourthTick) {
  // Tick 0 is divisible by 4 but starts nothing all the same; 6 and 10 show that an even tick is
  // not enough.
  for (const std::uint64_t tick : {0ull, 1ull, 2ull, 3ull, 6ull, 10ull}) {
    GameWorld w = couple_world();
    std::vector<RuntimeEvent> events;
    maybe_start_pregnancies(w, tick, events);
    EXPECT_EQ(w.villagers[0].health.pregnancy_state, PregnancyState::idle()) << tick;
    EXPECT_THAT(events, IsEmpty()) << tick;
  }
  GameWorld w = couple_world();
  std::vector<RuntimeEvent> events;
  maybe_start_pregnancies(w, 4, events);
  // The state holds the father's id and the full countdown of 12; starting a pregnancy does not
  // count down yet.
  EXPECT_EQ(w.villagers[0].health.pregnancy_state, PregnancyState::pregnant(2, 12));
  EXPECT_TRUE(w.villagers[0].status_flags.expecting);
  EXPECT_THAT(events, ElementsAre(RuntimeEvent{4, "family", "Wren1 is expecting",
                                               "A household is preparing for a child.", 1, 1}));
}

// A woman who conceives at tick 8 gives birth at tick 19 and rests for 100
// countdown ticks; she can conceive again on tick 120, the first tick
// divisible by 4 after her rest ends on tick 119.
TEST(PregnancyCourse, FromConceptionToTheNextTry) {
  GameWorld w = couple_world();
  std::uint64_t conceived = 0;
  std::vector<std::uint64_t> born;
  std::uint64_t trying_from = 0;
  std::uint64_t conceived_again = 0;
  // The order of steps within a tick sets the dates. Conception comes before the countdown, so
  // tick 8 already counts and the twelfth count falls on tick 19. The rest of 100 is first counted
  // down on tick 20 and so ends on tick 119.
  for (std::uint64_t tick = 8; tick <= 200 && conceived_again == 0; ++tick) {
    std::vector<RuntimeEvent> events;
    maybe_start_pregnancies(w, tick, events);
    // The conditional picks the variable to write: the first conception goes to conceived, the
    // next to conceived_again, which also ends the loop. Birth events cannot interfere, as they
    // are added further down.
    if (!events.empty() && events[0].title.ends_with("is expecting")) (conceived == 0 ? conceived : conceived_again) = tick;
    std::vector<PendingBirth> births;
    for (Villager &v : w.villagers) advance_pregnancy(v, births);
    if (!births.empty()) {
      EXPECT_THAT(births, ElementsAre(PendingBirth{2, 1, 1, 5})) << tick;
      born.push_back(tick);
    }
    resolve_births(w, tick, births, events);
    if (trying_from == 0 && w.villagers[0].health.pregnancy_state == PregnancyState::trying()) trying_from = tick;
    if (tick == 19) {
      EXPECT_EQ(w.villagers[0].health.pregnancy_state, PregnancyState::postpartum(100));
    }
    // The flag stays up through the rest as well as the pregnancy. Tick 119, when she is trying
    // again, lies outside the range.
    if (tick > 19 && tick < 119) {
      EXPECT_TRUE(w.villagers[0].status_flags.expecting) << tick;
    }
  }
  EXPECT_EQ(conceived, 8u);
  EXPECT_THAT(born, ElementsAre(19u));
  EXPECT_EQ(trying_from, 119u);
  EXPECT_EQ(conceived_again, 120u);
  EXPECT_THAT(membership_faults(w), IsEmpty());
}

TEST(PregnancyCountdown, IdleAndDeadMothers) {
  Villager v = adult(1, VillagerSex::Female, 20);
  // A flag without a pregnancy behind it: the countdown must clear it although the state is idle.
  v.status_flags.expecting = true;
  std::vector<PendingBirth> births;
  advance_pregnancy(v, births);
  EXPECT_FALSE(v.status_flags.expecting);
  v.health.pregnancy_state = PregnancyState::pregnant(std::nullopt, 1);
  v.health.alive = false;
  advance_pregnancy(v, births);
  EXPECT_THAT(births, IsEmpty());
  // Death freezes the pregnancy and does not end it: the count stays at 1, and the next call with
  // her alive delivers the child.
  EXPECT_EQ(v.health.pregnancy_state, PregnancyState::pregnant(std::nullopt, 1));
  v.health.alive = true;
  advance_pregnancy(v, births);
  // An unknown father is passed on as empty and does not hold up the birth. Village and household
  // match the mother's role.
  EXPECT_THAT(births, ElementsAre(PendingBirth{std::nullopt, 1, 1, 5}));
}

TEST(ResolveBirths, ChildrenFamiliesAndHouseholds) {
  GameWorld w = couple_world();
  w.villagers[0].identity.family_name.reset();
  w.villagers[1].identity.family_name.reset();
  // Id 40 leaves a gap after 2. The children must get 41, 42 and 43, counted on from the highest
  // id and not from the number of villagers, which would give 4.
  Villager other = adult(40, VillagerSex::Female, 30);
  other.identity.family_name.reset();
  other.role.household_id = 77;  // a household that no longer exists
  w.villagers.push_back(other);
  w.villagers[0].child_ids = {};
  w.villagers[0].position.tile_x = 31;
  w.villagers[0].position.tile_y = 17;
  std::vector<RuntimeEvent> events;
  // The order within an entry is father, mother, village, household. The second birth has no
  // father and a missing household, the third a mother, 99, who is not in the world; neither may
  // be dropped.
  const std::vector<PendingBirth> births = {{2, 1, 1, 5}, {std::nullopt, 40, 1, 77}, {std::nullopt, 99, 1, 5}};
  resolve_births(w, 30, births, events);

  ASSERT_EQ(w.villagers.size(), 6u);
  const Villager &a = w.villagers[3];
  const Villager &b = w.villagers[4];
  const Villager &c = w.villagers[5];
  EXPECT_EQ(a.id, 41u);
  EXPECT_EQ(b.id, 42u);
  EXPECT_EQ(c.id, 43u);
  // Rebuilds the generator for this tick: 30 rotated left by 9 bits is 15360, and xor with seed 7
  // gives 15367. The first draw decides the first child's sex, an even number making a girl, so
  // another draw placed before it could change who is born.
  GameRng rng = GameRng::seeded(w.seed ^ std::rotl(std::uint64_t{30}, 9));
  EXPECT_EQ(a.identity.sex, rng.next() % 2 == 0 ? VillagerSex::Female : VillagerSex::Male);
  for (const Villager *child : {&a, &b, &c}) {
    EXPECT_EQ(child->identity.family_name, "Hearth");
    EXPECT_EQ(child->identity.age_years, 0u);
    EXPECT_EQ(child->identity.life_stage, LifeStage::Child);
    EXPECT_FALSE(child->status_flags.is_established);
    EXPECT_EQ(child->memory.tags.back(), (MemoryTag{std::nullopt, "born_on_the_frontier", 0, 0.66f}));
  }
  // A newborn lies on its mother's tile; without a mother on the grid's
  // first tile.
  EXPECT_EQ(a.position.tile_x, 31);
  EXPECT_EQ(a.position.tile_y, 17);
  EXPECT_EQ(c.position.tile_x, 0);
  EXPECT_EQ(c.position.tile_y, 0);
  // The mother comes first, then the father if he is known. Even the id of the missing mother 99
  // is kept.
  EXPECT_THAT(a.parent_ids, ElementsAre(1u, 2u));
  EXPECT_THAT(b.parent_ids, ElementsAre(40u));
  EXPECT_THAT(c.parent_ids, ElementsAre(99u));
  EXPECT_THAT(w.villagers[0].child_ids, ElementsAre(41u));
  EXPECT_THAT(w.villagers[1].child_ids, ElementsAre(41u));
  const VillagerRelationship &to_child = w.villagers[0].relationships.back();
  EXPECT_EQ(to_child.villager_id, 41u);
  EXPECT_EQ(to_child.kind, RelationKind::Child);
  EXPECT_EQ(to_child.trust, 0.74f);
  EXPECT_EQ(to_child.respect, 0.68f);
  EXPECT_EQ(to_child.rivalry, 0.02f);
  const VillagerRelationship &to_father = a.relationships.back();
  EXPECT_EQ(to_father.villager_id, 2u);
  EXPECT_EQ(to_father.kind, RelationKind::Parent);
  EXPECT_EQ(to_father.trust, 0.78f);
  EXPECT_EQ(to_father.respect, 0.62f);
  EXPECT_EQ(to_father.rivalry, 0.03f);
  EXPECT_EQ(to_father.status, BondStatus::Warm);
  // The missing household gets no member; the others do.
  EXPECT_THAT(w.households[0].member_ids, ElementsAre(1u, 2u, 41u, 43u));
  // The role keeps the number of the missing household although no member list holds the child.
  EXPECT_EQ(b.role.household_id, 77u);

  const auto &journal = w.villager_life_journals.at(41);
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0], (VillagerLifeEntry{30, "family", "family", "info", a.identity.given_name + " Hearth is born",
                                           "Wren1's household welcomed this newborn child."}));
  EXPECT_EQ(w.villager_life_journals.at(43)[0].body, "A mother's household welcomed this newborn child.");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (RuntimeEvent{30, "family", "A child was born to Wren1", "Wren1's household welcomed a new baby.",
                                     41, 1}));
  EXPECT_EQ(events[2].title, "A child was born to A mother");
}

TEST(ResolveBirths, FamilyNameFromMotherThenFather) {
  GameWorld w = couple_world();
  w.villagers[1].identity.family_name = "Reed";
  std::vector<RuntimeEvent> events;
  // The birth is handed in directly while Wren is idle: resolving does not ask for a pregnancy.
  resolve_births(w, 30, {{2, 1, 1, 5}}, events);
  EXPECT_EQ(w.villagers.back().identity.family_name, "Marsh");
  w.villagers[0].identity.family_name.reset();
  resolve_births(w, 31, {{2, 1, 1, 5}}, events);
  EXPECT_EQ(w.villagers.back().identity.family_name, "Reed");
  EXPECT_THAT(membership_faults(w), IsEmpty());
}

// A generated world left to itself: its couples conceive and give birth,
// its children are cared for and grow up, a homestead draws a partner and
// an emptied homestead is claimed; the household and village lists stay in
// step with the villagers throughout.
TEST(Generations, AGeneratedWorldBearsRaisesAndResettles) {
  GameWorld world = generate_world(7, std::nullopt);
  const std::size_t founders = world.villagers.size();
  std::set<std::string> seen;
  for (int i = 0; i < 300; ++i) {
    tick_world(world, 250 + static_cast<std::uint32_t>(i % 4) * 250);
    for (const RuntimeEvent &e : world.recent_events) {
      // Reads only events stamped with the current tick, so one that stays in the list is not
      // searched again.
      if (e.tick != world.clock.tick_count) continue;
      for (const char *kind : {"is expecting", "A child was born", "grows into", "caregiver changed",
                               "reached the frontier", "reclaimed a settlement"}) {
        if (e.title.find(kind) != std::string::npos) seen.insert(kind);
      }
    }
    // ASSERT on every 25th turn ends the run soon after the lists fall out of step, not at the
    // end.
    if (i % 25 == 0) {
      ASSERT_THAT(membership_faults(world), IsEmpty()) << "tick " << world.clock.tick_count;
    }
  }
  // Each of the six title fragments must have turned up at least once; the message prints those
  // that did.
  EXPECT_EQ(seen.size(), 6u) << ::testing::PrintToString(seen);
  EXPECT_GT(world.villagers.size(), founders);
  EXPECT_THAT(membership_faults(world), IsEmpty());
  // The young take no work: their turn ends with their care.
  for (const Villager &v : world.villagers) {
    if (!v.alive() || (v.identity.life_stage != LifeStage::Child && v.identity.life_stage != LifeStage::Adolescent)) {
      continue;
    }
    EXPECT_EQ(v.role.work_focus, WorkFocus::Idle) << v.id;
    EXPECT_FALSE(v.role.assigned_target_kind.has_value()) << v.id;
    EXPECT_THAT(v.role.primary_job, ::testing::AnyOf("being nurtured", "searching for care", "in orphan crisis",
                                                     "living with a foster family"))
        << v.id;
  }
  for (std::size_t i = founders; i < world.villagers.size(); ++i) {
    const Villager &child = world.villagers[i];
    // Newcomers are appended with ids rising by one from the last founder. A gap would mean that
    // an id was skipped or a villager taken out of the list.
    EXPECT_EQ(child.id, world.villagers[i - 1].id + 1);
    // Everyone added since the start must carry the birth tag, so the growth has to come from
    // births alone.
    EXPECT_THAT(child.memory.tags, Contains(::testing::Field(&MemoryTag::tag, "born_on_the_frontier")));
  }
}

}  // namespace
}  // namespace vc::game
