/*
 * Advances the food, fire and livestock of villages by one tick on working copies held in an
 * EconomyTick, and then stores the results in the village records. Gathering has to come first,
 * because the later passes skip a village that has no entry in the maps. The main pass derives
 * structure effects from building counts and lets them drive yield, cooking, smoking and herd
 * capacity. The labour pass then adds crop and herd work to the same copies, and the write-back
 * moves the stocks and fire heat to the records. Until written_back is set, village_stores picks
 * the copies over the records.
 */
#include "game/economy.h"

#include <string>

#include "game/numeric.h"
#include "game/structures.h"
#include "game/tables.h"

namespace vc::game {
namespace {

// These four tables are indexed by season. Index 2 is the harvest season, with the fastest
// readiness gain, and index 3 is the coldest, with the weakest crops and grazing.
constexpr float kSeasonCold[4] = {0.12f, 0.18f, 0.28f, 0.52f};
constexpr float kCropFactor[4] = {0.85f, 1.0f, 0.7f, 0.28f};
constexpr float kGrazingFactor[4] = {0.174f, 0.234f, 0.186f, 0.102f};
constexpr float kReadinessGain[4] = {0.04f, 0.04f, 0.1f, 0.04f};

// An index of 4 or more falls back to season 0, which keeps the table lookups in bounds.
std::uint32_t season(std::uint32_t index) { return index < 4 ? index : 0; }

// Anything above the upper limit is lost: a stock of 175 that receives 10 ends at 180.
float food_clamp(float v) { return clamp_f(v, 0.0f, 180.0f); }
float cooked_clamp(float v) { return clamp_f(v, 0.0f, 140.0f); }
float f(std::uint32_t count) { return static_cast<float>(count); }

bool is_one_of(std::string_view kind, std::initializer_list<std::string_view> kinds) {
  for (const std::string_view k : kinds) {
    if (k == kind) return true;
  }
  return false;
}

// One building can raise several counters, so the tests are separate and not an else chain. A
// "kitchen" counts as a hearth, as food handling and as a kitchen, while a kind that matches no
// test changes nothing.
void count_structure(VillageSurvivalState &s, std::string_view kind) {
  const auto add = [](std::uint32_t &count) { count = sat_add_u32(count, 1); };
  if (kind == "farm-plot") add(s.farm_plots);
  if (is_one_of(kind, {"elder-hut", "kiln", "barn", "house", "lean-to", "kitchen", "workshop", "smokehouse",
                       "signal-fire", "family-house"})) {
    add(s.hearth_structures);
  }
  if (is_one_of(kind, {"kiln", "well", "house", "granary", "kitchen", "storehouse", "smokehouse", "family-house"})) {
    add(s.food_handling_structures);
  }
  if (kind == "granary") add(s.granaries);
  if (kind == "well") add(s.wells);
  if (kind == "kiln") add(s.kilns);
  if (kind == "tool-yard") add(s.tool_yards);
  if (kind == "guard-tower") add(s.guard_towers);
  if (kind == "kitchen") add(s.kitchens);
  if (kind == "smokehouse") add(s.smokehouses);
  if (kind == "barn") add(s.barns);
  if (kind == "animal-pen") add(s.animal_pens);
}

std::uint32_t capacity_of(std::uint32_t per, std::uint32_t count, std::uint32_t base) {
  // The product is formed in 64 bits, which holds even the largest inputs, and is then capped so
  // that a huge count cannot wrap round to a small capacity.
  const std::uint64_t v = static_cast<std::uint64_t>(per) * count + base;
  return v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

void add_head(std::uint32_t &count) { count = sat_add_u32(count, 1); }

// The economy of one village on its working copies.
void run_village(const VillageRecord &village, std::uint32_t season_index, float cold, std::uint64_t tick,
                 VillageSurvivalState &state, VillageEconomyCopy &copy, EconomyTick &economy,
                 std::vector<RuntimeEvent> &pending_events) {
  VillageFoodSystem &food = copy.food_system;
  VillageLivestock &stock = copy.livestock;

  // 1. Structure effects.
  copy.structure_effects = structure_effects_from_state(state, village.organization, village.leadership_legitimacy);
  const VillageStructureEffects &fx = copy.structure_effects;

  // 2. Rationing.
  food.rationing_policy =
      std::string(rationing_policy_for_food(state.food_stock + state.cooked_food + food.preserved_food, village.unrest));
  const float m = rationing_multiplier(food.rationing_policy);

  // 3. Field yield.
  state.food_stock = food_clamp(state.food_stock + 0.08f * f(state.farm_plots) + 0.12f * village.food_security +
                                0.1f * fx.well_access);

  // 4. Growth.
  food.crop_growth = clamp01(food.crop_growth + (0.014f + 0.018f * f(state.farm_plots) + 0.024f * fx.well_access) *
                                                    seasonal_crop_factor(season_index));
  // Uses the growth just updated above. In season 2, a growth of 0.5 and two plots add 0.1 * 0.5 +
  // 0.006 * 2 = 0.062.
  food.harvest_readiness = clamp01(food.harvest_readiness + harvest_readiness_gain(season_index) * food.crop_growth +
                                   0.006f * f(state.farm_plots));

  // 5. Withering and harvest.
  if (season(season_index) == 3) {
    // Comes on top of the reduced growth of step 4. Without plots, wells or kitchens that growth
    // is about 0.0055, so the crop shrinks slightly, while a single plot is enough to outweigh the
    // loss.
    food.crop_growth = clamp01(food.crop_growth - 0.006f);
  } else if (is_harvest_season(season_index) && food.harvest_readiness >= 0.58f) {
    // Granary capacity caps the harvest. With growth 1.0, four plots, well access 0.5 and granary
    // capacity 0.4, the yield is 4.6 + 4 * 1.5 = 10.6, under the cap of 16. It has to be computed
    // before crop_growth is reset.
    const float harvest = min_f(12.0f + 10.0f * fx.granary_capacity,
                                4.6f * food.crop_growth + f(state.farm_plots) * (1.1f + 0.8f * fx.well_access));
    state.food_stock = food_clamp(state.food_stock + harvest);
    // The preserved share is added on top of the harvest and is not taken out of food_stock.
    food.preserved_food = food_clamp(food.preserved_food + harvest * (0.08f + 0.16f * fx.smokehouse_capacity));
    food.crop_growth = 0.18f;
    // Readiness has to climb back from 0.2 to 0.58 before this step harvests again.
    food.harvest_readiness = 0.2f;
    // A smaller harvest is still stored and still resets the crop, but raises no event.
    if (harvest >= 2.5f) {
      pending_events.push_back(RuntimeEvent{
          tick, "food", village.name + " brought in a harvest",
          village.name + " stored a " + food.crop_type + " harvest and fed the granaries.", std::nullopt, village.id});
    }
  }

  // 6. Kitchen and smokehouse output.
  food.kitchen_output = m * (0.08f + 0.16f * f(state.kitchens) + 0.12f * fx.kitchen_capacity);
  food.smokehouse_output = 0.04f + 0.14f * f(state.smokehouses) + 0.08f * fx.kiln_efficiency;

  // 7. Cooking.
  const float draw = 0.03f + 0.04f * f(state.food_handling_structures) + 0.006f * f(village.population) +
                     food.kitchen_output;
  // Limited to what is in stock, so the subtraction cannot go below zero. With 1.0 in stock and a
  // draw of 1.5, all 1.0 is used and 0.9 arrives as cooked food.
  const float cooked = min_f(draw, state.food_stock);
  state.food_stock = food_clamp(state.food_stock - cooked);
  state.cooked_food = cooked_clamp(state.cooked_food + 0.9f * cooked);

  // 8. Smoking.
  const float smoked = min_f((0.5f + 0.4f * fx.smokehouse_capacity) * food.smokehouse_output, state.food_stock);
  if (smoked > 0.0f) {
    state.food_stock = food_clamp(state.food_stock - smoked);
    food.preserved_food = food_clamp(food.preserved_food + 0.88f * smoked);
  }

  // 9. Fire.
  const float fire_loss = 0.012f + 0.03f * cold;
  state.fire_heat = clamp01(state.fire_heat + 0.03f * f(state.hearth_structures) +
                            (village.population > 0 ? 0.015f : 0.0f) - fire_loss);

  // 10. Livestock.
  stock.pen_capacity = capacity_of(4, state.animal_pens, 4);
  stock.barn_capacity = capacity_of(4, state.barns, 2);
  // Only 58 percent of the old value carries over, so grazing settles instead of growing without
  // end. In season 0 with well access 0.24 and no herd work it approaches about 0.48.
  stock.grazing_quality =
      clamp01(0.58f * stock.grazing_quality + seasonal_grazing_factor(season_index) + 0.12f * fx.well_access);
  stock.breeding_progress =
      clamp01(stock.breeding_progress + 0.012f + 0.02f * stock.grazing_quality +
              0.0018f * (f(stock.goats) + f(stock.rabbits) + 0.6f * f(stock.chickens) + 0.3f * f(stock.pack_animals)));
  if (stock.breeding_progress >= 0.96f) {
    // At most one animal is born per completed cycle, going to the first species with room. With a
    // pen capacity of 4, chickens have room up to 2 * 4 + 4 = 12.
    if (stock.chickens < capacity_of(2, stock.pen_capacity, 4)) {
      add_head(stock.chickens);
    } else if (stock.goats < capacity_of(1, stock.barn_capacity, 2)) {
      add_head(stock.goats);
    } else if (stock.rabbits < capacity_of(1, stock.pen_capacity, 2)) {
      add_head(stock.rabbits);
    } else if (stock.pack_animals < capacity_of(1, stock.barn_capacity, 1)) {
      add_head(stock.pack_animals);
    }
    // Progress is reset even when no species had room.
    stock.breeding_progress = 0.18f;
  }
  const float load =
      f(stock.goats) + 0.75f * f(stock.rabbits) + 0.4f * f(stock.chickens) + 1.1f * f(stock.pack_animals);
  // Overcrowding example: three goats and eight chickens weigh 3 + 3.2 = 6.2, which exceeds the 4
  // + 2 of a village without pens or barns.
  if (food.rationing_policy == "strict" || load > f(stock.pen_capacity) + f(stock.barn_capacity)) {
    // Decrements an unsigned count, so callers must first check that the head count is above zero.
    const auto slaughter = [&](std::uint32_t &head, float meat, float pressure) {
      --head;
      state.food_stock = food_clamp(state.food_stock + meat);
      stock.slaughter_pressure = clamp01(stock.slaughter_pressure + pressure);
    };
    // Takes one animal per tick, chickens first. Pack animals add to the load but are not
    // slaughtered.
    if (stock.chickens > 0) {
      slaughter(stock.chickens, 0.7f, 0.04f);
    } else if (stock.goats > 0) {
      slaughter(stock.goats, 2.4f, 0.08f);
    } else if (stock.rabbits > 0) {
      slaughter(stock.rabbits, 1.2f, 0.06f);
    }
  } else {
    stock.slaughter_pressure = clamp01(stock.slaughter_pressure - 0.02f);
  }

  // 11. Shortages.
  if (state.food_stock + state.cooked_food + food.preserved_food <= 2.2f) economy.food_short_villages.insert(village.id);
  // Season 3 by day gives only 0.52 and season 2 at night 0.54, so this can trigger only in season
  // 3 from 17:00 until 08:00.
  if (cold >= 0.56f && state.fire_heat <= 0.26f) economy.cold_villages.insert(village.id);
}

float work_of(const std::unordered_map<std::uint64_t, float> &work, std::uint64_t village_id) {
  const auto found = work.find(village_id);
  return found == work.end() ? 0.0f : found->second;
}

}  // namespace

float season_cold(std::uint32_t season_index) { return kSeasonCold[season(season_index)]; }
float seasonal_crop_factor(std::uint32_t season_index) { return kCropFactor[season(season_index)]; }
float seasonal_grazing_factor(std::uint32_t season_index) { return kGrazingFactor[season(season_index)]; }
float harvest_readiness_gain(std::uint32_t season_index) { return kReadinessGain[season(season_index)]; }
// Compares the raw index. An out-of-range value is therefore no harvest season, which agrees with
// the fallback to season 0.
bool is_harvest_season(std::uint32_t season_index) { return season_index == 2; }

float ambient_cold_factor(std::uint32_t season_index, float hour_of_day) {
  float night = 0.0f;
  // The night test comes first, which leaves 17:00 to 19:00 and 06:00 to 08:00 for the smaller
  // addition. Season 3 at 18:00 gives 0.52 + 0.14 = 0.66.
  if (hour_of_day >= 19.0f || hour_of_day < 6.0f) {
    night = 0.26f;
  } else if (hour_of_day >= 17.0f || hour_of_day < 8.0f) {
    night = 0.14f;
  }
  return min_f(1.0f, season_cold(season_index) + night);
}

VillageStructureEffects structure_effects_from_state(const VillageSurvivalState &s, float organization,
                                                     float leadership_legitimacy) {
  // Every effect has a base above zero, so a village without buildings still functions. Some
  // buildings help two effects: two kitchens and one well give a well access of 0.24 + 0.2 + 0.1 =
  // 0.54.
  VillageStructureEffects fx;
  fx.granary_capacity = clamp01(0.22f + 0.18f * f(s.granaries) + 0.08f * organization);
  fx.well_access = min_f(1.0f, 0.24f + 0.2f * f(s.wells) + 0.05f * f(s.kitchens));
  fx.kiln_efficiency = min_f(1.0f, 0.18f + 0.22f * f(s.kilns) + 0.08f * f(s.smokehouses));
  fx.tool_efficiency = clamp01(0.18f + 0.2f * f(s.tool_yards) + 0.06f * organization);
  fx.guard_coverage = clamp01(0.22f + 0.24f * f(s.guard_towers) + 0.08f * leadership_legitimacy);
  fx.kitchen_capacity = min_f(1.0f, 0.2f + 0.22f * f(s.kitchens) + 0.06f * f(s.wells));
  fx.smokehouse_capacity = min_f(1.0f, 0.18f + 0.24f * f(s.smokehouses) + 0.06f * f(s.kilns));
  return fx;
}

// The order of the tests matters, as the stricter result wins. Food of 5 with unrest 0.8 is
// "strict" and not "lean", and plentiful food with unrest 0.6 is still "lean".
std::string_view rationing_policy_for_food(float total_food, float unrest) {
  if (total_food <= 2.4f) return "strict";
  if (unrest >= 0.76f) return "strict";
  if (total_food <= 5.8f) return "lean";
  if (unrest >= 0.58f) return "lean";
  if (unrest <= 0.24f && total_food >= 14.0f) return "generous";
  return "normal";
}

EconomyTick gather_village_survival_states(const GameWorld &world) {
  EconomyTick economy;
  economy.survival.reserve(world.villages.size() + world.village_plans.size());
  for (const VillageRecord &village : world.villages) {
    VillageSurvivalState state;
    state.food_stock = food_clamp(village.food_stock);
    state.cooked_food = cooked_clamp(village.cooked_food);
    state.fire_heat = clamp01(village.fire_heat);
    economy.survival.insert_or_assign(village.id, state);
  }
  for (const VillagePlan &plan : world.village_plans) {
    // Keeps the state of a village that already has a record and only adds building counts to it.
    // An id known only from a plan gets the starting stocks below, but no entry in copies, so
    // run_village_economy does not simulate it.
    auto [it, created] = economy.survival.try_emplace(id_number(plan.site.id));
    if (created) {
      it->second.food_stock = 4.0f;
      it->second.cooked_food = 2.0f;
      it->second.fire_heat = 0.4f;
    }
    for (const PlanStructure &s : plan.structures) count_structure(it->second, s.kind);
  }
  economy.copies.reserve(world.villages.size());
  for (const VillageRecord &village : world.villages) {
    economy.copies.insert_or_assign(village.id,
                                    VillageEconomyCopy{village.food_system, village.livestock, village.structure_effects});
  }
  return economy;
}

void run_village_economy(const GameWorld &world, EconomyTick &economy, std::vector<RuntimeEvent> &pending_events) {
  const std::uint32_t season_index = world.clock.season_index;
  economy.cold = ambient_cold_factor(season_index, world.clock.hour_of_day);
  for (const VillageRecord &village : world.villages) {
    const auto state = economy.survival.find(village.id);
    const auto copy = economy.copies.find(village.id);
    if (state == economy.survival.end() || copy == economy.copies.end()) continue;
    run_village(village, season_index, economy.cold, world.clock.tick_count, state->second, copy->second, economy,
                pending_events);
  }
}

// Relies on the capacities and effects that run_village left in the copies. Villages without
// recorded work still pass through with a work value of 0.
void commit_village_labour(GameWorld &world, EconomyTick &economy) {
  const std::uint32_t season_index = world.clock.season_index;
  for (VillageRecord &village : world.villages) {
    const auto found = economy.copies.find(village.id);
    if (found == economy.copies.end()) continue;
    VillageEconomyCopy &copy = found->second;

    VillageFoodSystem &food = copy.food_system;
    const float w = work_of(economy.crop_work, village.id);
    food.crop_growth = clamp01(food.crop_growth + w);
    food.harvest_readiness = clamp01(food.harvest_readiness + 0.7f * w);
    const auto state = economy.survival.find(village.id);
    // The threshold is higher than the 0.58 of the main pass, whose own harvest drops readiness to
    // 0.2 beforehand.
    if (is_harvest_season(season_index) && food.harvest_readiness >= 0.72f && state != economy.survival.end()) {
      // The granary capacity the record holds from the previous tick.
      const float harvest = 6.0f * w + 1.8f + 2.4f * village.structure_effects.granary_capacity;
      // Goes to the working state only; the record's food_stock follows in
      // write_back_village_economy.
      state->second.food_stock = food_clamp(state->second.food_stock + harvest);
      food.preserved_food = food_clamp(food.preserved_food + 0.12f * harvest);
      food.crop_growth = 0.24f;
      food.harvest_readiness = 0.18f;
    }
    village.food_system = food;

    VillageLivestock &stock = copy.livestock;
    const float h = work_of(economy.herd_work, village.id);
    stock.grazing_quality = clamp01(stock.grazing_quality + 0.24f * h);
    stock.breeding_progress = clamp01(stock.breeding_progress + 0.32f * h);
    // The main pass leaves progress below 0.96, so it takes herd work to reach 0.98 here. The
    // limits are looser than in that pass, rabbits come before goats, and pack animals are not
    // bred.
    if (stock.breeding_progress >= 0.98f) {
      if (stock.chickens < capacity_of(2, stock.pen_capacity, 6)) {
        add_head(stock.chickens);
      } else if (stock.rabbits < capacity_of(1, stock.pen_capacity, 4)) {
        add_head(stock.rabbits);
      } else if (stock.goats < capacity_of(1, stock.barn_capacity, 3)) {
        add_head(stock.goats);
      }
      stock.breeding_progress = 0.22f;
    }
    village.livestock = stock;
    village.structure_effects = copy.structure_effects;
  }
}

// A village with no entry in a map keeps the matching record fields unchanged. The stocks are
// clamped again on the way out, and economy.written_back is left as it was.
void write_back_village_economy(VillageRecord &village, const EconomyTick &economy) {
  if (const auto state = economy.survival.find(village.id); state != economy.survival.end()) {
    village.food_stock = food_clamp(state->second.food_stock);
    village.cooked_food = cooked_clamp(state->second.cooked_food);
    village.fire_heat = clamp01(state->second.fire_heat);
  }
  if (const auto copy = economy.copies.find(village.id); copy != economy.copies.end()) {
    village.food_system = copy->second.food_system;
    village.livestock = copy->second.livestock;
    village.structure_effects = copy->second.structure_effects;
  }
}

VillageStores village_stores(EconomyTick &economy, VillageRecord &village) {
  VillageSurvivalState *state = nullptr;
  VillageEconomyCopy *copy = nullptr;
  // Once written_back is set, both pointers stay null and every field comes from the record.
  // Before that, each map is checked separately, so a village found in only one of them gets a mix
  // of copy and record.
  if (!economy.written_back) {
    if (const auto found = economy.survival.find(village.id); found != economy.survival.end()) state = &found->second;
    if (const auto found = economy.copies.find(village.id); found != economy.copies.end()) copy = &found->second;
  }
  return VillageStores{
      state != nullptr ? state->food_stock : village.food_stock,
      state != nullptr ? state->cooked_food : village.cooked_food,
      state != nullptr ? state->fire_heat : village.fire_heat,
      copy != nullptr ? copy->food_system : village.food_system,
      copy != nullptr ? copy->livestock : village.livestock,
      copy != nullptr ? copy->structure_effects : village.structure_effects,
  };
}

}  // namespace vc::game
