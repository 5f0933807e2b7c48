/*
 * Rewrites villagers' relationship lists in two passes that callers run separately: one rebuilds
 * the bond to the village leader, the other lets peer bonds drift a little. Both find records
 * through maps from id to position built at the start, which stay right because neither pass adds,
 * removes or reorders villagers, villages or households. The drift changes bonds in place but only
 * queues separations, and carries them out after the last villager has drifted. Both passes take a
 * bond's status from the same rule function. Events are appended to the caller's list.
 */
#include "game/bonds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "game/id_index.h"
#include "game/numeric.h"

namespace vc::game {
namespace {

// The pointer leads into the map and lasts as long as the map is left alone; null means the id is
// unknown.
const std::size_t *find_position(const IdPositions &positions, std::uint64_t id) {
  const auto it = positions.find(id);
  return it == positions.end() ? nullptr : &it->second;
}

// Kin bonds and LeaderSubject are left out, so the drift does not touch them.
bool is_peer_kind(RelationKind kind) {
  return kind == RelationKind::Partner || kind == RelationKind::Spouse || kind == RelationKind::Friend ||
         kind == RelationKind::Rival;
}

// Compares ids alone: with several bonds to the same villager the earliest in the list wins,
// whatever its kind.
VillagerRelationship *first_bond_to(Villager &villager, std::uint64_t other_id) {
  for (VillagerRelationship &bond : villager.relationships) {
    if (bond.villager_id == other_id) return &bond;
  }
  return nullptr;
}

// Summed weights of the memories about each subject under a key prefix.
std::map<std::uint64_t, float> weights_by_subject(const Villager &villager, std::string_view prefix) {
  std::map<std::uint64_t, float> sums;
  for (const MemoryTag &tag : villager.memory.tags) {
    if (!tag.subject_villager_id || !std::string_view(tag.tag).starts_with(prefix)) continue;
    float &sum = sums[*tag.subject_villager_id];
    sum = sum + tag.weight;
  }
  // Limited after adding up, so memories of 0.7 and 0.6 about one villager count as 1.
  for (auto &[subject, sum] : sums) sum = clamp01(sum);
  return sums;
}

float weight_of(const std::map<std::uint64_t, float> &weights, std::uint64_t subject) {
  const auto it = weights.find(subject);
  return it == weights.end() ? 0.0f : it->second;
}

// The separation roll of a couple: a fraction in [0, 1) from both ids and
// the tick's noise base.
float separation_roll(std::uint64_t self_id, std::uint64_t other_id, float noise_base) {
  // The ids have different factors, so swapping them gives another sum; the drift passes the
  // smaller id first. For ids 1 and 2 it is 24.149 + 143.382 = 167.531 before the noise base.
  const float x = u64_to_f32(other_id) * 0.23f * 311.7f + u64_to_f32(self_id) * 0.19f * 127.1f + noise_base;
  return sine_noise(x);
}

void separate(GameWorld &world, std::uint64_t a_id, std::uint64_t b_id, const IdPositions &positions,
              std::vector<RuntimeEvent> &pending_events) {
  const std::size_t *ia = find_position(positions, a_id);
  const std::size_t *ib = find_position(positions, b_id);
  if (ia == nullptr || ib == nullptr || *ia == *ib) return;
  Villager &a = world.villagers[*ia];
  Villager &b = world.villagers[*ib];
  if (!a.alive() || !b.alive()) return;
  // One link in either direction is enough. After a separation none of the four is left, so a
  // later call for the same pair ends here without an event.
  const bool couple = a.partner_id == b.id || a.spouse_id == b.id || b.partner_id == a.id || b.spouse_id == a.id;
  if (!couple) return;
  const std::uint64_t tick = world.clock.tick_count;
  for (auto [self, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    self->partner_id.reset();
    if (self->spouse_id == other->id) self->spouse_id.reset();
    self->marriage_state = MarriageState::Separated;
    self->courtship_partner_id.reset();
    self->courtship_since_tick = tick;
    self->courtship_stage = 0;
    if (VillagerRelationship *bond = first_bond_to(*self, other->id)) {
      // Rival is not a couple kind, so this bond cannot queue another separation; the drift may
      // later turn it into a friendship.
      bond->kind = RelationKind::Rival;
      bond->status = BondStatus::Strained;
      bond->grievance = clamp01(bond->grievance + 0.24f);
      bond->trust = clamp01(bond->trust - 0.22f);
      bond->respect = clamp01(bond->respect - 0.22f);
    }
  }
  pending_events.push_back(RuntimeEvent{tick, "family", a.identity.given_name + " and " + b.identity.given_name + " separate",
                                        "Sustained stress and grievances pushed the household pair into separation.", a.id,
                                        a.role.village_id});
}

}  // namespace

BondStatus bond_status_for(float grievance, float warmth) {
  if (grievance >= 0.7f) return BondStatus::Hostile;
  if (grievance >= 0.5f) return BondStatus::Strained;
  if (warmth >= 0.8f) return BondStatus::Close;
  if (warmth >= 0.56f) return BondStatus::Warm;
  return BondStatus::Neutral;
}

// The gap between the limits keeps a pair from swapping back and forth: at grievance 0.5 a friend
// stays a friend and a rival stays a rival.
RelationKind peer_kind_after(RelationKind kind, float grievance, float affinity) {
  if (kind == RelationKind::Friend && (grievance >= 0.72f || (affinity <= 0.06f && grievance >= 0.7f))) {
    return RelationKind::Rival;
  }
  if (kind == RelationKind::Rival && affinity >= 0.44f && grievance <= 0.38f) return RelationKind::Friend;
  return kind;
}

float separation_chance(float strain) {
  if (strain < 0.66f) return 0.0f;
  return min_f(max_f(strain - 0.58f, 0.0f), 0.34f);
}

float bond_toward_score(const Villager &villager, std::uint64_t other_id) {
  for (const VillagerRelationship &bond : villager.relationships) {
    if (bond.villager_id == other_id) {
      return 0.42f * bond.trust + 0.4f * bond.respect - 0.32f * bond.grievance - 0.16f * bond.rivalry;
    }
  }
  return 0.2f * villager.personality.loyalty;
}

void refresh_leader_bonds(GameWorld &world) {
  const auto villages = first_positions(world.villages);
  const auto households = first_positions(world.households);
  for (Villager &villager : world.villagers) {
    const std::size_t *village_at = find_position(villages, villager.role.village_id);
    std::optional<std::uint64_t> leader;
    if (village_at != nullptr) leader = world.villages[*village_at].leader_villager_id;
    // An empty leader does not equal an id, so this clears it just for the leader itself.
    if (leader == villager.id) leader.reset();
    // Only one LeaderSubject bond stays: the first that names the leader.
    bool kept = false;
    // Runs for villagers without a leader too, so their old leader bonds go before the continue
    // below. With leader 3 and LeaderSubject bonds to 2, 3 and 3, the first to 3 stays; other
    // kinds are passed over.
    std::erase_if(villager.relationships, [&](const VillagerRelationship &bond) {
      if (bond.kind != RelationKind::LeaderSubject) return false;
      if (leader && bond.villager_id == *leader && !kept) {
        kept = true;
        return false;
      }
      return true;
    });
    if (!leader) continue;

    float hl = 0.32f;
    float hg = 0.22f;
    float hs = 0.42f;
    if (const std::size_t *h = find_position(households, villager.role.household_id)) {
      hl = world.households[*h].loyalty_to_leader;
      hg = world.households[*h].grievance;
      hs = world.households[*h].security;
    }
    // A leader can only have come from a village that was found, so village_at is not null here.
    const float unrest = world.villages[*village_at].unrest;
    const float loyalty = villager.personality.loyalty;
    // With the fallback household values, loyalty 0.5 and unrest 0.5, trust is 0.1984 + 0.0756 +
    // 0.06 = 0.334, warmth 0.3076 and grievance 0.2372, which makes the status Neutral.
    const float trust = clamp01(0.62f * hl + 0.18f * hs + 0.12f * loyalty);
    const float warmth = clamp01(0.68f * hl + 0.18f * loyalty);
    const float grievance = clamp01(0.76f * hg + 0.14f * unrest);
    const float tension = clamp01(0.22f * unrest + 0.16f * (1.0f - hs) + 0.12f * villager.memory.suspicion);
    const BondStatus status = bond_status_for(grievance, warmth);
    // The erase above left at most one LeaderSubject bond, and that one names the leader, so the
    // kind alone finds it.
    auto bond = std::find_if(villager.relationships.begin(), villager.relationships.end(),
                             [&](const VillagerRelationship &b) { return b.kind == RelationKind::LeaderSubject; });
    if (bond == villager.relationships.end()) {
      villager.relationships.push_back(
          VillagerRelationship{*leader, trust, 0.0f, tension, warmth, grievance, RelationKind::LeaderSubject, status});
    } else {
      bond->trust = trust;
      bond->respect = warmth;
      bond->grievance = grievance;
      bond->rivalry = tension;
      bond->status = status;
    }
  }
}

void drift_peer_bonds(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  const std::uint64_t tick = world.clock.tick_count;
  if (tick == 0 || tick % 2 != 0) return;
  // One base serves the whole tick; the ids tell the couples' rolls apart. For tick 2 and seed 5
  // it is (16 xor 5) x 0.0137 = 21 x 0.0137 = 0.2877.
  const float noise_base = u64_to_f32(std::rotl(tick, 3) ^ world.seed) * 0.0137f;
  const auto villages = first_positions(world.villages);
  const auto positions = first_positions(world.villagers);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> queued;

  for (Villager &self : world.villagers) {
    if (!self.alive()) continue;
    const auto harm = weights_by_subject(self, "harm:");
    const auto help = weights_by_subject(self, "help:");
    const std::size_t *village_at = find_position(villages, self.role.village_id);
    const float unrest = village_at != nullptr ? world.villages[*village_at].unrest : 0.24f;
    for (std::size_t j = 0; j < self.relationships.size(); ++j) {
      if (!is_peer_kind(self.relationships[j].kind)) continue;
      const std::size_t *other_at = find_position(positions, self.relationships[j].villager_id);
      if (other_at == nullptr) continue;
      // What this bond needs of the other villager, read before the bond
      // (which may even name the villager itself) changes.
      const Villager &other = world.villagers[*other_at];
      const std::uint64_t other_id = other.id;
      const bool other_alive = other.alive();
      const bool same_village = other.role.village_id == self.role.village_id;
      const WorkFocus other_focus = other.role.work_focus;
      const std::uint64_t other_household = other.role.household_id;
      const float other_stress = other.stress;
      VillagerRelationship &bond = self.relationships[j];
      // This branch and the next leave kind and status as they were and skip the separation check.
      if (!other_alive) {
        bond.grievance = clamp01(bond.grievance + 0.01f);
        continue;
      }
      if (!same_village) {
        bond.trust = clamp01(bond.trust - 0.008f);
        bond.respect = clamp01(bond.respect - 0.008f);
        continue;
      }
      const float step =
          (self.role.work_focus == other_focus && other_focus != WorkFocus::Idle) ? 0.016f : -0.004f;
      const float home = self.role.household_id == other_household ? 0.018f : 0.0f;
      const float h = weight_of(harm, other_id);
      const float p = weight_of(help, other_id);
      const float stress = self.stress;
      // The order matters: trust already uses the new grievance, and affinity uses all four new
      // values. The bond is written only afterwards, because these formulas still read its old
      // values.
      const float grievance = clamp01(bond.grievance + 0.5f * (stress + other_stress) * 0.024f + 0.01f * unrest +
                                      0.045f * h - 0.028f * p - 0.45f * home - 0.006f * self.personality.kindness);
      const float trust = clamp01(bond.trust + step + home + 0.042f * p - 0.03f * h + 0.012f * (1.0f - stress) -
                                  0.014f * grievance);
      const float warmth =
          clamp01(bond.respect + 0.44f * home + 0.024f * p - 0.018f * h + 0.01f * (1.0f - stress) - 0.006f * unrest);
      const float tension = clamp01(bond.rivalry + 0.008f * unrest + 0.006f * self.memory.suspicion + 0.03f * h -
                                    0.01f * home);
      const float affinity =
          clamp01(0.4f * trust + 0.34f * warmth + 0.16f * bond.affection - 0.3f * grievance - 0.16f * tension);
      bond.grievance = grievance;
      bond.trust = trust;
      bond.respect = warmth;
      bond.rivalry = tension;
      bond.kind = peer_kind_after(bond.kind, grievance, affinity);
      bond.status = bond_status_for(grievance, warmth);
      const bool couple = bond.kind == RelationKind::Partner || bond.kind == RelationKind::Spouse;
      // The villager with the smaller id judges for the couple, by its own stress, trust and
      // belonging, so the other side adds no second roll. A bond to itself is ruled out as well.
      if (!couple || self.id >= other_id) continue;
      const float strain = clamp01(0.52f * grievance + 0.28f * stress + 0.2f * unrest - 0.24f * trust -
                                   0.18f * self.needs.belonging);
      // Needed before the roll: below 0.66 the chance is 0, and a roll of exactly 0 would still
      // pass the >= test.
      if (strain < 0.66f) continue;
      const float chance = separation_chance(strain);
      // Queued and not done at once, since a separation rewrites bonds on both sides while others
      // may have yet to drift.
      if (chance >= separation_roll(self.id, other_id, noise_base)) queued.emplace_back(self.id, other_id);
    }
  }

  std::set<std::pair<std::uint64_t, std::uint64_t>> done;
  for (const auto &[a, b] : queued) {
    // Two couple bonds to the same villager can queue the pair twice.
    if (!done.insert(std::minmax(a, b)).second) continue;
    separate(world, a, b, positions, pending_events);
  }
}

}  // namespace vc::game
