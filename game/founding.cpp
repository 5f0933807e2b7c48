/*
 * Works out the four starting settlements from a seed and fills the world with their households,
 * villagers and village records. The seed table is plain arithmetic, while the founding takes its
 * chance from one generator, so the order and number of draws are part of the result: an added or
 * moved draw changes everything founded after it. Settlements are handled in order; within one,
 * each household's villagers come first, then the household, and the village record last, once its
 * people can be counted. Villager and household ids run on from one settlement to the next, and
 * members refer to each other by these ids.
 */
#include "game/founding.h"

#include <array>
#include <string_view>

#include "game/numeric.h"
#include "game/villager_spawn.h"

namespace vc::game {
namespace {

constexpr std::array<std::string_view, 9> kFamilyNames = {"Ash",    "Vale", "Reed",   "Stone", "Morrow",
                                                           "Fen",    "Hearth", "Thorne", "Marrow"};
constexpr std::array<std::string_view, 6> kVillageNames = {"Hearthbay", "Stormwatch", "Brine Hollow",
                                                            "Ash Ferry", "Cliffwake",  "Mossgate"};

VillagerRelationship bond(std::uint64_t other, float trust, float affection, float rivalry, float respect,
                          float grievance, RelationKind kind, BondStatus status) {
  return VillagerRelationship{other, trust, affection, rivalry, respect, grievance, kind, status};
}

// This sets one side only, so a couple needs two calls, one for each spouse with the other's id.
void marry(Villager &a, std::uint64_t other) {
  a.spouse_id = other;
  a.partner_id = other;
  a.courtship_partner_id = other;
  a.courtship_since_tick = 0;
  a.courtship_stage = 1;
  a.marriage_state = MarriageState::Married;
}

// The pointer leads into the vector and is no longer valid once a push_back makes the vector grow,
// so use it at once. It is null when no villager has the id.
Villager *first_with_id(std::vector<Villager> &villagers, std::uint64_t id) {
  for (Villager &v : villagers) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

// The order of the tests decides where several match: k = 0 fits all three and gives Gathering, k
// = 12 fits the second and third and gives Mining. Villages of two or three households see k = 0
// to 2, which gives Gathering, Building, Building.
WorkFocus husband_focus(std::uint64_t k) {
  if (k % 5 == 0) return WorkFocus::Gathering;
  if (k % 4 == 0) return WorkFocus::Mining;
  if (k % 3 == 0) return WorkFocus::Guarding;
  return WorkFocus::Building;
}

// The first test singles out the first household of the first settlement. In other settlements k =
// 0 falls through to Farming; k = 1 gives Hunting, k = 2 Crafting and k = 3 Repair.
WorkFocus wife_focus(std::uint64_t k, std::uint64_t i) {
  if (k == 0 && i == 0) return WorkFocus::Channeling;
  if (k % 4 == 2) return WorkFocus::Crafting;
  if (k % 3 == 1) return WorkFocus::Hunting;
  if (k % 2 == 1) return WorkFocus::Repair;
  return WorkFocus::Farming;
}

WorkFocus settler_focus(std::uint64_t i) {
  switch (i % 4) {
    case 0: return WorkFocus::Gathering;
    case 1: return WorkFocus::Farming;
    case 2: return WorkFocus::Crafting;
    default: return WorkFocus::Mining;
  }
}

// Values too large for 32 bits become UINT32_MAX instead of wrapping round to a small number.
std::uint32_t to_u32(std::uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v); }

}  // namespace

// (x & 1) | 2 gives 2 or 3 households. The remainders are at most 4 or 6, so the unsigned
// subtractions cannot drop below zero. Seed 7 gives main 3 households at (64, 40), secondary 2 at
// (30, 46), since 7 / 3 = 2 is even, and homesteads at (87, 22) and (84, 58).
std::vector<SettlementSeed> settlement_seed_table(std::uint64_t s) {
  auto i32 = [](std::uint64_t v) { return static_cast<std::int32_t>(v); };
  return {
      {"main", "village", "central island", (s & 1) | 2, 1, i32(62 + s % 5), 40},
      {"secondary", "village", "western isle", ((s / 3) & 1) | 2, 2, i32(28 + (s / 3) % 5), i32(48 - s % 5)},
      {"homestead", "homestead", "northern cliffs", 1, 3, i32(88 - (s / 5) % 7), i32(20 + s % 5)},
      {"homestead", "homestead", "southern shallows", 1, 4, i32(84 + (s / 11) % 7), i32(60 - s % 5)},
  };
}

// Ids start at 1 on every call, and both the parent lookup and the population count search the
// whole world by id. The world must therefore not already hold villagers, or ids would clash and
// people be counted twice.
void found_settlements(GameRng &rng, const std::vector<SettlementSeed> &seeds, GameWorld &world) {
  std::uint64_t next_villager = 1;
  std::uint64_t next_household = 1;
  for (std::size_t pos = 0; pos < seeds.size(); ++pos) {
    const SettlementSeed &seed = seeds[pos];
    const std::uint64_t i = pos;
    const std::uint64_t v = pos + 1;
    const bool homestead = seed.kind == "homestead";

    // The position shifts the draw: a draw of 2 gives "Reed" at position 0 and "Stone" at position
    // 1. It is drawn once per settlement, so its households share the family name, and villages
    // use up this draw as well although their own name comes from another list.
    const std::string family(kFamilyNames[(rng.next_below(9) + i) % 9]);
    std::string name;
    if (homestead) {
      name = family + " Homestead";
    } else {
      name = std::string(kVillageNames[(rng.next_below(6) + i) % 6]) + " " + std::to_string(v);
    }

    VillageRecord village;
    for (std::uint64_t k = 0; k < seed.household_count; ++k) {
      const std::uint64_t h = next_household++;
      village.household_ids.push_back(h);
      std::vector<std::uint64_t> members;
      if (homestead) {
        Villager a = spawn_villager(rng, next_villager++, v, h, family,
                                    i % 2 == 0 ? VillagerSex::Female : VillagerSex::Male,
                                    static_cast<std::uint32_t>((5 * i) % 14 + 23), settler_focus(i), false);
        a.role.primary_job = "keeping a frontier homestead";
        a.memory.tags.push_back(MemoryTag{std::nullopt, "struck_out_alone", 0, 0.68f});
        a.needs.belonging = clamp01(a.needs.belonging - 0.16f);
        a.needs.purpose = clamp01(a.needs.purpose + 0.12f);
        a.memory.hope = clamp01(a.memory.hope + 0.08f);
        // The id must be read before the villager is moved into the world on the next line.
        members.push_back(a.id);
        world.villagers.push_back(std::move(a));
      } else {
        // Both ids are fixed before either villager is spawned, because each spouse stores the
        // other's. The counter moves on only further down, by two for a couple and by three with a
        // child.
        const std::uint64_t id_a = next_villager;
        const std::uint64_t id_b = id_a + 1;
        Villager a = spawn_villager(rng, id_a, v, h, family, VillagerSex::Male,
                                    static_cast<std::uint32_t>(((3 * k + i) & 15) + 24), husband_focus(k), false);
        Villager b = spawn_villager(rng, id_b, v, h, family, VillagerSex::Female,
                                    static_cast<std::uint32_t>((i + 4 * k) % 15 + 22), wife_focus(k, i), false);
        marry(a, id_b);
        marry(b, id_a);
        // The parity of k + i equals that of k ^ i, so this test and the pregnancy state below
        // agree. Change one and the other must follow.
        const bool with_child = (k + i) % 2 == 0;
        // Code 5 (resting after a birth) exactly when the couple has a child,
        // code 3 (trying) otherwise; both with 80 ticks.
        b.health.pregnancy_state =
            ((k ^ i) & 1) != 0 ? PregnancyState{PregnancyState::Kind::Trying, std::nullopt, 80}
                               : PregnancyState::postpartum(80);
        // The two sides of the marriage are separate records with slightly different figures, so
        // neither can be derived from the other.
        a.relationships.push_back(bond(id_b, 0.74f, 0.61f, 0.08f, 0.66f, 0.12f, RelationKind::Spouse, BondStatus::Close));
        b.relationships.push_back(bond(id_a, 0.76f, 0.58f, 0.06f, 0.70f, 0.10f, RelationKind::Spouse, BondStatus::Close));
        world.villagers.push_back(std::move(a));
        world.villagers.push_back(std::move(b));
        members.push_back(id_a);
        members.push_back(id_b);
        next_villager = id_a + 2;
        if (with_child) {
          const std::uint64_t id_c = id_a + 2;
          Villager c = spawn_villager(rng, id_c, v, h, family, k % 2 == 0 ? VillagerSex::Female : VillagerSex::Male,
                                      static_cast<std::uint32_t>((k + i) % 6 + 5), WorkFocus::Idle, true);
          c.parent_ids = {id_a, id_b};
          c.memory.tags.push_back(MemoryTag{std::nullopt, "born_into_island_village", 0, 0.45f});
          c.relationships.push_back(bond(id_a, 0.70f, 0.00f, 0.08f, 0.52f, 0.00f, RelationKind::Parent, BondStatus::Warm));
          c.relationships.push_back(bond(id_b, 0.73f, 0.00f, 0.07f, 0.55f, 0.00f, RelationKind::Parent, BondStatus::Warm));
          // By now `a` and `b` have been moved into the world, so the child must be entered on the
          // stored villagers, found by id. This comes before the child's own push_back, which may
          // relocate them.
          if (Villager *pa = first_with_id(world.villagers, id_a)) pa->child_ids.push_back(id_c);
          if (Villager *pb = first_with_id(world.villagers, id_b)) pb->child_ids.push_back(id_c);
          world.villagers.push_back(std::move(c));
          members.push_back(id_c);
          next_villager = id_a + 3;
        }
      }

      Household household;
      household.id = h;
      household.village_id = v;
      // The head is the first member, the husband or the lone settler. It has to be read before
      // the next line moves the list away.
      household.head_villager_id = members.front();
      household.member_ids = std::move(members);
      household.home_structure_key =
          homestead ? "homestead-hut-" + std::to_string(v) : "house-" + std::to_string(v) + "-" + std::to_string(k + 1);
      household.political_weight = 0.32f + 0.08f * u64_to_f32(k) + 0.1f * rng.next_unit();
      // Both branches take exactly one draw, here and in the figures below, so a homestead
      // advances the generator as far as a village household does.
      household.food_security = homestead ? 0.42f + 0.18f * rng.next_unit() : 0.48f + 0.32f * rng.next_unit();
      household.loyalty_to_leader = 0.52f + 0.18f * rng.next_unit();
      household.grievance = 0.08f + 0.12f * rng.next_unit();
      household.prestige = 0.28f + 0.24f * rng.next_unit();
      household.security = 0.42f + 0.2f * rng.next_unit();
      world.households.push_back(std::move(household));
    }

    std::uint64_t population = 0;
    // The count covers the whole world but matches on the village id, so it is right only after
    // the last household of this settlement has been added.
    for (const Villager &vill : world.villagers) {
      if (vill.role.village_id == v) ++population;
    }
    village.id = v;
    village.name = name;
    village.role = seed.key;
    village.settlement_kind = seed.kind;
    village.settlement_state = "active";
    village.is_claimable = false;
    village.island_hint = seed.island_hint;
    village.population = to_u32(population);
    village.structure_count = 0;

    // Each call advances the shared generator by a draw, and 25 calls follow for each settlement.
    // They stand in separate statements, which fixes their order; two in one expression could be
    // evaluated either way round.
    auto u = [&] { return rng.next_unit(); };
    village.political_temperature = 0.28f + 0.35f * u();
    village.morale = homestead ? 0.46f + 0.18f * u() : 0.52f + 0.26f * u();
    village.food_security = homestead ? 0.42f + 0.2f * u() : 0.48f + 0.34f * u();
    village.danger = 0.12f + 0.08f * u64_to_f32(i) + 0.12f * u();
    village.food_stock = homestead ? 6.0f + 4.0f * u() : 14.0f + 8.0f * u();
    village.cooked_food = homestead ? 2.0f + 2.0f * u() : 5.0f + 3.0f * u();
    village.fire_heat = homestead ? 0.46f + 0.2f * u() : 0.58f + 0.2f * u();
    auto whole = [](float f) { return saturating_cast<std::uint32_t>(f); };
    VillageStockpile &st = village.stockpile;
    st.wood = homestead ? 8 + whole(4.0f * u()) : 16 + whole(8.0f * u());
    st.stone = homestead ? 4 + whole(3.0f * u()) : 10 + whole(5.0f * u());
    st.ore = homestead ? 1 + whole(2.0f * u()) : 4 + whole(4.0f * u());
    st.fiber = homestead ? 5 + whole(4.0f * u()) : 9 + whole(6.0f * u());
    st.herbs = homestead ? 2 + whole(2.0f * u()) : 4 + whole(4.0f * u());
    st.essence = homestead ? whole(2.0f * u()) : 1 + whole(3.0f * u());
    VillageFoodSystem &food = village.food_system;
    food.crop_type = homestead ? "roots" : (i % 2 == 1 ? "beans" : "grain");
    food.crop_growth = 0.22f + 0.18f * u();
    food.harvest_readiness = 0.18f + 0.14f * u();
    food.preserved_food = homestead ? 0.8f + 0.8f * u() : 1.4f + 1.2f * u();
    food.rationing_policy = "normal";
    food.kitchen_output = 0.16f + 0.08f * u();
    food.smokehouse_output = 0.08f + 0.06f * u();
    VillageLivestock &stock = village.livestock;
    stock.goats = homestead ? 2 : (i % 2 == 1 ? 4 : 3);
    stock.rabbits = homestead ? 1 : (i % 2 == 1 ? 3 : 2);
    // Position 0 gets 5 chickens and position 1 gets 6; the pack animals below are 2 at even
    // positions and 3 at odd ones.
    stock.chickens = homestead ? 3 : static_cast<std::uint32_t>(i % 3 + 5);
    stock.pack_animals = homestead ? 1 : static_cast<std::uint32_t>((i & 1) | 2);
    stock.pen_capacity = homestead ? 4 : 8;
    stock.barn_capacity = homestead ? 3 : 6;
    stock.grazing_quality = 0.46f + 0.2f * u();
    stock.breeding_progress = 0.18f + 0.14f * u();
    stock.slaughter_pressure = 0.24f + 0.12f * u();
    village.structure_effects = VillageStructureEffects{0.2f, 0.24f, 0.18f, 0.18f, 0.22f, 0.2f, 0.18f};
    village.leader_villager_id.reset();
    village.leadership_legitimacy = 0.48f + 0.18f * u();
    village.unrest = 0.16f + 0.12f * u();
    village.organization = 0.46f + 0.18f * u();
    village.structure_action_cooldown_ticks = 0;
    village.threat_spawn_cooldown_ticks = 0;
    village.threat_spawn_budget = 0.44f + 0.24f * u();
    world.villages.push_back(std::move(village));
  }
}

}  // namespace vc::game
