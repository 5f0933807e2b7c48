// Activity choice: the preferred focus, builders, anchors, the job rules,
// fighting within the defender cap, target searches and their fallbacks,
// boat trips, the step and the idle bookkeeping with its events.
#include "game/villager_ai.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vc::game {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Optional;

// Each assignment below raises a skill and keeps the earlier ones, so the steps build on one
// another. Hunting and combat tie at 0.5 and hunting wins because it is compared first.
TEST(PreferredWorkFocus, StrongestSkillEarlierWinsTies) {
  Villager v;
  EXPECT_EQ(preferred_work_focus(v), WorkFocus::Farming);  // all equal
  v.skills.hunting = 0.5f;
  v.skills.combat = 0.5f;
  EXPECT_EQ(preferred_work_focus(v), WorkFocus::Hunting);
  // A value of 0.51 is needed here: repair is compared after hunting, so an equal 0.5 would leave
  // Hunting in place.
  v.skills.repairing = 0.51f;
  EXPECT_EQ(preferred_work_focus(v), WorkFocus::Repair);
  v.skills.combat = 0.6f;
  EXPECT_EQ(preferred_work_focus(v), WorkFocus::Guarding);
}

// Baseline for the tests below: an adult of village 1 whose moderate needs trigger none of the
// urgent rules. A test then changes the fields its rule depends on. Village id 1 is also the key
// the scenes use for defender counts and caps, so the two must stay in step.
Villager adult(std::uint64_t id) {
  Villager v;
  v.id = id;
  v.identity.given_name = "V" + std::to_string(id);
  v.identity.life_stage = LifeStage::Adult;
  v.role.village_id = 1;
  v.needs = VillagerNeeds{0.3f, 0.3f, 0.6f, 0.6f, 0.6f, 0.6f};
  v.personality.loyalty = 0.5f;
  // Hunting and building are allowed by default, so a test that wants the villager kept away from
  // animals or sites has to switch these off itself.
  v.status_flags.can_hunt = true;
  v.status_flags.can_build = true;
  return v;
}

TEST(VillagerActivity, BuildersAndAnchors) {
  struct Case {
    const char *name;
    // A plain function pointer is enough because the lambdas capture nothing; a case can change
    // the villager it is given and nothing else.
    void (*set)(Villager &);
    bool eligible;
  };
  // The skill limit is inclusive: 0.38 passes and 0.37 fails. The last three cases set skill to
  // 1.0, so their refusal must come from the flag, the life stage or death rather than from lack
  // of skill.
  const Case cases[] = {
      {"building focus", [](Villager &v) { v.role.work_focus = WorkFocus::Building; }, true},
      {"repair focus", [](Villager &v) { v.role.work_focus = WorkFocus::Repair; }, true},
      {"skilled", [](Villager &v) { v.skills.building = 0.38f; }, true},
      {"bound for a village site", [](Villager &v) { v.role.assigned_target_kind = "village-site"; }, true},
      {"nothing to build with", [](Villager &v) { v.skills.building = 0.37f; }, false},
      {"may not build", [](Villager &v) { v.status_flags.can_build = false; v.skills.building = 1.0f; }, false},
      {"child", [](Villager &v) { v.identity.life_stage = LifeStage::Child; v.skills.building = 1.0f; }, false},
      {"dead", [](Villager &v) { v.health.alive = false; v.skills.building = 1.0f; }, false},
  };
  for (const Case &c : cases) {
    Villager v = adult(1);
    c.set(v);
    EXPECT_EQ(is_eligible_builder(v), c.eligible) << c.name;
  }

  // Without a context there is neither an anchor nor a core tile to fall back on, so the tile is
  // empty and the movement is Idle even for a working focus.
  EXPECT_EQ(anchor_for_focus(nullptr, WorkFocus::Farming).tile, std::nullopt);
  EXPECT_EQ(anchor_for_focus(nullptr, WorkFocus::Farming).movement, MovementState::Idle);
  VillageRuntimeContext ctx;
  ctx.core_tile = {10, 10};
  // Building and Repair share this one slot, so a single anchor has to answer for both. Its tile
  // differs from the core tile, which lets the Mining check below prove the fallback to {10, 10}.
  ctx.focus_anchors[static_cast<std::size_t>(FocusSlot::BuildingAndRepair)] = GridPoint{3, 4};
  EXPECT_THAT(anchor_for_focus(&ctx, WorkFocus::Repair).tile, Optional(GridPoint{3, 4}));
  EXPECT_THAT(anchor_for_focus(&ctx, WorkFocus::Building).tile, Optional(GridPoint{3, 4}));
  EXPECT_THAT(anchor_for_focus(&ctx, WorkFocus::Mining).tile, Optional(GridPoint{10, 10}));
  // With a context an Idle focus rests; the Idle movement state is the answer for a null context,
  // so the two must not be confused.
  EXPECT_EQ(anchor_for_focus(&ctx, WorkFocus::Idle).movement, MovementState::Resting);
  EXPECT_EQ(anchor_for_focus(&ctx, WorkFocus::Hunting).movement, MovementState::Foraging);
  EXPECT_EQ(anchor_for_focus(&ctx, WorkFocus::Guarding).movement, MovementState::Patrolling);
  EXPECT_EQ(anchor_for_focus(&ctx, WorkFocus::Politics).movement, MovementState::Working);
}

