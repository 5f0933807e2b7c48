// Bonds: the status rule, regard, bonds to the leader, the drift of peer
// bonds on even ticks, friends and rivals, and separations.
#include "game/bonds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/memory.h"

namespace vc::game {
namespace {

using ::testing::Optional;

// The rest stays at its defaults, which the expected numbers below count on: alive, and with no
// loyalty, kindness or suspicion.
Villager person(std::uint64_t id, std::uint64_t village_id, std::uint64_t household_id) {
  Villager v;
  v.id = id;
  v.identity.given_name = "V" + std::to_string(id);
  v.identity.life_stage = LifeStage::Adult;
  v.role.village_id = village_id;
  v.role.household_id = household_id;
  return v;
}

VillageRecord village(std::uint64_t id, std::optional<std::uint64_t> leader, float unrest) {
  VillageRecord v;
  v.id = id;
  v.name = "Village " + std::to_string(id);
  v.leader_villager_id = leader;
  v.unrest = unrest;
  return v;
}

// trust, attraction, tension, warmth, grievance
VillagerRelationship bond(std::uint64_t other, RelationKind kind, float trust, float warmth, float grievance,
                          float tension = 0.0f, float attraction = 0.0f) {
  // The record is filled by position, and its order differs from this helper's parameters:
  // attraction and tension come before warmth and grievance.
  return VillagerRelationship{other, trust, attraction, tension, warmth, grievance, kind, BondStatus::Neutral};
}

TEST(Bonds, StatusRuleAndKindChanges) {
  struct StatusCase {
    float grievance, warmth;
    BondStatus status;
  };
  // The cases sit on a limit or just under it. The first two have warmth 1, which shows that
  // grievance decides before warmth is looked at.
  for (const StatusCase &c : {StatusCase{0.7f, 1.0f, BondStatus::Hostile}, StatusCase{0.5f, 1.0f, BondStatus::Strained},
                              StatusCase{0.49f, 0.8f, BondStatus::Close}, StatusCase{0.0f, 0.56f, BondStatus::Warm},
                              StatusCase{0.0f, 0.55f, BondStatus::Neutral}}) {
    EXPECT_EQ(bond_status_for(c.grievance, c.warmth), c.status) << c.grievance << " " << c.warmth;
  }
  struct KindCase {
    RelationKind kind;
    float grievance, affinity;
    RelationKind after;
  };
  // Friends turn at 0.72 whatever the affinity; at 0.71 it takes affinity 0.06 or less, so 0.05
  // turns and 0.07 does not. Rivals need both limits at once. Couple kinds stay even at grievance
  // 1.
  const KindCase kinds[] = {
      {RelationKind::Friend, 0.71f, 0.05f, RelationKind::Rival},
      {RelationKind::Friend, 0.71f, 0.07f, RelationKind::Friend},
      {RelationKind::Friend, 0.72f, 0.9f, RelationKind::Rival},
      {RelationKind::Friend, 0.69f, 0.0f, RelationKind::Friend},
      {RelationKind::Rival, 0.38f, 0.44f, RelationKind::Friend},
      {RelationKind::Rival, 0.39f, 0.9f, RelationKind::Rival},
      {RelationKind::Rival, 0.0f, 0.43f, RelationKind::Rival},
      {RelationKind::Spouse, 1.0f, 0.0f, RelationKind::Spouse},
      {RelationKind::Partner, 1.0f, 0.0f, RelationKind::Partner},
  };
  for (const KindCase &c : kinds) {
    EXPECT_EQ(peer_kind_after(c.kind, c.grievance, c.affinity), c.after)
        << display_name(c.kind) << " " << c.grievance << " " << c.affinity;
  }
  // The chance jumps at 0.66 instead of growing from 0, and strain 0.92 is where 0.92 - 0.58 meets
  // the cap of 0.34.
  EXPECT_EQ(separation_chance(0.65f), 0.0f);
  EXPECT_NEAR(separation_chance(0.66f), 0.08f, 1e-6f);
  EXPECT_NEAR(separation_chance(0.8f), 0.22f, 1e-6f);
  EXPECT_EQ(separation_chance(0.92f), 0.34f);
  EXPECT_EQ(separation_chance(1.0f), 0.34f);
}

TEST(Bonds, RegardComesFromTheFirstBondOrFromLoyalty) {
  Villager v = person(1, 1, 1);
  v.personality.loyalty = 0.5f;
  EXPECT_FLOAT_EQ(bond_toward_score(v, 2), 0.1f);
  // Both bonds name villager 2. The first gives -0.32 - 0.16 = -0.48; the second would give 0.82
  // if it were read instead.
  v.relationships = {bond(2, RelationKind::Friend, 0.0f, 0.0f, 1.0f, 1.0f),
                     bond(2, RelationKind::Rival, 1.0f, 1.0f, 0.0f)};
  // Not clamped: the first bond's regard is negative.
  EXPECT_FLOAT_EQ(bond_toward_score(v, 2), -0.48f);
}

TEST(Bonds, LeaderBondsFollowTheLeaderAndTheHousehold) {
  GameWorld world;
  world.villages = {village(1, 3, 0.5f)};
  Household h;
  h.id = 1;
  h.village_id = 1;
  h.loyalty_to_leader = 1.0f;
  h.grievance = 0.0f;
  h.security = 1.0f;
  world.households = {h};
  Villager subject = person(1, 1, 1);
  subject.personality.loyalty = 1.0f;
  // A bond to the former leader, and a kin bond to it that stays.
  subject.relationships = {bond(2, RelationKind::LeaderSubject, 1.0f, 1.0f, 0.0f),
                           bond(2, RelationKind::Sibling, 0.5f, 0.5f, 0.0f)};
  // Household 9 is not in the world, so the fallback values apply, while village 1 still gives
  // this villager leader 3.
  Villager no_household = person(2, 1, 9);
  no_household.health.alive = false;  // the dead keep their leader bond too
  Villager leader = person(3, 1, 1);
  leader.relationships = {bond(2, RelationKind::LeaderSubject, 1.0f, 1.0f, 0.0f)};
  world.villagers = {subject, no_household, leader};
  refresh_leader_bonds(world);

  ASSERT_EQ(world.villagers[0].relationships.size(), 2u);
  EXPECT_EQ(world.villagers[0].relationships[0].kind, RelationKind::Sibling);
  // The old leader bond is erased and the new one appended, so the sibling bond has moved to the
  // front.
  const VillagerRelationship &b = world.villagers[0].relationships[1];
  EXPECT_EQ(b.villager_id, 3u);
  EXPECT_EQ(b.kind, RelationKind::LeaderSubject);
  // Household loyalty, security and personal loyalty are all 1: trust is 0.62 + 0.18 + 0.12,
  // warmth 0.68 + 0.18. Grievance 0.14 x 0.5 and tension 0.22 x 0.5 come from the unrest alone.
  EXPECT_FLOAT_EQ(b.trust, 0.92f);
  EXPECT_FLOAT_EQ(b.respect, 0.86f);
  EXPECT_FLOAT_EQ(b.grievance, 0.07f);
  EXPECT_FLOAT_EQ(b.rivalry, 0.11f);
  EXPECT_EQ(b.status, BondStatus::Close);
  // Without a household: loyalty 0.32, grievance 0.22, security 0.42.
  const VillagerRelationship &d = world.villagers[1].relationships.at(0);
  EXPECT_FLOAT_EQ(d.trust, 0.62f * 0.32f + 0.18f * 0.42f);
  EXPECT_FLOAT_EQ(d.grievance, 0.76f * 0.22f + 0.14f * 0.5f);
  // The leader has no bond to itself, and loses the one to its predecessor.
  EXPECT_TRUE(world.villagers[2].relationships.empty());

  // The attraction of a kept bond survives its rewrite; no leader: all go.
  world.villagers[0].relationships[1].affection = 0.4f;
  refresh_leader_bonds(world);
  EXPECT_EQ(world.villagers[0].relationships[1].affection, 0.4f);
  // Without a leader the erasing still runs: the subject is left with its sibling bond, the second
  // villager with nothing.
  world.villages[0].leader_villager_id.reset();
  refresh_leader_bonds(world);
  EXPECT_EQ(world.villagers[0].relationships.size(), 1u);
  EXPECT_TRUE(world.villagers[1].relationships.empty());
}

// Two villagers of village 1 (and a third elsewhere) with one bond each.
GameWorld peers(std::uint64_t tick) {
  // Villagers 1 and 2 share a village but not a household, so the home bonus is 0. The three bonds
  // of villager 1 each take another path: same village, other village, and a kind that does not
  // drift.
  GameWorld world;
  world.clock.tick_count = tick;
  world.seed = 5;
  world.villages = {village(1, std::nullopt, 0.5f), village(2, std::nullopt, 0.0f)};
  Villager a = person(1, 1, 1);
  Villager b = person(2, 1, 2);
  Villager c = person(3, 2, 3);
  a.relationships = {bond(2, RelationKind::Friend, 0.5f, 0.5f, 0.2f), bond(3, RelationKind::Friend, 0.5f, 0.5f, 0.2f),
                     bond(2, RelationKind::Sibling, 0.5f, 0.5f, 0.2f)};
  world.villagers = {a, b, c};
  return world;
}

TEST(Bonds, PeerBondsDriftOnlyOnEvenTicks) {
  // Tick 0 is even and still changes nothing. Comparing whole worlds covers more than the bonds.
  for (const std::uint64_t tick : {0ull, 1ull, 7ull}) {
    GameWorld world = peers(tick);
    const GameWorld before = world;
    std::vector<RuntimeEvent> events;
    drift_peer_bonds(world, events);
    EXPECT_EQ(world, before) << tick;
  }
  GameWorld world = peers(2);
  world.villagers[0].stress = 0.5f;
  world.villagers[1].stress = 0.5f;
  world.villagers[0].role.work_focus = WorkFocus::Farming;
  world.villagers[1].role.work_focus = WorkFocus::Farming;
  // This weight of 0.5 is the help term: it takes 0.028 x 0.5 = 0.014 off grievance and adds 0.042
  // x 0.5 = 0.021 to trust.
  add_memory_tag(world.villagers[0], "help:shared-food", 2u, 0.5f);
  add_memory_tag(world.villagers[0], "help:shared-food", std::nullopt, 1.0f);  // about no one: ignored
  std::vector<RuntimeEvent> events;
  drift_peer_bonds(world, events);
  const auto &bonds = world.villagers[0].relationships;
  // Same village, same work, help 0.5, unrest 0.5, stress 0.5 on both sides.
  const float grievance = 0.2f + 0.5f * 1.0f * 0.024f + 0.005f - 0.014f;
  // The expected value is 0.203. Trust then has to use this new grievance and not the old 0.2.
  EXPECT_NEAR(bonds[0].grievance, grievance, 1e-6f);
  EXPECT_NEAR(bonds[0].trust, 0.5f + 0.016f + 0.021f + 0.006f - 0.014f * grievance, 1e-6f);
  EXPECT_NEAR(bonds[0].respect, 0.5f + 0.012f + 0.005f - 0.003f, 1e-6f);
  EXPECT_NEAR(bonds[0].rivalry, 0.004f, 1e-6f);
  // Another village: only trust and warmth sink.
  EXPECT_FLOAT_EQ(bonds[1].trust, 0.492f);
  EXPECT_FLOAT_EQ(bonds[1].respect, 0.492f);
  EXPECT_FLOAT_EQ(bonds[1].grievance, 0.2f);
  // Kin bonds are left alone.
  EXPECT_EQ(bonds[2], bond(2, RelationKind::Sibling, 0.5f, 0.5f, 0.2f));

  // A bond to the dead keeps gathering grievance; the dead themselves do
  // not drift.
  world.villagers[1].health.alive = false;
  // A dead villager with a living friend: its own bond must stay at 0.2.
  world.villagers[1].relationships = {bond(1, RelationKind::Friend, 0.5f, 0.5f, 0.2f)};
  world.clock.tick_count = 4;
  // Copied before the call, because bonds is a reference to the list that the call changes.
  const float before = bonds[0].grievance;
  drift_peer_bonds(world, events);
  EXPECT_FLOAT_EQ(world.villagers[0].relationships[0].grievance, before + 0.01f);
  EXPECT_EQ(world.villagers[1].relationships[0].grievance, 0.2f);
  EXPECT_TRUE(events.empty());
}

// A married couple under full strain: separation chance 0.34 per even tick.
GameWorld strained_couple(bool two_bonds) {
  // Strain for villager 1 is 0.52 + 0.28 + 0.2 = 1, since grievance, stress and unrest are 1 and
  // trust is 0. The drift keeps it there: grievance is clamped at 1 and trust at 0, so the chance
  // is the same on each even tick until they separate.
  GameWorld world;
  world.seed = 11;
  world.villages = {village(1, std::nullopt, 1.0f)};
  Villager a = person(1, 1, 1);
  Villager b = person(2, 1, 1);
  a.spouse_id = a.partner_id = a.courtship_partner_id = 2;
  b.spouse_id = b.partner_id = b.courtship_partner_id = 1;
  a.marriage_state = b.marriage_state = MarriageState::Married;
  a.stress = b.stress = 1.0f;
  a.courtship_stage = b.courtship_stage = 1;
  a.role.household_id = 1;
  b.role.household_id = 2;
  a.relationships = {bond(2, RelationKind::Spouse, 0.0f, 0.3f, 1.0f)};
  if (two_bonds) a.relationships.push_back(bond(2, RelationKind::Partner, 0.0f, 0.3f, 1.0f));
  // Villager 2 holds a milder view of the bond, which does not help the couple: the smaller id
  // judges for both.
  b.relationships = {bond(1, RelationKind::Spouse, 0.5f, 0.5f, 0.4f)};
  world.villagers = {a, b};
  return world;
}

TEST(Bonds, StrainedCouplesSeparateOnceWithOneEvent) {
  for (const bool two_bonds : {false, true}) {
    GameWorld world = strained_couple(two_bonds);
    std::vector<RuntimeEvent> events;
    std::uint64_t tick = 0;
    // Allows up to 100 even ticks. The limit ends the loop if no separation comes, and the ASSERT
    // then reports it.
    while (events.empty() && tick < 200) {
      tick += 2;
      world.clock.tick_count = tick;
      drift_peer_bonds(world, events);
    }
    // With two bonds the same pair can be queued twice in one tick, and still exactly one event
    // must come out.
    ASSERT_EQ(events.size(), 1u) << "two bonds " << two_bonds;
    EXPECT_EQ(events[0], (RuntimeEvent{tick, "family", "V1 and V2 separate",
                                       "Sustained stress and grievances pushed the household pair into separation.", 1, 1}));
    for (const Villager &v : world.villagers) {
      EXPECT_EQ(v.partner_id, std::nullopt);
      EXPECT_EQ(v.spouse_id, std::nullopt);
      EXPECT_EQ(v.courtship_partner_id, std::nullopt);
      EXPECT_EQ(v.marriage_state, MarriageState::Separated);
      EXPECT_THAT(v.courtship_since_tick, Optional(tick));
      EXPECT_EQ(v.courtship_stage, 0);
      EXPECT_EQ(v.relationships[0].kind, RelationKind::Rival);
      // Set directly by the separation: villager 1's grievance is 1, which the status rule would
      // call Hostile.
      EXPECT_EQ(v.relationships[0].status, BondStatus::Strained);
    }
    // The second of the two bonds keeps its kind: only the first changes.
    if (two_bonds) {
      EXPECT_EQ(world.villagers[0].relationships[1].kind, RelationKind::Partner);
    }
    // Separated for good: no second event.
    events.clear();
    // In the second round the leftover Partner bond can still queue the pair. Separating then
    // finds no partner or spouse link on either side and adds no event.
    for (int i = 0; i < 20; ++i) {
      world.clock.tick_count += 2;
      drift_peer_bonds(world, events);
    }
    EXPECT_TRUE(events.empty());
  }
}

}  // namespace
}  // namespace vc::game
