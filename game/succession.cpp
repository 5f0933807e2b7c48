/*
 * Keeps the followed villager valid: a living one is left alone, a dead one is replaced from the
 * first tier that has an eligible candidate, and an unknown or absent one by the best-scoring
 * living adult. The tiers are filled from the villager list, then the selector ranks the chosen
 * tier by score and settles ties with a key mixed from the tick, the world seed and the
 * candidate's id. The same world on the same tick therefore gives the same successor. The outcome
 * is recorded as an event and written back to the world.
 */
#include "game/succession.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <optional>
#include <string>

#include "game/journal.h"
#include "game/numeric.h"

namespace vc::game {
namespace {

bool is_adult_or_elder(const Villager &v) {
  return v.identity.life_stage == LifeStage::Adult || v.identity.life_stage == LifeStage::Elder;
}

// A linear search that gives the first match, or null when the id is not in the list. The pointer
// refers into the caller's storage, so it must not outlive a change to that list.
const Villager *find_villager(std::span<const Villager> villagers, std::uint64_t id) {
  for (const Villager &v : villagers) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

bool contains(const std::vector<std::uint64_t> &ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Parent, child, or a shared parent, by either side's record.
bool is_close_kin(const Villager &d, const Villager &c) {
  if (contains(d.parent_ids, c.id) || contains(d.child_ids, c.id)) return true;
  // Both sides are asked because a link may be recorded on one villager and not on the other.
  if (contains(c.parent_ids, d.id) || contains(c.child_ids, d.id)) return true;
  // Compares ids alone, so siblings are found even when the shared parent is no longer in the
  // villager list.
  return std::any_of(c.parent_ids.begin(), c.parent_ids.end(), [&](std::uint64_t p) { return contains(d.parent_ids, p); });
}

// The best of the candidates by score, on equal scores (or NaN) by the
// higher tie key; one candidate is taken as it is.
std::optional<std::uint64_t> choose(const std::vector<const Villager *> &candidates, std::uint64_t seed,
                                    const std::function<float(const Villager &)> &score) {
  if (candidates.empty()) return std::nullopt;
  if (candidates.size() == 1) return candidates.front()->id;
  const Villager *best = candidates.front();
  float best_score = score(*best);
  std::uint64_t best_key = succession_tie_key(best->id, seed);
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const Villager *c = candidates[i];
    const float s = score(*c);
    const std::uint64_t key = succession_tie_key(c->id, seed);
    // With equal scores and keys 7 and 9 the candidate with 9 wins; when the keys are equal too,
    // the earlier candidate stays.
    if (s > best_score || (!(s < best_score) && key > best_key)) {
      best = c;
      best_score = s;
      best_key = key;
    }
  }
  return best->id;
}

// One step of the search. The constant goes into the tie seed so that different tiers break ties
// differently. The candidates point into the world's villager list and the score functions capture
// locals of the caller by reference, so a tier must not outlive the block that builds it.
struct Tier {
  std::uint64_t constant;
  std::vector<const Villager *> candidates;
  std::function<float(const Villager &)> score;
};

}  // namespace

std::vector<std::uint64_t> living_adult_ids(std::span<const Villager> villagers) {
  std::vector<std::uint64_t> ids;
  for (const Villager &v : villagers) {
    if (v.alive() && is_adult_or_elder(v)) ids.push_back(v.id);
  }
  return ids;
}

float bond_affinity(std::span<const VillagerRelationship> bonds, std::uint64_t other_id) {
  for (const VillagerRelationship &b : bonds) {
    // The first bond toward the villager decides and later duplicates are ignored. With the five
    // values all at 0.5 the result is 0.14.
    if (b.villager_id != other_id) continue;
    return 0.44f * b.trust + 0.26f * b.respect + 0.12f * b.affection - 0.36f * b.grievance - 0.18f * b.rivalry;
  }
  return 0.0f;
}

float heir_score(const Villager &v) {
  // The weights add up to 1.18, the most that inputs between 0 and 1 can give. Stress, hunger and
  // rest count inverted, so a villager with zeros everywhere still scores 0.32.
  return clamp_f(0.28f * v.personality.loyalty + 0.24f * v.skills.politics + 0.1f * v.skills.combat +
                     0.12f * v.needs.purpose + 0.12f * v.memory.hope + 0.14f * (1.0f - v.stress) +
                     0.1f * (1.0f - v.needs.hunger) + 0.08f * (1.0f - v.needs.rest),
                 0.0f, 1.4f);
}

std::uint64_t succession_tie_key(std::uint64_t id, std::uint64_t seed) {
  // Unsigned products wrap by definition. The multipliers are odd and the shift-xor steps can be
  // undone, so under one seed two different ids never share a key.
  std::uint64_t z = (id * 0xa24baed4963ee407ull) ^ seed;
  z ^= z >> 30;
  z *= 0xbf58476d1ce4e5b9ull;
  z ^= z >> 27;
  z *= 0x94d049bb133111ebull;
  z ^= z >> 31;
  return z;
}

void refresh_active_player(GameWorld &world) {
  const std::span<const Villager> villagers = world.villagers;
  const std::optional<std::uint64_t> current = world.active_player_villager_id;
  const Villager *mc = current ? find_villager(villagers, *current) : nullptr;
  // A dead villager that is still in the list passes this point with a non-null pointer, and its
  // bonds and family steer the search below.
  if (mc != nullptr && mc->alive()) return;

  const std::uint64_t tick = world.clock.tick_count;
  const std::uint64_t base = std::rotl(tick, 17) ^ world.seed;
  std::optional<std::uint64_t> successor;
  if (mc != nullptr) {
    const Villager &D = *mc;
    const auto bond_mix = [&D](const Villager &c) {
      // The dead villager's own feeling weighs 0.6 and the candidate's feeling in return 0.4; a
      // missing bond on either side adds 0.
      return 0.6f * bond_affinity(D.relationships, c.id) + 0.4f * bond_affinity(c.relationships, D.id);
    };
    const auto eligible = [&D](const Villager &c) { return c.id != D.id && c.alive() && is_adult_or_elder(c); };
    const auto by_ids = [&](std::initializer_list<std::uint64_t> first, const std::vector<std::uint64_t> &more) {
      std::vector<const Villager *> out;
      const auto add = [&](std::uint64_t id) {
        const Villager *c = find_villager(villagers, id);
        if (c == nullptr || !eligible(*c)) return;
        // A villager who is both spouse and partner enters once, so it cannot compete with itself.
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
      };
      for (const std::uint64_t id : first) add(id);
      for (const std::uint64_t id : more) add(id);
      return out;
    };
    const auto where = [&](const std::function<bool(const Villager &)> &keep) {
      std::vector<const Villager *> out;
      for (const Villager &c : villagers) {
        if (eligible(c) && keep(c)) out.push_back(&c);
      }
      return out;
    };
    std::vector<std::uint64_t> partners;
    if (D.spouse_id) partners.push_back(*D.spouse_id);
    if (D.partner_id) partners.push_back(*D.partner_id);
    const std::uint64_t village = D.role.village_id;
    // The order of the rows is the priority. All candidate lists are built before the walk, and a
    // villager may stand in several of them. Scores are compared within one tier only, so a weak
    // spouse still comes before an excellent neighbour.
    Tier tiers[] = {
        {0xa8d103f7112b44c3ull, by_ids({}, partners), bond_mix},
        {0x2f7b91c4da031088ull, by_ids({}, D.child_ids), bond_mix},
        {0x17ee55aa33127bc4ull, where([&](const Villager &c) { return c.role.household_id == D.role.household_id; }),
         [&](const Villager &c) { return 0.35f * heir_score(c) + bond_mix(c) + 0.2f; }},
        {0xc9d311af77e52014ull,
         where([&](const Villager &c) { return c.role.village_id == village && is_close_kin(D, c); }),
         [&](const Villager &c) { return 0.3f * heir_score(c) + bond_mix(c) + 0.15f; }},
        {0xf0913aa751a200d6ull, where([&](const Villager &c) { return c.role.village_id == village; }),
         [&](const Villager &c) { return heir_score(c) + 0.24f * bond_mix(c); }},
        {0x41de77821cc56af1ull, where([](const Villager &) { return true; }),
         [&](const Villager &c) { return heir_score(c) + 0.18f * bond_mix(c); }},
    };
    for (const Tier &tier : tiers) {
      if (tier.candidates.empty()) continue;
      const std::uint64_t seed = base ^ (D.id * 0x9e3779b97f4a7c15ull) ^ tier.constant;
      successor = choose(tier.candidates, seed, tier.score);
      // A tier with candidates always yields a successor, so the later ones are not consulted.
      break;
    }
  } else {
    // Without a villager to start from there are no bonds to weigh, so suitability alone ranks the
    // living adults of all villages.
    std::vector<const Villager *> adults;
    for (const Villager &c : villagers) {
      if (c.alive() && is_adult_or_elder(c)) adults.push_back(&c);
    }
    successor = choose(adults, base ^ 0x6d3ab4e190aa1172ull, heir_score);
  }

  if (successor) {
    if (successor == current) return;
    // The id was taken from this same list, so the lookup cannot come back null.
    const Villager *s = find_villager(villagers, *successor);
    push_event(world, RuntimeEvent{tick, "succession", "A new life is taken up",
                                   "Focus has shifted to villager " + std::to_string(*successor) +
                                       " by succession priority.",
                                   *successor, s->role.village_id});
    world.active_player_villager_id = successor;
    return;
  }
  if (!current) return;
  // The village is known only if the followed id still matched a villager.
  const std::optional<std::uint64_t> old_village =
      mc != nullptr ? std::optional<std::uint64_t>(mc->role.village_id) : std::nullopt;
  push_event(world, RuntimeEvent{tick, "succession", "No heir can lead right now",
                                 "No living adult is available to inherit focus yet.", std::nullopt, old_village});
  // Clearing the focus makes the next call without an heir return early, so the event is not
  // repeated each tick. It also drops the link to the dead villager: a later successor is picked
  // by suitability, not by kinship.
  world.active_player_villager_id.reset();
}

}  // namespace vc::game