// A village with its lists; `in` points into them.
struct ActivityScene {
  VillageRuntimeContext ctx;
  std::vector<ThreatEncounter> threats;
  std::vector<ConstructionSite> sites;
  std::vector<AnimalHerd> animals;
  std::vector<ResourceNode> nodes;
  // The activity step changes these counts when a villager joins or leaves a fight, so they carry
  // over between runs in the same scene. The caps are read through a const pointer and stay as the
  // test set them.
  std::unordered_map<std::uint64_t, std::uint32_t> counts;
  std::unordered_map<std::uint64_t, std::uint32_t> caps;
  PathCache paths;
  std::vector<RuntimeEvent> events;
  // Holds raw pointers to the members above. A copied scene would still point at the lists of the
  // one it was copied from, so build a scene in place and pass it by reference.
  ActivityInputs in;

  // Passing false leaves `ctx` in the scene but hides it from the activity step, which removes the
  // anchors and the core tile together.
  explicit ActivityScene(bool with_context = true) {
    // No focus anchors are set, so with a context a focus resolves to this tile; the farm fallback
    // test relies on it when it expects a target x of 20.
    ctx.core_tile = {20, 20};
    in.context = with_context ? &ctx : nullptr;
    in.threats = &threats;
    in.sites = &sites;
    in.animals = &animals;
    in.nodes = &nodes;
    in.defender_counts = &counts;
    in.defender_caps = &caps;
    in.paths = &paths;
    in.tick_count = 5;
  }
  void add_threat(std::int32_t x, std::int32_t y) {
    // The id uses the list size before the insert, so the first threat is "threat-0", the name the
    // fighter tests assign by hand. Growing the vector is harmless to `in`, which points at the
    // vector and not at its elements.
    threats.push_back(ThreatEncounter{"threat-" + std::to_string(threats.size()), "shore_wraith", x, y, 0.5f, true, 0, 1});
    // The flag is a separate input and is not derived from the list, so both are set together. A
    // test that ends a threat must clear both.
    in.threatened = true;
  }
  ActivityOutcome run(Villager &v) { return assign_villager_activity(v, in, events); }
};

