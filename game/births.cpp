/*
 * Decides which couples conceive, runs the countdowns that follow and adds the newborns to the
 * world. A couple's score is weighed against a threshold that rises with crowding, and its chance
 * part is computed from the world seed, the tick and both ids. State passes between the stages
 * through each woman's pregnancy state and the list of pending births. Villagers are referred to
 * by id across stages, because adding a child can move the whole villager list in memory.
 */
#include "game/births.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "game/numeric.h"
#include "game/rng.h"
#include "game/villager_spawn.h"

namespace vc::game {
namespace {

// Finds the dead as well as the living. The pointer is good only until the villager list grows.
Villager *first_villager(std::vector<Villager> &villagers, std::uint64_t id) {
  for (Villager &v : villagers) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

const Villager *living_villager(const std::vector<Villager> &villagers, std::uint64_t id) {
  for (const Villager &v : villagers) {
    if (v.id == id && v.alive()) return &v;
  }
  return nullptr;
}

// The warmth argument is stored as respect and tension as rivalry; affection and grievance start
// at zero.
VillagerRelationship bond(std::uint64_t other, float trust, float warmth, float tension, RelationKind kind) {
  VillagerRelationship r;
  r.villager_id = other;
  r.trust = trust;
  r.affection = 0.0f;
  r.rivalry = tension;
  r.respect = warmth;
  r.grievance = 0.0f;
  r.kind = kind;
  r.status = BondStatus::Warm;
  return r;
}

}  // namespace

float female_fertility_age_factor(std::uint32_t age_years) {
  if (age_years < 18) return 0.0f;
  if (age_years <= 32) return 1.0f;
  if (age_years <= 36) return 0.86f;
  if (age_years <= 40) return 0.68f;
  if (age_years <= 45) return 0.3f;
  return 0.08f;
}

float male_fertility_age_factor(std::uint32_t age_years) {
  if (age_years < 18) return 0.0f;
  if (age_years <= 44) return 1.0f;
  if (age_years <= 55) return 0.78f;
  if (age_years <= 65) return 0.56f;
  return 0.34f;
}

float crowding_factor(std::size_t living) {
  if (living <= 90) return 1.0f;
  if (living >= 125) return 0.14f;
  // With 100 living villagers this gives 1 - 0.86 * 10 / 35, about 0.75.
  return clamp_f(1.0f - 0.86f * static_cast<float>(living - 90) / 35.0f, 0.14f, 1.0f);
}

// Runs from 0.49 without crowding to about 0.77 at the lowest crowding factor, 0.14.
float conception_threshold(float w) { return 0.49f + 0.32f * (1.0f - w); }

float relationship_quality(std::span<const VillagerRelationship> relationships, std::uint64_t other_id) {
  for (const VillagerRelationship &r : relationships) {
    if (r.villager_id != other_id) continue;
    // Trust 0.5 and respect 0.5 with the rest at zero give 0.2 + 0.17 = 0.37. The positive weights
    // add up to 0.98, so even a perfect bond stays just below 1.
    return clamp01(0.4f * r.trust + 0.34f * r.respect + 0.24f * r.affection - 0.28f * r.grievance -
                   0.12f * r.rivalry);
  }
  return 0.38f;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> PregnancyPairSearch::next() {
  while (position_ < villagers_.size()) {
    // The position moves on before the test, so the next call resumes after this woman whether or
    // not she conceives.
    const Villager &woman = villagers_[position_++];
    if (const auto partner = conceives(woman)) return std::pair{woman.id, *partner};
  }
  return std::nullopt;
}

std::optional<std::uint64_t> PregnancyPairSearch::conceives(const Villager &w) const {
  if (!w.alive() || w.identity.life_stage != LifeStage::Adult || w.identity.sex != VillagerSex::Female) {
    return std::nullopt;
  }
  // A set partner_id hides the spouse: if that partner is dead or missing, the spouse is not tried
  // instead.
  const std::optional<std::uint64_t> partner_id = w.partner_id ? w.partner_id : w.spouse_id;
  if (!partner_id) return std::nullopt;
  const Villager *m = living_villager(villagers_, *partner_id);
  if (m == nullptr || m->identity.sex != VillagerSex::Male) return std::nullopt;
  const PregnancyState::Kind state = w.health.pregnancy_state.kind;
  if (state != PregnancyState::Kind::Idle && state != PregnancyState::Kind::Trying) return std::nullopt;

  const float t = female_fertility_age_factor(w.identity.age_years);
  // Hard limits come before the score, so a high value elsewhere cannot make up for hunger, danger
  // or low fertility.
  if (w.health.fertility < 0.28f || m->health.fertility < 0.22f || w.needs.safety < 0.28f ||
      w.needs.belonging < 0.30f || w.needs.hunger > 0.86f || m->needs.safety < 0.24f || m->identity.age_years < 18 ||
      !(t > 0.0f)) {
    return std::nullopt;
  }
  // A couple without a recorded bond gets 0.38 and so still passes this limit.
  const float q = relationship_quality(w.relationships, m->id);
  if (q < 0.32f) return std::nullopt;
  // Calm falls with the stress of both, hers weighing more. With both at 1 it is 0.08 and the
  // couple is turned down.
  const float C = clamp01(1.0f - 0.56f * w.stress - 0.36f * m->stress);
  if (!(C > 0.16f)) return std::nullopt;

  // The weights add up to 1.14, so the clamp matters when nearly all conditions are good.
  const float L = clamp01(0.34f * (1.0f - w.needs.hunger) + 0.22f * w.needs.belonging + 0.2f * w.needs.safety +
                          0.1f * m->needs.safety + 0.08f * w.memory.hope + 0.06f * (1.0f - w.memory.trauma) +
                          0.14f * q);
  const float F = clamp01(0.5f * (w.health.fertility + m->health.fertility));
  // The chance part draws on no generator: it is the fractional part of a scaled sine over seed,
  // tick and ids, so asking again on the same tick gives the same answer.
  const float v = u64_to_f32(std::rotl(tick_count_, 11) ^ seed_);
  const float x = v * 0.0137f + 0.11f * 311.7f * u64_to_f32(m->id) + 0.07f * 127.1f * u64_to_f32(w.id);
  const float N = game_sinf(x) * 43758.547f;
  const float r = 1.0f - (N - std::floor(N));
  const float his = male_fertility_age_factor(m->identity.age_years);
  // Crowding scales only the living conditions L, while also raising the threshold. At factor 0.14
  // the best possible score is about 0.86 against 0.77, so conception becomes rare but stays
  // possible.
  const float S = w_ * L + 0.2f * F + 0.18f * q + 0.12f * C + 0.07f * (t + his) + 0.08f * r;
  if (S >= threshold_) return m->id;
  return std::nullopt;
}

void maybe_start_pregnancies(GameWorld &world, std::uint64_t tick_count, std::vector<RuntimeEvent> &pending_events) {
  // Tick 0 needs its own test because it is divisible by 4 too.
  if (tick_count == 0 || tick_count % 4 != 0) return;
  const auto living = static_cast<std::size_t>(
      std::count_if(world.villagers.begin(), world.villagers.end(), [](const Villager &v) { return v.alive(); }));
  const float w = crowding_factor(living);
  PregnancyPairSearch search(world.villagers, world.seed, tick_count, w, conception_threshold(w));
  // Pairs are collected before any state changes, so all couples are judged on the same world. A
  // man named as partner by several women can appear in several pairs.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  while (const auto pair = search.next()) pairs.push_back(*pair);

  for (const auto &[woman_id, partner_id] : pairs) {
    Villager *woman = first_villager(world.villagers, woman_id);
    if (woman == nullptr) continue;
    woman->health.pregnancy_state = PregnancyState::pregnant(partner_id, kPregnancyTicks);
    woman->status_flags.expecting = true;
    const std::string &name = woman->identity.given_name;
    pending_events.push_back(RuntimeEvent{tick_count, "family", name + " is expecting",
                                          "A household is preparing for a child.", woman->id, woman->role.village_id});
  }
}

void advance_pregnancy(Villager &villager, std::vector<PendingBirth> &pending_births) {
  // A dead villager's countdown stops where it stands, so a mother who dies before term adds no
  // birth.
  if (!villager.alive()) return;
  PregnancyState &state = villager.health.pregnancy_state;
  switch (state.kind) {
    case PregnancyState::Kind::Idle:
    case PregnancyState::Kind::Trying:
      villager.status_flags.expecting = false;
      return;
    case PregnancyState::Kind::Pregnant: {
      villager.status_flags.expecting = true;
      const std::uint64_t before = state.ticks;
      state.ticks = before > 0 ? before - 1 : 0;
      // A countdown set to 12 ends on the twelfth call, when the old value is 1. A value of 0 also
      // ends at once instead of wrapping round.
      if (before <= 1) {
        // The birth must be recorded before the state is replaced, since the father's id is read
        // from that state.
        pending_births.push_back(
            PendingBirth{state.father, villager.id, villager.role.village_id, villager.role.household_id});
        state = PregnancyState::postpartum(kPostpartumTicks);
      }
      return;
    }
    case PregnancyState::Kind::Postpartum: {
      villager.status_flags.expecting = true;
      const std::uint64_t before = state.ticks;
      state.ticks = before > 0 ? before - 1 : 0;
      // Trying is one of the two states the pair search accepts, so she can conceive again from
      // here on.
      if (before <= 1) state = PregnancyState::trying();
      return;
    }
  }
}

void resolve_births(GameWorld &world, std::uint64_t tick_count, const std::vector<PendingBirth> &pending_births,
                    std::vector<RuntimeEvent> &pending_events) {
  if (pending_births.empty()) return;
  // One generator serves all births of the tick, so their order and the order of draws, sex first
  // and then the spawn, decide how each child turns out.
  GameRng rng = GameRng::seeded(world.seed ^ std::rotl(tick_count, 9));
  std::uint64_t next_id = 1;
  // The dead still in the list count too, so a newborn does not take over their ids.
  for (const Villager &v : world.villagers) next_id = std::max(next_id, sat_add_u64(v.id, 1));

  for (const PendingBirth &birth : pending_births) {
    const Villager *mother = first_villager(world.villagers, birth.mother_id);
    // The name is copied, as the events below need it after the list has grown.
    const std::string mother_name = mother != nullptr ? mother->identity.given_name : "A mother";
    std::string family = "Hearth";
    // The mother's family name comes first, then the father's, even if he is dead; "Hearth" is
    // used when neither has one.
    if (mother != nullptr && mother->identity.family_name) {
      family = *mother->identity.family_name;
    } else if (birth.father) {
      const Villager *father = first_villager(world.villagers, *birth.father);
      if (father != nullptr && father->identity.family_name) family = *father->identity.family_name;
    }
    const VillagerSex sex = rng.next() % 2 == 0 ? VillagerSex::Female : VillagerSex::Male;
    Villager child =
        spawn_villager(rng, next_id, birth.village_id, birth.household_id, family, sex, 0, WorkFocus::Idle, true);
    // The newborn lies where its mother is, not on the grid's corner tile.
    if (mother != nullptr) {
      child.position.tile_x = mother->position.tile_x;
      child.position.tile_y = mother->position.tile_y;
    }
    child.parent_ids = {birth.mother_id};
    if (birth.father) child.parent_ids.push_back(*birth.father);
    child.memory.tags.push_back(MemoryTag{std::nullopt, "born_on_the_frontier", 0, 0.66f});
    // Parent and child get a bond toward each other. A parent no longer in the list stays in
    // parent_ids but gets no bond in either direction.
    for (const std::uint64_t parent_id : child.parent_ids) {
      Villager *parent = first_villager(world.villagers, parent_id);
      if (parent == nullptr) continue;
      if (std::find(parent->child_ids.begin(), parent->child_ids.end(), child.id) == parent->child_ids.end()) {
        parent->child_ids.push_back(child.id);
      }
      parent->relationships.push_back(bond(child.id, 0.74f, 0.68f, 0.02f, RelationKind::Child));
      child.relationships.push_back(bond(parent_id, 0.78f, 0.62f, 0.03f, RelationKind::Parent));
    }
    // If no household has this id, the child is still created but listed in none.
    for (Household &h : world.households) {
      if (h.id != birth.household_id) continue;
      h.member_ids.push_back(child.id);
      break;
    }
    world.villager_life_journals[child.id] = LifeJournal{VillagerLifeEntry{
        tick_count, "family", "family", "info", child.display_name() + " is born",
        mother_name + "'s household welcomed this newborn child."}};
    // The id is saved because the child is moved into the list before the event is written.
    const std::uint64_t child_id = child.id;
    world.villagers.push_back(std::move(child));
    pending_events.push_back(RuntimeEvent{tick_count, "family", "A child was born to " + mother_name,
                                          mother_name + "'s household welcomed a new baby.", child_id,
                                          birth.village_id});
    next_id = sat_add_u64(next_id, 1);
  }
}

}  // namespace vc::game
