#include "game/villager_spawn.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>

#include "base/text.h"
#include "game/numeric.h"

namespace vc::game {
namespace {

constexpr std::array<std::string_view, 16> kGivenNames = {"Ari",  "Mina", "Theo", "Yara", "Soren", "Lina",
                                                           "Dane", "Cora", "Kael", "Nora", "Iris",  "Pax",
                                                           "Oren", "Tala", "Marek", "Elia"};

// The finer fraction of the two yes/no tests: the whole state over 2^64.
float wide_fraction(std::uint64_t x) { return static_cast<float>(u64_to_f64(x) * 0x1p-64); }

float passion(float skill, float term, float u) {
  return clamp_f(0.72f + 0.6f * skill + 0.3f * term + 0.22f * u, 0.7f, 1.65f);
}

// The draw steps, in the order they take numbers from the generator. Each
// step reads what earlier steps wrote into the villager; the single-letter
// names are the formulas' own (A bravery, K kindness, G greed, N anxiety,
// L loyalty, P paranoia, D diligence, V violence, M mysticism, B ambition;
// H hunger, R rest, S safety, O belonging; T trauma, U suspicion; Z stress).

// One draw.
void draw_given_name(GameRng &rng, Villager &v) {
  const std::uint64_t x1 = rng.next();
  v.identity.given_name = std::string(kGivenNames[(v.id + x1) % 16]);
}

// No draws.
void assign_job(Villager &v, std::uint32_t age_years, WorkFocus focus) {
  if (age_years < 18) {
    v.role.primary_job = "growing";
    v.role.work_focus = WorkFocus::Idle;
  } else {
    v.role.work_focus = focus;
    v.role.primary_job = ascii_lower(display_name(focus));
  }
}

// Ten draws.
void draw_personality(GameRng &rng, VillagerPersonality &p) {
  p.bravery = 0.28f + 0.55f * rng.next_unit();
  p.kindness = 0.22f + 0.58f * rng.next_unit();
  p.greed = 0.10f + 0.52f * rng.next_unit();
  p.anxiety = 0.08f + 0.46f * rng.next_unit();
  p.loyalty = 0.26f + 0.56f * rng.next_unit();
  p.paranoia = 0.12f + 0.44f * rng.next_unit();
  p.diligence = 0.30f + 0.52f * rng.next_unit();
  p.violence = 0.04f + 0.38f * rng.next_unit();
  p.mysticism = 0.10f + 0.64f * rng.next_unit();
  p.ambition = 0.15f + 0.58f * rng.next_unit();
}

// Six draws.
void draw_needs(GameRng &rng, VillagerNeeds &needs) {
  needs.hunger = 0.28f + 0.12f * rng.next_unit();
  needs.rest = 0.34f + 0.16f * rng.next_unit();
  needs.safety = 0.54f + 0.22f * rng.next_unit();
  needs.belonging = 0.50f + 0.24f * rng.next_unit();
  needs.purpose = 0.46f + 0.26f * rng.next_unit();
  needs.comfort = 0.36f + 0.18f * rng.next_unit();
}

// Three draws; two for a villager born into the world (no fertility draw).
void draw_health(GameRng &rng, VillagerHealth &health, bool born) {
  health.injury = 0.08f * rng.next_unit();
  health.sickness = 0.06f * rng.next_unit();
  health.fertility = born ? 0.0f : 0.42f + 0.4f * rng.next_unit();
  health.pregnancy_state = PregnancyState::idle();
  health.alive = true;
}

// Four draws: the starting memory and the memory levels.
void draw_memory(GameRng &rng, VillagerMemory &memory) {
  memory.tags.push_back(MemoryTag{std::nullopt, "settlement_foundation_memory", 0, 0.22f + 0.35f * rng.next_unit()});
  memory.trauma = 0.14f * rng.next_unit();
  memory.hope = 0.44f + 0.38f * rng.next_unit();
  memory.suspicion = 0.08f + 0.22f * rng.next_unit();
}

// Ten draws.
void draw_skills(GameRng &rng, VillagerSkills &sk) {
  sk.farming = 0.20f + 0.55f * rng.next_unit();
  sk.hunting = 0.16f + 0.46f * rng.next_unit();
  sk.mining = 0.18f + 0.48f * rng.next_unit();
  sk.gathering = 0.20f + 0.50f * rng.next_unit();
  sk.crafting = 0.16f + 0.48f * rng.next_unit();
  sk.magic = 0.04f + 0.52f * rng.next_unit();
  sk.building = 0.18f + 0.50f * rng.next_unit();
  sk.repairing = 0.18f + 0.48f * rng.next_unit();
  sk.politics = 0.08f + 0.42f * rng.next_unit();
  sk.combat = 0.12f + 0.44f * rng.next_unit();
}

// Ten noise draws on the base scores, then one for a third trait (none for
// a villager born into the world, who gets two): the best two or three.
void draw_traits(GameRng &rng, Villager &v, bool born) {
  const VillagerPersonality &p = v.personality;
  const VillagerSkills &sk = v.skills;
  const float A = p.bravery, K = p.kindness, G = p.greed, N = p.anxiety, L = p.loyalty, P = p.paranoia,
              D = p.diligence, V = p.violence, M = p.mysticism, B = p.ambition;
  std::array<float, 10> score = {
      0.2f * sk.repairing + 0.4f * D + 0.6f * A,
      0.2f * B + 0.65f * V - 0.2f * K,
      0.2f * L + 0.72f * K - 0.2f * V,
      0.2f * (1.0f - N) + 0.5f * D + 0.3f * A,
      0.18f * N + 0.76f * P,
      0.14f * sk.politics + 0.14f * G + 0.76f * B,
      0.4f * (1.0f - V) + 0.54f * K,
      0.16f * sk.mining + 0.18f * sk.hunting + 0.42f * A + 0.24f * D,
      0.24f * (1.0f - P) + 0.34f * L + 0.4f * K,
      0.28f * M + 0.28f * (1.0f - K) + 0.4f * P,
  };
  for (float &s : score) s += 0.11f * rng.next_unit();
  std::array<std::size_t, 10> order;
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return score[a] > score[b]; });
  const std::size_t trait_count = born ? 2 : (rng.next_unit() >= 0.56f ? 3 : 2);
  for (std::size_t i = 0; i < trait_count; ++i) v.traits.push_back(static_cast<VillagerTrait>(order[i]));
}