// Checks focus and job text together, since several rules lead to the same focus and the job text
// tells which of them applied.
TEST(VillagerActivity, JobRulesTakeTheFirstThatApplies) {
  struct Case {
    const char *name;
    void (*set)(Villager &, ActivityScene &);
    WorkFocus focus;
    const char *job;
  };
  const Case cases[] = {
      {"unstable, no threat", [](Villager &v, ActivityScene &) { v.stress = 0.9f; }, WorkFocus::Idle,
       "emotionally unstable and pausing work"},
      {"unstable with a threat: a later rule",
       [](Villager &v, ActivityScene &s) {
         // Stress is even higher than in the case before, yet the pause does not apply because a
         // threat is present. The low safety need then puts the villager on guard.
         v.stress = 0.95f;
         s.add_threat(30, 30);
         v.needs.safety = 0.2f;
       },
       WorkFocus::Guarding, "watching the perimeter"},
      {"kin in distress, threat",
       [](Villager &, ActivityScene &s) {
         // The same distress leads to different work depending on danger: with a threat the
         // villager guards its kin, and in the next case, without one, it turns to food.
         s.in.kin_distress = 0.34f;
         s.add_threat(30, 30);
       },
       WorkFocus::Guarding, "protecting family near danger"},
      {"kin in distress", [](Villager &v, ActivityScene &s) { s.in.kin_distress = 0.4f; v.status_flags.can_hunt = false; },
       WorkFocus::Farming, "securing food for family"},
      {"withdrawn", [](Villager &v, ActivityScene &) { v.mental_state = MentalState::Withdrawn; }, WorkFocus::Idle,
       "withdrawing from duties"},
      {"argumentative in unrest",
       [](Villager &v, ActivityScene &s) {
         v.mental_state = MentalState::Argumentative;
         s.ctx.unrest = 0.48f;
       },
       WorkFocus::Politics, "arguing civic priorities"},
      {"panic, no slot",
       [](Villager &v, ActivityScene &s) {
         v.mental_state = MentalState::Panic;
         s.add_threat(30, 30);
         // A cap of 0 leaves no fighting slot, so panic ends in sheltering. The next case has no
         // cap entry, which counts as 1, and the same panic goes to the perimeter.
         s.caps[1] = 0;
       },
       WorkFocus::Idle, "panic freeze and shelter seeking"},
      {"panic with a slot",
       [](Villager &v, ActivityScene &s) {
         v.mental_state = MentalState::Panic;
         s.add_threat(30, 30);
       },
       WorkFocus::Guarding, "panic response at perimeter"},
      {"exhausted", [](Villager &v, ActivityScene &) { v.needs.rest = 0.94f; }, WorkFocus::Idle, "recovering"},
      {"starving", [](Villager &v, ActivityScene &) { v.needs.hunger = 0.82f; }, WorkFocus::Hunting, "seeking food"},
      {"builder under threat",
       [](Villager &v, ActivityScene &s) {
         v.role.work_focus = WorkFocus::Repair;
         v.skills.combat = 0.24f;
         s.add_threat(30, 30);
         // With no slot the builder cannot join the fight, so it keeps its Repair focus and the
         // threat shows up in its job text alone.
         s.caps[1] = 0;
       },
       WorkFocus::Repair, "rushing to the perimeter"},
      {"leader in unrest",
       [](Villager &v, ActivityScene &s) {
         s.ctx.leader_villager_id = v.id;
         s.ctx.unrest = 0.58f;
       },
       WorkFocus::Politics, "holding the settlement together"},
      {"the leader's call",
       [](Villager &v, ActivityScene &s) {
         // The leader is someone else, so the call depends on the village's legitimacy value and
         // on the villager's own bond to id 99; the two ids must match.
         s.ctx.leader_villager_id = 99;
         s.ctx.leadership_legitimacy = 0.46f;
         v.relationships.push_back({99, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, RelationKind::LeaderSubject, BondStatus::Close});
         v.skills.combat = 0.18f;
         s.add_threat(30, 30);
       },
       WorkFocus::Guarding, "answering the leader's call"},
      {"food shortage, better farmer",
       [](Villager &v, ActivityScene &s) {
         s.in.food_short = true;
         s.ctx.leader_villager_id = v.id;  // loyalty 1
         v.skills.farming = 0.5f;
         // Farming at 0.5 is the stronger skill, but the shortage rule still picks gathering at
         // 0.32, so this rule does not simply take the preferred focus.
         v.skills.gathering = 0.32f;
       },
       WorkFocus::Gathering, "covering a food shortage"},
      {"disloyal in open unrest",
       [](Villager &v, ActivityScene &s) {
         s.ctx.unrest = 0.7f;
         v.personality.loyalty = 0.0f;
       },
       WorkFocus::Politics, "arguing over village order"},
      {"suspicious", [](Villager &v, ActivityScene &) { v.memory.suspicion = 0.72f; }, WorkFocus::Guarding,
       "watching the perimeter"},
      {"idle in an organised village",
       [](Villager &v, ActivityScene &s) {
         s.ctx.organization = 0.68f;
         // Mining is now the strongest skill, so the return to work picks it. In the next case
         // organization is 0.5 instead of 0.68 and the villager stays idle.
         v.skills.mining = 0.4f;
       },
       WorkFocus::Mining, "returning to work"},
      {"idle, disorganised", [](Villager &, ActivityScene &s) { s.ctx.organization = 0.5f; }, WorkFocus::Idle, "resting"},
      {"no target, no purpose",
       [](Villager &v, ActivityScene &) {
         v.role.work_focus = WorkFocus::Farming;
         v.needs.purpose = 0.38f;
         // Crafting at 0.3 is the one raised skill, so it becomes the new focus in place of the
         // Farming focus the villager started with.
         v.skills.crafting = 0.3f;
       },
       WorkFocus::Crafting, "re-centering"},
  };
  for (const Case &c : cases) {
    // A fresh scene and villager for each case keep threats, caps and unrest from leaking into the
    // next one.
    ActivityScene scene;
    Villager v = adult(1);
    // Set before the case runs; the disorganised idle villager is expected to end with this same
    // job.
    v.role.primary_job = "resting";
    c.set(v, scene);
    scene.run(v);
    EXPECT_EQ(v.role.work_focus, c.focus) << c.name;
    EXPECT_EQ(v.role.primary_job, c.job) << c.name;
  }
}

