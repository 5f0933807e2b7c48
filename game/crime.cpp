/*
 * Turns the deaths of a tick into grief and the strain of the living into crime. Grief is dealt
 * out or eased first, so the stress it adds already counts when the crime scan reads the
 * villagers. The scan changes nothing and returns a list of incidents; a second pass applies them
 * one by one, so offenders are fixed before any harm is done, while blame uses village figures
 * that earlier incidents may have moved. Chance is noise over tick, seed and ids, with no
 * generator state to save. Records are found through position tables that hold only while the
 * lists keep their size and order.
 */
#include "game/crime.h"

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "game/memory.h"
#include "game/numeric.h"

namespace vc::game {
namespace {

bool is_adult_or_elder(const Villager &v) {
  return v.identity.life_stage == LifeStage::Adult || v.identity.life_stage == LifeStage::Elder;
}

// x = ((V a) 311.7 + (A b) 127.1) + t, with t from the tick rotated by k and
// the seed; the draw is the fraction of sin(x) x 43758.547.
float crime_noise(std::uint64_t tick_count, std::uint64_t seed, std::uint64_t village_id, std::uint64_t villager_id,
                  float a, float b, int k) {
  // The rotation moves a small tick count into higher bits before the seed is mixed in: tick 2
  // rotated by 21 becomes 4194304. Each kind of draw passes its own k, a and b, so one tick and
  // villager give separate figures for offence, detection and scapegoat.
  const float t = u64_to_f32(std::rotl(tick_count, k) ^ seed) * 0.0137f;
  const float x = ((u64_to_f32(village_id) * a) * 311.7f + (u64_to_f32(villager_id) * b) * 127.1f) + t;
  return sine_noise(x);
}

// Position of the first record with each id.
template <class T>
std::unordered_map<std::uint64_t, std::size_t> first_positions(const std::vector<T> &list) {
  std::unordered_map<std::uint64_t, std::size_t> positions;
  positions.reserve(list.size());
  // try_emplace leaves an existing entry alone, so with duplicate ids the first record wins.
  for (std::size_t i = 0; i < list.size(); ++i) positions.try_emplace(list[i].id, i);
  return positions;
}

// The positions must come from this same list. The returned pointer goes straight into the vector
// and dies with any reallocation.
template <class T>
T *at_id(std::vector<T> &list, const std::unordered_map<std::uint64_t, std::size_t> &positions, std::uint64_t id) {
  const auto it = positions.find(id);
  return it == positions.end() ? nullptr : &list[it->second];
}

template <class T>
const T *at_id(const std::vector<T> &list, const std::unordered_map<std::uint64_t, std::size_t> &positions,
               std::uint64_t id) {
  const auto it = positions.find(id);
  return it == positions.end() ? nullptr : &list[it->second];
}

// Looks up without inserting, unlike operator[], so asking about a village without an entry does
// not create one. Map is deduced, so a const map yields a pointer to const.
template <class Map>
auto *find_entry(Map &map, std::uint64_t key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// Raw and cooked food of the survival state plus the preserved food of the
// food system copy, each 0 when the village has none.
float village_food(const EconomyTick &economy, std::uint64_t village_id) {
  float food = 0.0f;
  if (const VillageSurvivalState *s = find_entry(economy.survival, village_id)) food = s->food_stock + s->cooked_food;
  float preserved = 0.0f;
  if (const VillageEconomyCopy *c = find_entry(economy.copies, village_id)) preserved = c->food_system.preserved_food;
  return food + preserved;
}

// What a mourner needs to know of one dead villager, copied out of the record. The village comes
// from the death report, the household from the villager record.
struct GriefEntry {
  std::string given_name;
  std::uint64_t household_id = 0;
  std::uint64_t village_id = 0;
};

}  // namespace

// Refusal leaves the switch and shares the final return, so the function has a result for any
// value. There is no default case, which lets a compiler warn about a new kind that is not
// handled.
std::string_view crime_label(CrimeKind kind) {
  switch (kind) {
    case CrimeKind::Theft: return "theft";
    case CrimeKind::Assault: return "assault";
    case CrimeKind::Sabotage: return "sabotage";
    case CrimeKind::Refusal: break;
  }
  return "refusal";
}

float crime_disposition_weight(CrimeDisposition disposition) {
  switch (disposition) {
    case CrimeDisposition::Lawful: return -0.16f;
    case CrimeDisposition::Opportunistic: return 0.04f;
    case CrimeDisposition::Violent: break;
  }
  return 0.16f;
}

float offence_draw(std::uint64_t tick_count, std::uint64_t seed, std::uint64_t village_id, std::uint64_t villager_id) {
  return crime_noise(tick_count, seed, village_id, villager_id, 0.19f, 0.37f, 21);
}

float detection_draw(std::uint64_t tick_count, std::uint64_t seed, std::uint64_t village_id, std::uint64_t offender_id) {
  return crime_noise(tick_count, seed, village_id, offender_id, 0.43f, 0.31f, 11);
}

float scapegoat_draw(std::uint64_t tick_count, std::uint64_t seed, std::uint64_t village_id, std::uint64_t offender_id) {
  return crime_noise(tick_count, seed, village_id, offender_id, 0.71f, 0.13f, 5);
}

// Each living villager is compared with each of the dead, and the weights add up in G, which then
// scales all the strain at once.
void spread_grief(GameWorld &world, std::span<const VillagerDeath> deaths, std::vector<RuntimeEvent> &pending_events) {
  const auto positions = first_positions(world.villagers);
  // Ordered by id: the order of the names in a griever's event.
  std::map<std::uint64_t, GriefEntry> dead;
  for (const VillagerDeath &death : deaths) {
    const Villager *d = at_id(world.villagers, positions, death.villager_id);
    if (d == nullptr) continue;
    // Keyed by id, so a villager reported twice is mourned once, with the village of the later
    // report.
    dead.insert_or_assign(d->id, GriefEntry{d->identity.given_name, d->role.household_id, death.village_id});
  }
  if (dead.empty()) return;
  const std::uint64_t tick = world.clock.tick_count;
  for (Villager &v : world.villagers) {
    if (!v.alive()) continue;
    float G = 0.0f;
    std::string kin_names;
    for (const auto &[id, d] : dead) {
      // A villager can be listed as dead while its record is still alive; it must not mourn
      // itself.
      if (id == v.id) continue;
      // The ties are tested from closest to loosest and only the first match counts: a parent in
      // the same household adds 0.26, not 0.26 + 0.12.
      if (is_kin_of(v, id)) {
        G += 0.26f;
        if (!kin_names.empty()) kin_names += ", ";
        kin_names += d.given_name;
        add_memory_tag(v, memory_key::kGriefKinLoss, id, 0.26f);
      } else if (v.role.household_id == d.household_id) {
        G += 0.12f;
        add_memory_tag(v, memory_key::kGriefHouseholdLoss, id, 0.12f);
      } else if (v.role.village_id == d.village_id) {
        G += 0.05f;
        // The memory of a village loss weighs 0.08, more than the 0.05 it adds to the strain. For
        // kin and household the two figures are equal.
        add_memory_tag(v, memory_key::kGriefVillageLoss, id, 0.08f);
      }
    }
    if (!(G > 0.0f)) continue;
    v.status_flags.grieving = true;
    // For one lost parent G is 0.26: stress rises by 0.1092, purpose falls by 0.0624, belonging by
    // 0.0468, and trauma rises by 0.078.
    v.stress = clamp01(v.stress + 0.42f * G);
    v.needs.purpose = clamp01(v.needs.purpose - 0.24f * G);
    v.needs.belonging = clamp01(v.needs.belonging - 0.18f * G);
    v.memory.trauma = clamp01(v.memory.trauma + 0.3f * G);
    // Only a stable villager becomes withdrawn; any other mental state is kept. One household and
    // one village loss give 0.17 and stay below the limit.
    if (G >= 0.18f && v.mental_state == MentalState::Stable) v.mental_state = MentalState::Withdrawn;
    // Only kin are named in the event. Four village losses reach 0.2 without any kin, and then the
    // text falls back to "someone close".
    if (G >= 0.2f) {
      const std::string &name = v.identity.given_name;
      pending_events.push_back(RuntimeEvent{
          tick, "family", name + " enters grief",
          name + " is grieving after losing " + (kin_names.empty() ? std::string("someone close") : kin_names) +
              " and is struggling to keep routine.",
          v.id, v.role.village_id});
    }
  }
}

void ease_grief(GameWorld &world) {
  for (Villager &v : world.villagers) {
    if (!v.status_flags.grieving) continue;
    // The prefix gathers the kin, household and village memories into one weight. Both limits are
    // inclusive and both must be met. Only the flag is cleared; a withdrawn mental state stays as
    // it is.
    if (memory_tag_weight(v.memory.tags, "grief:") <= 0.14f && v.stress <= 0.52f) v.status_flags.grieving = false;
  }
}

std::vector<CrimeIncident> find_crime_incidents(const GameWorld &world, const EconomyTick &economy) {
  std::vector<CrimeIncident> incidents;
  const auto villager_positions = first_positions(world.villagers);
  const auto village_positions = first_positions(world.villages);
  const auto household_positions = first_positions(world.households);
  const std::uint64_t tick = world.clock.tick_count;
  for (const Villager &v : world.villagers) {
    if (!v.alive() || !is_adult_or_elder(v)) continue;
    const VillageRecord *village = at_id(world.villages, village_positions, v.role.village_id);
    if (village == nullptr) continue;
    // The household is optional: without one, H is 0, its grievance cannot create pressure, and
    // sabotage is ruled out.
    const Household *h = at_id(world.households, household_positions, v.role.household_id);
    const float hunger = v.needs.hunger;
    const float B = (0.3f * v.stress + 0.24f * hunger) + 0.14f * (1.0f - v.needs.safety);
    const float H = h != nullptr ? 0.14f * h->grievance + 0.08f * (1.0f - h->security) : 0.0f;
    const float W = crime_disposition_weight(v.crime_disposition);
    const float C = v.status_flags.flagged_criminal ? 0.08f : 0.0f;
    // With the inputs in 0 to 1, the village, B and H parts add up to at most 1. A lawful villager
    // without a criminal flag then reaches at most 1 - 0.16 = 0.84, below the 0.86 needed to
    // offend; with the flag it can reach 0.92.
    const float P = clamp01((W + ((0.1f * village->unrest + B) + H)) + C);
    // A high P alone is not enough: one of stress, hunger or household grievance must be acute by
    // itself.
    const bool pressure = v.stress >= 0.76f || hunger >= 0.84f || (h != nullptr && h->grievance >= 0.76f);
    if (!pressure || !(P >= 0.86f)) continue;
    // The limit for the draw grows with P, from 0.02 at P = 0.86 to 0.16 at P = 1.
    if (!(offence_draw(tick, world.seed, village->id, v.id) <= min_f(0.18f, P - 0.84f))) continue;

    std::optional<std::uint64_t> victim;
    float worst = 0.0f;
    for (const VillagerRelationship &bond : v.relationships) {
      if (!(bond.grievance >= 0.68f)) continue;
      const Villager *other = at_id(world.villagers, villager_positions, bond.villager_id);
      if (other == nullptr || !other->alive() || other->role.village_id != v.role.village_id) continue;
      // On equal grievance the later bond replaces the earlier one, because the comparison
      // includes equality.
      if (!victim || bond.grievance >= worst) {
        victim = bond.villager_id;
        worst = bond.grievance;
      }
    }
    CrimeKind kind = CrimeKind::Refusal;
    // The order of the tests is the order of precedence: hunger or an empty larder makes it theft
    // even when there is a hated neighbour. Refusal remains when nothing else applies.
    if (hunger >= 0.8f || village_food(economy, village->id) <= 2.4f) {
      kind = CrimeKind::Theft;
    } else if (victim) {
      kind = CrimeKind::Assault;
    } else if (v.role.assigned_target_kind == "construction-site" && h != nullptr && h->loyalty_to_leader <= 0.44f) {
      kind = CrimeKind::Sabotage;
    }
    // A victim may have been found although the crime became a theft, so it is passed on for
    // assault only.
    incidents.push_back(CrimeIncident{v.id, village->id, kind,
                                      kind == CrimeKind::Assault ? victim : std::nullopt});
  }
  return incidents;
}

void resolve_crime_incidents(GameWorld &world, EconomyTick &economy, std::span<const CrimeIncident> incidents,
                             std::vector<RuntimeEvent> &pending_events) {
  if (incidents.empty()) return;
  const auto villager_positions = first_positions(world.villagers);
  const auto village_positions = first_positions(world.villages);
  const std::uint64_t tick = world.clock.tick_count;
  for (const CrimeIncident &incident : incidents) {
    const std::uint64_t o = incident.offender_id;
    const std::uint64_t V = incident.village_id;
    // The pointers taken here stay valid through the loop, since no villager is added or removed.
    // An offender without a record still causes the village side of the incident, under a name
    // built from its id.
    Villager *offender = at_id(world.villagers, villager_positions, o);
    const std::string name = offender != nullptr ? offender->identity.given_name : "Villager " + std::to_string(o);
    if (offender != nullptr) {
      // The flag is set whether or not the offender is found out, and adds 0.08 to its P in later
      // scans.
      offender->status_flags.flagged_criminal = true;
      offender->stress = clamp01(offender->stress + 0.08f);
      offender->needs.purpose = clamp01(offender->needs.purpose - 0.04f);
      add_memory_tag(*offender, memory_key::kHarmCrime, std::nullopt, 0.18f);
    }
    switch (incident.kind) {
      case CrimeKind::Theft:
        if (VillageSurvivalState *s = find_entry(economy.survival, V)) {
          // One theft takes either cooked or raw food, not both: with 0.3 cooked it leaves 0.08,
          // with 0.08 cooked it takes 0.24 raw. The preserved food below is reduced in both cases.
          if (s->cooked_food >= 0.22f) {
            s->cooked_food = clamp_f(s->cooked_food - 0.22f, 0.0f, 140.0f);
          } else {
            s->food_stock = clamp_f(s->food_stock - 0.24f, 0.0f, 180.0f);
          }
        }
        if (VillageEconomyCopy *c = find_entry(economy.copies, V)) {
          c->food_system.preserved_food = clamp_f(c->food_system.preserved_food - 0.16f, 0.0f, 180.0f);
        }
        break;
      case CrimeKind::Assault:
        if (incident.victim_id) {
          if (Villager *victim = at_id(world.villagers, villager_positions, *incident.victim_id)) {
            victim->health.injury = clamp01(victim->health.injury + 0.08f);
            victim->memory.trauma = clamp01(victim->memory.trauma + 0.06f);
            victim->stress = clamp01(victim->stress + 0.08f);
            add_memory_tag(*victim, memory_key::kHarmAssault, o, 0.3f);
          }
          // The offender keeps this memory even when the victim has no record.
          if (offender != nullptr) add_memory_tag(*offender, memory_key::kHarmAssault, *incident.victim_id, 0.12f);
        }
        break;
      case CrimeKind::Sabotage:
        if (offender != nullptr) {
          offender->role.work_focus = WorkFocus::Idle;
          offender->role.primary_job = "dodging assigned work";
          // Dropping the target takes the villager off the site, and the sabotage rule cannot
          // match again until a new one is assigned. Refusal leaves the target in place.
          offender->role.assigned_target_kind.reset();
          offender->role.assigned_target_id.reset();
        }
        break;
      case CrimeKind::Refusal:
        if (offender != nullptr) {
          offender->role.work_focus = WorkFocus::Politics;
          offender->role.primary_job = "refusing direct orders";
        }
        break;
    }
    // Copied into a string because the event texts are joined with +.
    const std::string label(crime_label(incident.kind));
    pending_events.push_back(RuntimeEvent{tick, "crime", name + " triggers " + label,
                                          name + " generated a " + label +
                                              " incident that is now testing village order.",
                                          o, V});

    VillageRecord *village = at_id(world.villages, village_positions, V);
    if (village == nullptr) continue;
    // Read afresh for each incident, so a punishment earlier in the tick shifts the next chance.
    // With organization, legitimacy and unrest all at 0.5 it is 0.17 + 0.1 + 0.1 = 0.37, and 0.53
    // for an assault.
    const float D = clamp01(((0.34f * village->organization + 0.2f * village->leadership_legitimacy) +
                             0.2f * (1.0f - village->unrest)) +
                            (incident.kind == CrimeKind::Assault ? 0.16f : 0.0f));
    // The offender stays blamed when it is detected and also when the village has nobody else
    // alive to point at.
    std::uint64_t blamed = o;
    if (!(detection_draw(tick, world.seed, V, o) <= D)) {
      std::vector<std::uint64_t> candidates;
      for (const Villager &v : world.villagers) {
        if (v.alive() && v.role.village_id == V && v.id != o) candidates.push_back(v.id);
      }
      if (!candidates.empty()) {
        const std::size_t n = candidates.size();
        const float pick = u64_to_f32(n) * scapegoat_draw(tick, world.seed, V, o);
        // The draw scaled by n is cut to an index: 4 candidates and a draw of 0.6 give 2.4, so
        // index 2. The minimum guards the end of the list should rounding lift the product to n.
        blamed = candidates[std::min(n - 1, static_cast<std::size_t>(pick))];
      }
    }
    pending_events.push_back(RuntimeEvent{
        tick, "crime", "Suspicion spreads",
        blamed == o ? "Witnesses identify villager " + std::to_string(o) + " as the likely culprit."
                    : "Rumors point at villager " + std::to_string(blamed) + " even though the real culprit was " +
                          std::to_string(o) + ".",
        blamed, V});

    if (!village->leader_villager_id) continue;
    const std::uint64_t L = *village->leader_villager_id;
    if (blamed == o) {
      if (offender != nullptr) {
        offender->stress = clamp01(offender->stress + 0.1f);
        offender->needs.purpose = clamp01(offender->needs.purpose - 0.08f);
        add_memory_tag(*offender, memory_key::kHarmPunishment, L, 0.18f);
      }
      // The village gains order even when the offender has no record to punish.
      village->unrest = clamp01(village->unrest - 0.02f);
      village->leadership_legitimacy = clamp01(village->leadership_legitimacy + 0.015f);
      pending_events.push_back(RuntimeEvent{tick, "crime", "Leader enforces punishment",
                                            "A punishment was carried out and some order was restored for now.", o, V});
      continue;
    }
    Villager *b = at_id(world.villagers, villager_positions, blamed);
    if (b != nullptr) {
      b->stress = clamp01(b->stress + 0.14f);
      b->memory.trauma = clamp01(b->memory.trauma + 0.1f);
      add_memory_tag(*b, memory_key::kHarmFalsePunishment, L, 0.32f);
      const std::uint64_t household = b->role.household_id;
      for (Villager &v : world.villagers) {
        if (!v.alive() || v.role.village_id != V) continue;
        // Passes the blamed villager itself, its household and its kin, provided they live in this
        // village. The blamed one therefore also loses loyalty, on top of the strain above.
        if (v.id != blamed && v.role.household_id != household && !is_kin_of(v, blamed)) continue;
        v.personality.loyalty = clamp01(v.personality.loyalty - 0.05f);
        add_memory_tag(v, memory_key::kLeaderFailureFalsePunishment, L, 0.22f);
      }
    }
    // A false punishment costs far more than a right one brings: it takes six right ones at 0.015
    // to win back the 0.08 of legitimacy, and four at 0.02 to undo the unrest.
    village->unrest = clamp01(village->unrest + 0.08f);
    village->political_temperature = clamp01(village->political_temperature + 0.07f);
    village->leadership_legitimacy = clamp01(village->leadership_legitimacy - 0.08f);
    pending_events.push_back(RuntimeEvent{tick, "crime", "False punishment backlash",
                                          "The leader punished the wrong villager and family resentment spreads quickly.",
                                          blamed, V});
  }
}

void run_grief_and_crime(GameWorld &world, std::span<const VillagerDeath> deaths, EconomyTick &economy,
                         std::vector<RuntimeEvent> &pending_events) {
  // The two are exclusive: a death anywhere in the world means that nobody's grief ends in this
  // tick.
  if (!deaths.empty()) {
    spread_grief(world, deaths, pending_events);
  } else {
    ease_grief(world);
  }
  const std::uint64_t tick = world.clock.tick_count;
  // Zero is even, so the first tick has to be excluded by name.
  if (tick == 0 || tick % 2 != 0) return;
  const std::vector<CrimeIncident> incidents = find_crime_incidents(world, economy);
  resolve_crime_incidents(world, economy, incidents, pending_events);
}

}  // namespace vc::game
