/*
 * Answers questions about building kinds from one constant table, and applies construction costs
 * to a village's stockpile. The per-kind functions and the plan summary go through the same
 * lookup, so a kind's flags, capacity, shelter and cost cannot differ between callers. Nothing
 * here keeps state between calls, and the functions can be called in any order.
 */
#include "game/structures.h"

#include <array>

namespace vc::game {
namespace {

// One row of the table. Rows are filled by position, so moving a field means changing every row;
// two swapped flags would still compile.
struct KindInfo {
  std::string_view kind;
  bool housing;
  std::uint32_t capacity;
  float shelter;
  bool utility;
  bool defense;
  bool work;
  StructureCost cost;
};

constexpr StructureCost kUtilityCost{4, 3, 0, 2, 0, 0};
constexpr StructureCost kWorkCost{5, 4, 2, 0, 0, 0};
constexpr StructureCost kDefenseCost{3, 3, 0, 0, 0, 0};

// The size must follow the number of rows. Too many rows fail to compile, but too few leave blank
// entries whose empty name would match an empty kind before the fallback does.
constexpr std::array<KindInfo, 28> kKinds = {{
    {"house", true, 3, 0.68f, false, false, false, {3, 0, 0, 2, 0, 0}},
    {"lean-to", true, 2, 0.44f, false, false, false, {3, 0, 0, 2, 0, 0}},
    {"elder-hut", true, 2, 0.82f, false, false, false, {5, 2, 0, 3, 0, 0}},
    {"family-house", true, 5, 0.92f, false, false, false, {5, 2, 0, 3, 0, 0}},
    {"homestead-hut", false, 2, 0.6f, false, false, false, {2, 1, 0, 0, 0, 0}},
    {"farm-plot", false, 0, 0.2f, false, false, false, {2, 0, 0, 2, 0, 0}},
    {"granary", false, 0, 0.2f, true, false, false, kUtilityCost},
    {"well", false, 0, 0.2f, true, false, false, kUtilityCost},
    {"dock", false, 0, 0.2f, true, false, false, kUtilityCost},
    {"barn", false, 0, 0.2f, true, false, false, kUtilityCost},
    {"wood-shed", false, 0, 0.2f, true, false, false, kUtilityCost},
    {"fish-pier", false, 0, 0.2f, true, false, false, kUtilityCost},
    {"storehouse", false, 0, 0.2f, true, false, false, kUtilityCost},
    {"kitchen", false, 0, 0.2f, true, false, true, kWorkCost},
    {"smokehouse", false, 0, 0.2f, true, false, true, {3, 3, 0, 2, 0, 0}},
    {"animal-pen", false, 0, 0.2f, true, false, false, {3, 3, 0, 2, 0, 0}},
    {"kiln", false, 0, 0.2f, false, false, true, kWorkCost},
    {"workshop", false, 0, 0.2f, false, false, true, kWorkCost},
    {"boatyard", false, 0, 0.2f, false, false, true, kWorkCost},
    {"tool-yard", false, 0, 0.2f, false, false, true, kWorkCost},
    {"quarry-yard", false, 0, 0.2f, false, false, true, kWorkCost},
    {"gate", false, 0, 0.2f, false, true, false, kDefenseCost},
    {"barricade", false, 0, 0.2f, false, true, false, kDefenseCost},
    {"watch-post", false, 0, 0.2f, false, true, false, kDefenseCost},
    {"village-wall", false, 0, 0.2f, false, true, false, kDefenseCost},
    {"guard-tower", false, 0, 0.2f, false, true, false, kWorkCost},
    {"signal-fire", false, 0, 0.2f, false, true, false, {2, 2, 0, 0, 0, 1}},
    {"village-square", false, 0, 0.2f, false, false, false, {4, 2, 0, 1, 0, 0}},
}};

// Stands in for kinds not in the table, so lookups never fail: such a kind has shelter 0.2, no
// capacity and a small cost.
constexpr KindInfo kOtherKind{"", false, 0, 0.2f, false, false, false, {2, 1, 0, 0, 0, 0}};

// Matches the exact spelling. The returned reference points to constant data that lives as long as
// the program, so callers may hold it.
const KindInfo &info(std::string_view kind) {
  for (const KindInfo &k : kKinds) {
    if (k.kind == kind) return k;
  }
  return kOtherKind;
}

}  // namespace

bool is_housing_kind(std::string_view kind) { return info(kind).housing; }
std::uint32_t housing_capacity(std::string_view kind) { return info(kind).capacity; }
float shelter_quality(std::string_view kind) { return info(kind).shelter; }
bool is_utility_kind(std::string_view kind) { return info(kind).utility; }
bool is_defense_kind(std::string_view kind) { return info(kind).defense; }
bool is_work_kind(std::string_view kind) { return info(kind).work; }
StructureCost construction_cost(std::string_view kind) { return info(kind).cost; }

// Spends everything or nothing: the whole cost is checked before the first subtraction, so a
// refusal leaves the stockpile untouched. Having exactly the required amount is enough.
bool try_spend_stockpile(VillageStockpile &s, const StructureCost &c) {
  if (s.wood < c.wood || s.stone < c.stone || s.ore < c.ore || s.fiber < c.fiber || s.herbs < c.herbs ||
      s.essence < c.essence) {
    return false;
  }
  s.wood -= c.wood;
  s.stone -= c.stone;
  s.ore -= c.ore;
  s.fiber -= c.fiber;
  s.herbs -= c.herbs;
  s.essence -= c.essence;
  return true;
}

PlanSummary summarize_village_plan(std::span<const PlanStructure> structures) {
  PlanSummary s;
  // Stops at the largest value instead of wrapping to 0.
  auto bump = [](std::uint32_t &n) {
    if (n != UINT32_MAX) ++n;
  };
  for (const PlanStructure &st : structures) {
    // The counts overlap, so they must not be added up as a total: a "gate" raises both gates and
    // defense_structures, and a "kitchen" counts as utility and as work.
    const KindInfo &k = info(st.kind);
    if (k.housing) bump(s.houses);
    if (st.kind == "farm-plot") bump(s.farms);
    if (st.kind == "gate") bump(s.gates);
    if (st.kind == "watch-post") bump(s.watch_posts);
    if (st.kind == "village-wall") bump(s.wall_segments);
    if (k.utility) bump(s.utility_structures);
    if (k.work) bump(s.work_structures);
    if (k.defense) bump(s.defense_structures);
  }
  return s;
}

// An unknown or empty policy leaves rations unchanged at 1.
float rationing_multiplier(std::string_view policy) {
  if (policy == "lean") return 0.86f;
  if (policy == "strict") return 0.72f;
  if (policy == "generous") return 1.08f;
  return 1.0f;
}

}  // namespace vc::game