TEST(VillagerActivity, FightersStayWithinTheDefenderCap) {
  ActivityScene scene;
  scene.add_threat(2, 0);
  scene.caps[1] = 2;
  // The step moves the count only on joining or leaving, so the test must enter the two existing
  // fighters itself, matching the flags set on a and b below.
  scene.counts[1] = 2;
  Villager a = adult(1);
  Villager b = adult(2);
  Villager c = adult(3);
  a.status_flags.in_combat = b.status_flags.in_combat = true;
  a.role.assigned_target_kind = b.role.assigned_target_kind = "threat";
  a.role.assigned_target_id = b.role.assigned_target_id = "threat-0";
  c.skills.combat = 0.4f;  // willing
  // The order matters: a and b run first, so if either wrongly gave up its slot, c would find room
  // and join, and the check on c would fail.
  scene.run(a);
  scene.run(b);
  scene.run(c);
  EXPECT_TRUE(a.status_flags.in_combat);
  EXPECT_EQ(a.role.activity_icon_key, "fighting");
  EXPECT_EQ(a.position.tile_x, 1);  // one step toward the threat
  EXPECT_EQ(a.position.movement_state, MovementState::Walking);
  EXPECT_FALSE(c.status_flags.in_combat);
  EXPECT_EQ(scene.counts[1], 2u);

  // With one of the two out of the fight the same willing villager joins
  // and takes the slot.
  ActivityScene again;
  again.add_threat(2, 0);
  again.caps[1] = 2;
  // One of two slots is taken, so c can join and the count goes from 1 to 2.
  again.counts[1] = 1;
  again.run(c);
  EXPECT_TRUE(c.status_flags.in_combat);
  EXPECT_THAT(c.role.assigned_target_id, Optional(std::string("threat-0")));
  EXPECT_EQ(again.counts[1], 2u);
  // An unwilling one (weak, unguarded, no pressing danger) stays out.
  Villager d = adult(4);
  // Emptying the count leaves both slots open, so d staying out can be put down to its
  // unwillingness and not to the cap.
  again.counts[1] = 0;
  again.run(d);
  EXPECT_FALSE(d.status_flags.in_combat);
}