// Eleven draws: one per passion, the last for stress.
void draw_passions_and_stress(GameRng &rng, Villager &v) {
  const VillagerPersonality &p = v.personality;
  const VillagerSkills &sk = v.skills;
  const float A = p.bravery, K = p.kindness, V = p.violence, M = p.mysticism, B = p.ambition, D = p.diligence;
  const float H = v.needs.hunger, R = v.needs.rest, S = v.needs.safety, O = v.needs.belonging;
  const float T = v.memory.trauma;
  std::array<float, 11> pu;
  for (float &u : pu) u = rng.next_unit();
  const float Z = clamp01(0.12f + 0.24f * H + 0.18f * R + 0.18f * T + 0.16f * (1.0f - S) + 0.08f * (1.0f - O) +
                          0.06f * pu[10]);
  v.stress = Z;
  VillagerPassions &ps = v.passions;
  ps.farming = passion(sk.farming, D, pu[0]);
  ps.hunting = passion(sk.hunting, A, pu[1]);
  ps.mining = passion(sk.mining, D, pu[2]);
  ps.gathering = passion(sk.gathering, K, pu[3]);
  ps.crafting = passion(sk.crafting, D, pu[4]);
  ps.magic = passion(sk.magic, M, pu[5]);
  ps.building = passion(sk.building, D, pu[6]);
  ps.repairing = passion(sk.repairing, K, pu[7]);
  ps.politics = passion(sk.politics, B, pu[8]);
  ps.combat = passion(sk.combat, V, pu[9]);
}