TEST(VillagerActivity, AFighterWhoStopsFightingFreesItsSlot) {
  ActivityScene scene;
  scene.add_threat(5, 5);
  scene.caps[1] = 1;
  scene.counts[1] = 1;
  Villager was = adult(1);
  was.status_flags.in_combat = true;
  // A traveller also loses its combat flag, by another route that skips the rest of the turn.
  // Clearing the travel state makes this test exercise the fight-ending route.
  was.status_flags.travel_state.reset();
  was.position.tile_x = 5;
  was.position.tile_y = 5;
  // The list entry stays but is inactive, and the village flag is lowered with it, so nothing is
  // left to fight even though the villager stands on the threat's tile.
  scene.threats[0].active = false;  // the threat is gone
  scene.in.threatened = false;
  scene.run(was);
  EXPECT_FALSE(was.status_flags.in_combat);
  EXPECT_EQ(scene.counts[1], 0u);
  // Never below 0, and an absent count stays absent.
  scene.counts.clear();
  // The flag is raised again with no count entry behind it, so leaving the fight must cope with a
  // village that is missing from the map.
  was.status_flags.in_combat = true;
  scene.run(was);
  // Uses count() because operator[] would insert the missing key and hide the very thing being
  // checked.
  EXPECT_EQ(scene.counts.count(1), 0u);
}

TEST(VillagerActivity, TargetFallbacks) {
  // Hungry, unable to hunt, no context: no animal and no farm; a node.
  ActivityScene bare(false);
  bare.animals.push_back(AnimalHerd{"deer-1", "deer", 3, 0, 4, "grazing", std::nullopt});
  bare.nodes.push_back(ResourceNode{"node-1", "ore-seam", 0, 4, std::nullopt, std::nullopt, 5, 0, true, 1});
  Villager hungry = adult(1);
  hungry.needs.hunger = 0.75f;
  hungry.needs.purpose = 0.42f;
  // A deer herd is close by, but without permission to hunt it is passed over. With no context
  // there is no farm either, which leaves the node at {0, 4}.
  hungry.status_flags.can_hunt = false;
  hungry.status_flags.can_build = false;
  bare.run(hungry);
  EXPECT_EQ(hungry.role.assigned_target_kind, "resource-node");
  EXPECT_EQ(hungry.role.activity_icon_key, "mining");

  // A site taken by another builder is dropped for the nearest open one.
  ActivityScene scene;
  // site-a is nearest at x 1 but belongs to villager 7. Of the two left, site-c at x 4 is assigned
  // to this builder and beats the unassigned site-b at x 9.
  scene.sites.push_back(ConstructionSite{"site-a", 1, "house", "p", 1, 0, 1, 1, 0, {}, 7, 0, 10, true});
  scene.sites.push_back(ConstructionSite{"site-b", 1, "house", "p", 9, 0, 1, 1, 0, {}, std::nullopt, 0, 10, true});
  scene.sites.push_back(ConstructionSite{"site-c", 1, "house", "p", 4, 0, 1, 1, 0, {}, 2, 0, 10, true});
  Villager builder = adult(2);
  builder.role.work_focus = WorkFocus::Building;
  builder.role.assigned_target_kind = "construction-site";
  // The builder starts out bound for the taken site, so the test covers letting go of an existing
  // target as well as finding a new one.
  builder.role.assigned_target_id = "site-a";
  scene.run(builder);
  EXPECT_THAT(builder.role.assigned_target_id, Optional(std::string("site-c")));  // its own, and nearer
  EXPECT_EQ(builder.role.activity_icon_key, "building");

  // A hungry hunter without animals farms at the farm anchor.
  ActivityScene farm;
  Villager hunter = adult(3);
  hunter.needs.hunger = 0.75f;
  hunter.status_flags.can_build = false;
  farm.run(hunter);
  EXPECT_EQ(hunter.role.assigned_target_kind, "farm-anchor");
  EXPECT_EQ(hunter.position.target_tile_x, 20);
}

TEST(VillagerActivity, IconsAtTheFocusAnchor) {
  struct Case {
    WorkFocus focus;
    // Both values are optional because having none is a valid result: Guarding at its anchor shows
    // no icon, and the anchor trips other than Politics carry no target kind.
    std::optional<std::string> icon;
    std::optional<std::string> kind;
  };
  // Icons are shared between focuses, so an icon does not identify the focus: Channeling shows
  // "guarding" and Crafting shows "building".
  const Case cases[] = {
      {WorkFocus::Gathering, "hauling", std::nullopt},  {WorkFocus::Channeling, "guarding", std::nullopt},
      {WorkFocus::Guarding, std::nullopt, std::nullopt}, {WorkFocus::Crafting, "building", std::nullopt},
      {WorkFocus::Politics, "politics", "village-square"},
  };
  for (const Case &c : cases) {
    ActivityScene scene;
    Villager v = adult(1);
    v.status_flags.can_build = false;
    v.role.work_focus = c.focus;
    scene.run(v);
    EXPECT_EQ(v.role.activity_icon_key, c.icon) << json_name(c.focus);
    EXPECT_EQ(v.role.assigned_target_kind, c.kind) << json_name(c.focus);
  }
}

TEST(VillagerActivity, IdleVillagersReportAndTakeUpStandbyWork) {
  ActivityScene scene(false);  // no context: no anchor, no target
  Villager v = adult(1);
  v.role.work_focus = WorkFocus::Mining;
  v.status_flags.can_build = false;
  // The one raised skill, so it decides which standby work is taken up once mining is given up.
  v.skills.gathering = 0.3f;
  for (int tick = 1; tick <= 12; ++tick) {
    // The tick is advanced by hand because the step does not do it; the events are stamped with
    // it, as the check for tick 6 shows.
    scene.in.tick_count = static_cast<std::uint64_t>(tick);
    scene.run(v);
    // Checked inside the loop because the focus changes on the sixth tick and the final state no
    // longer shows that Mining was kept until then.
    if (tick < 6) {
      EXPECT_EQ(v.role.work_focus, WorkFocus::Mining) << tick;
    }
  }
  // Taking up standby work on the sixth tick does not restart the count; without a target it runs
  // on to 12, which is why two more reports follow the change of focus.
  EXPECT_EQ(v.status_flags.idle_ticks, 12u);
  // Sixth tick: standby focus (mining skill 0 < 0.24, gathering 0.3).
  EXPECT_EQ(v.role.work_focus, WorkFocus::Gathering);
  EXPECT_EQ(v.role.primary_job, "reacquiring gathering work");
  EXPECT_THAT(scene.events,
              ElementsAre(Field(&RuntimeEvent::title, "V1 remains without assignment"),
                          Field(&RuntimeEvent::title, "V1 re-enters active duty"),
                          Field(&RuntimeEvent::title, "V1 remains without assignment"),
                          Field(&RuntimeEvent::title, "V1 remains without assignment")));
  EXPECT_EQ(scene.events[0].body, "V1 has been on standby for 4 windows.");
  EXPECT_EQ(scene.events[1].body, "V1 moved out of standby and is now focused on gathering.");
  EXPECT_EQ(scene.events[1].tick, 6u);
  // The reason is built from the current focus, so it names gathering and not the mining the
  // villager began with.
  EXPECT_EQ(v.status_flags.idle_reason, "gathering-no-target");
  EXPECT_EQ(v.position.movement_state, MovementState::Idle);

  // Children never count idle ticks; a villager with a target resets them.
  Villager child = adult(2);
  child.identity.life_stage = LifeStage::Child;
  // Starts with a count above zero so the test can tell a reset from merely not counting.
  child.status_flags.idle_ticks = 5;
  scene.run(child);
  EXPECT_EQ(child.status_flags.idle_ticks, 0u);
}