// Only for a villager who was not born into the world: two draws for the
// cultist and criminal tests, then one weighted pick each for the crime and
// the leadership disposition.
void draw_dispositions(GameRng &rng, Villager &v) {
  const VillagerPersonality &p = v.personality;
  const float K = p.kindness, G = p.greed, N = p.anxiety, L = p.loyalty, P = p.paranoia, D = p.diligence,
              V = p.violence, M = p.mysticism, B = p.ambition;
  const float H = v.needs.hunger;
  const float T = v.memory.trauma, U = v.memory.suspicion;
  const float Z = v.stress;
  const std::uint64_t d1 = rng.next();
  const std::uint64_t d2 = rng.next();
  const float crime = clamp01(0.02f + 0.12f * V + 0.08f * G + 0.06f * Z + 0.05f * H + 0.04f * T - 0.05f * L -
                              0.03f * K);
  v.status_flags.flagged_criminal = wide_fraction(d2) < crime;
  const float cult =
      clamp01(0.015f + 0.09f * M + 0.05f * P + 0.03f * (1.0f - K) + 0.04f * U + 0.02f * Z);
  v.status_flags.flagged_cultist = wide_fraction(d1) < cult;
  if (v.status_flags.flagged_cultist) v.memory.tags.front().tag = "drawn_to_secret_rites";

  float violent = 0.06f + 0.5f * V + 0.18f * P + 0.22f * G + 0.24f * Z + 0.16f * T;
  if (v.status_flags.flagged_criminal) violent += 0.32f;
  const float crime_weights[3] = {
      0.18f + 0.44f * K + 0.32f * L + 0.24f * D - 0.22f * G - 0.2f * V - 0.16f * Z,
      0.12f + 0.42f * G + 0.2f * N + 0.18f * B + 0.16f * Z + 0.12f * H,
      violent,
  };
  v.crime_disposition = static_cast<CrimeDisposition>(weighted_pick(rng, crime_weights));

  float fanatical = 0.04f + 0.48f * M + 0.18f * P + 0.14f * U;
  if (v.status_flags.flagged_cultist) fanatical += 0.4f;
  const float lead_weights[4] = {
      0.16f + 0.42f * L + 0.24f * D + 0.16f * K - 0.12f * B,
      0.12f + 0.46f * B + 0.26f * v.skills.politics + 0.14f * N,
      0.08f + 0.32f * P + 0.24f * (1.0f - L) + 0.22f * Z + 0.12f * V,
      fanatical,
  };
  v.leadership_disposition = static_cast<LeadershipDisposition>(weighted_pick(rng, lead_weights));
}

// No draws: settlement, identity and the starting flags.
void place(Villager &v, std::uint64_t village_id, std::uint64_t household_id, std::string_view family_name,
           VillagerSex sex, std::uint32_t age_years, bool born) {
  v.role.village_id = village_id;
  v.role.household_id = household_id;
  v.role.household_key = "household-" + std::to_string(household_id);
  v.identity.family_name = std::string(family_name);
  v.identity.sex = sex;
  v.identity.age_years = age_years;
  v.identity.life_stage = age_years < 13   ? LifeStage::Child
                          : age_years < 18 ? LifeStage::Adolescent
                                           : LifeStage::Adult;
  v.status_flags.idle_reason = "boot";
  v.status_flags.is_established = !born;
  v.status_flags.can_hunt = age_years >= 18;
  v.status_flags.can_build = age_years >= 18;
  v.status_flags.is_adult = age_years >= 18;
  v.status_flags.can_lead = age_years >= 25;
  v.marriage_state = born ? MarriageState::Single : MarriageState::Courting;
  v.position.tile_x = 0;
  v.position.tile_y = 0;
  v.mental_state = MentalState::Stable;
  v.status_flags.care_state = CareState::Stable;
  v.position.movement_state = MovementState::Idle;
}

}  // namespace

Villager spawn_villager(GameRng &rng, std::uint64_t id, std::uint64_t village_id, std::uint64_t household_id,
                        std::string_view family_name, VillagerSex sex, std::uint32_t age_years, WorkFocus focus,
                        bool born) {
  Villager v;
  v.id = id;
  draw_given_name(rng, v);
  assign_job(v, age_years, focus);
  draw_personality(rng, v.personality);
  draw_needs(rng, v.needs);
  draw_health(rng, v.health, born);
  draw_memory(rng, v.memory);
  draw_skills(rng, v.skills);
  draw_traits(rng, v, born);
  draw_passions_and_stress(rng, v);
  if (!born) draw_dispositions(rng, v);
  place(v, village_id, household_id, family_name, sex, age_years, born);
  return v;
}

}  // namespace vc::game