TEST(VillagerActivity, BoatTripsAndTravellers) {
  // A strip of land split by deep water: x 0..2 land, 3..5 deep, 6..8 land.
  TerrainMask grid{9, 1, {}};
  // The deep tiles at x 3, 4 and 5 fill the full height of a one-row map, so no land route around
  // them exists.
  for (int x = 0; x < 9; ++x) grid.tiles.push_back(x >= 3 && x <= 5 ? TileClass::DeepWater : TileClass::Land);
  // Holds a pointer to `grid` and not a copy, so the grid must outlive this value and the scene
  // that later receives it.
  const PathTerrain terrain{&grid, nullptr};
  Villager v = adult(1);
  // The weights are all 1.0 here and the answer is still 0, so a missing grid outweighs any wish
  // for a boat. The check two lines down is the reverse: all weights are 0, yet the lack of a land
  // path forces 2.
  EXPECT_EQ(should_use_boat(v, {8, 0}, PathTerrain{}, 1.0f, 1.0f, 1.0f, 1.0f), 0);  // no grid
  EXPECT_EQ(should_use_boat(v, {0, 0}, terrain, 1.0f, 1.0f, 1.0f, 1.0f), 0);       // already there
  EXPECT_EQ(should_use_boat(v, {8, 0}, terrain, 0.0f, 0.0f, 0.0f, 0.0f), 2);       // only by water
  EXPECT_EQ(should_use_boat(v, {2, 0}, terrain, 0.58f, 0.5f, 0.3f, 0.08f), 0);    // short walk on land
  // Repeats the crossing that just returned 2; being on a trip already turns the answer to 0. The
  // state also stays set for the traveller run below.
  v.status_flags.travel_state = "trade";
  EXPECT_EQ(should_use_boat(v, {8, 0}, terrain, 0.0f, 0.0f, 0.0f, 0.0f), 0);
  EXPECT_EQ(mean_path_travel_cost({}, terrain), 0.0f);

  // A traveller crosses by boat and skips the rest of the turn.
  ActivityScene scene;
  // Keyed by villager id. The entry is planted so the test can show that a traveller's stored
  // walking path is dropped.
  scene.paths[1] = VillagerPathState{};
  // Leftovers from before the trip: the combat flag, the idle count and the icon must all be
  // cleared although the normal turn is skipped.
  v.status_flags.in_combat = true;
  v.status_flags.idle_ticks = 3;
  v.role.activity_icon_key = "fighting";
  scene.run(v);
  EXPECT_EQ(v.role.work_focus, WorkFocus::Hauling);
  EXPECT_EQ(v.role.primary_job, "crossing by boat");
  EXPECT_EQ(v.role.activity_icon_key, std::nullopt);
  EXPECT_FALSE(v.status_flags.in_combat);
  EXPECT_EQ(v.position.movement_state, MovementState::Walking);
  EXPECT_EQ(v.status_flags.idle_ticks, 0u);
  EXPECT_EQ(v.status_flags.idle_reason, "traveling-by-boat");
  EXPECT_TRUE(scene.paths.empty());

  // A resource node across the water is reached by boat.
  ActivityScene island;
  island.in.terrain = terrain;
  // The miner starts at {0, 0}, so this node lies beyond the deep water and the boat is the sole
  // way there.
  island.nodes.push_back(ResourceNode{"node-9", "ore-seam", 8, 0, std::nullopt, std::nullopt, 5, 0, true, 1});
  Villager miner = adult(2);
  miner.role.work_focus = WorkFocus::Mining;
  miner.status_flags.can_build = false;
  island.run(miner);
  // The boat changes both target kind and icon: an ore seam reached on foot gives "resource-node"
  // and "mining", as in the fallback test. The target tile is left empty for the crossing.
  EXPECT_EQ(miner.role.assigned_target_kind, "resource-boat");
  EXPECT_EQ(miner.role.activity_icon_key, "hauling");
  EXPECT_EQ(miner.position.target_tile_x, std::nullopt);
}

}  // namespace
}  // namespace vc::game
