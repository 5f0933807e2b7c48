/*
 * Turns one tick's tallies into clamped changes on each village record and appends warning events
 * where a condition is bad enough or a level is crossed. Open construction sites are first
 * condensed into one summary per village, then each village goes through the numbered steps in
 * list order. Work effects read guard coverage from the economy's copy, the write-back then
 * replaces the record's figures, and creature wear comes off the result. Food and heat are sampled
 * before the first step and again near the end, so their warnings compare two moments of the same
 * update.
 */
#include "game/settlement.h"

#include <algorithm>
#include <string>

#include "game/numeric.h"

namespace vc::game {
namespace {

// A null map and a missing key both give null, and `find` never inserts. The pointer leads into
// the map itself, so it lasts only as long as the element does.
template <class Map>
auto lookup(const Map *map, std::uint64_t key) -> decltype(&map->begin()->second) {
  if (map == nullptr) return nullptr;
  const auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}

// Adds up all three stores, so food that merely moves from one to another, say from stock to
// cooked, crosses no warning level.
float total_food(const VillageRecord &v) { return v.food_stock + v.cooked_food + v.food_system.preserved_food; }

void update_village(VillageRecord &v, EconomyTick &economy, const SettlementInputs &in,
                    const std::unordered_map<std::uint64_t, OpenSiteSummary> &open_sites, std::uint64_t T,
                    std::vector<RuntimeEvent> &pending_events) {
  const std::uint64_t V = v.id;
  // Must be read before the write-back; taken later, old and new would agree and no crossing would
  // ever be seen.
  const float old_food = total_food(v);
  const float old_heat = v.fire_heat;
  // Titles begin with a space because the village name goes in front. With `leader` set the event
  // carries the leader's id if there is one; a leaderless village still gets the event.
  const auto warn = [&](const char *category, bool leader, const std::string &title, const char *body) {
    pending_events.push_back(RuntimeEvent{T, category, v.name + title, body,
                                          leader ? v.leader_villager_id : std::nullopt, V});
  };

  // 1. The villagers' work.
  const WorkTallies *work = in.work;
  // A missing map or village yields 0, which leaves the sums below unchanged.
  const auto tallied = [V](const auto *map) -> float {
    const float *value = lookup(map, V);
    return value != nullptr ? *value : 0.0f;
  };
  const float farm = tallied(work != nullptr ? &work->farm_yield : nullptr);
  const float forage = tallied(work != nullptr ? &work->forage_yield : nullptr);
  const float civic = tallied(work != nullptr ? &work->civic_morale : nullptr);
  const VillageEconomyCopy *copy = lookup(&economy.copies, V);
  // Taken from the economy's copy because the record is not yet written back at this point.
  // Without a copy, guards count as 0.
  const float guards = copy != nullptr ? copy->structure_effects.guard_coverage : 0.0f;
  v.food_security = clamp01(v.food_security + farm + forage);
  v.morale = clamp01(v.morale + civic);
  // Civic 0.04, forage 0.03 and guards 0.25 take off 0.02 + 0.009 + 0.01, so danger 0.5 becomes
  // 0.461.
  v.danger = clamp01(v.danger - 0.5f * civic - 0.3f * forage - 0.04f * guards);

  // 2. The economy's working copies go back to the record.
  write_back_village_economy(v, economy);

  // 3. Creature pressure.
  if (const ThreatImpact *impact = lookup(in.threat_impact, V)) {
    v.danger = clamp01(v.danger + impact->danger);
    v.morale = clamp01(v.morale + impact->morale);
    v.food_security = clamp01(v.food_security + impact->food_security);
    v.unrest = clamp01(v.unrest + impact->unrest);
    VillageStructureEffects &fx = v.structure_effects;
    // Wear has to follow the write-back, which would otherwise overwrite it.
    fx.guard_coverage = clamp01(fx.guard_coverage - impact->wear);
    fx.tool_efficiency = clamp01(fx.tool_efficiency - 0.6f * impact->wear);
    fx.kitchen_capacity = clamp01(fx.kitchen_capacity - 0.45f * impact->wear);
  }

  // 4. Housing.
  if (const HousingStrain *strain = lookup(in.housing_strain, V)) {
    // Shelter adds strain only below 0.42; the floor at 0 keeps good shelter from cancelling
    // crowding. Crowding 0.5 with shelter 0.5 and nobody homeless gives p = 0.27.
    const float p = clamp01(0.54f * strain->crowding + 0.78f * strain->homeless_share +
                            0.4f * max_f(0.0f, 0.42f - strain->shelter_score));
    if (p > 0.0f) {
      v.morale = clamp01(v.morale - 0.06f * p);
      v.unrest = clamp01(v.unrest + 0.08f * p);
      v.leadership_legitimacy = clamp01(v.leadership_legitimacy - 0.045f * p);
      // The toll above falls every tick, but the warning comes at most once in seven, on a tick
      // set by the village id, which spreads villages out.
      if (p >= 0.24f && T % 7 == V % 7) {
        warn("need", true, " housing strain rises",
             "Overcrowding and poor shelter are driving stress, illness risk, and unrest.");
      }
    } else if (strain->shelter_score >= 0.66f && strain->capacity_ratio >= 1.05f) {
      v.morale = clamp01(v.morale + 0.01f);
      v.organization = clamp01(v.organization + 0.008f);
    }
  }

  // 5. Favouritism.
  if (const float x = tallied(work != nullptr ? &work->prestige_pressure : nullptr); x > 0.0f) {
    // A pressure of 0.5 counts as 0.06: legitimacy loses 0.06 and unrest gains 0.0432.
    const float d = min_f(x, 0.06f);
    v.leadership_legitimacy = clamp01(v.leadership_legitimacy - d);
    v.unrest = clamp01(v.unrest + 0.72f * d);
    if (d >= 0.02f && T % 5 == V % 5) {
      warn("state", true, " questions project priorities",
           "Prestige projects are being seen as favoritism while core needs remain unresolved.");
    }
  }

  // 6. Refusals.
  const std::uint32_t *refusals = work != nullptr ? lookup(&work->builder_refusals, V) : nullptr;
  if (refusals != nullptr && *refusals > 0) {
    const std::uint32_t n = *refusals;
    // Seven refusals would cost 0.084 and are held to 0.08.
    const float d = min_f(0.012f * u64_to_f32(n), 0.08f);
    v.morale = clamp01(v.morale - d);
    v.political_temperature = clamp01(v.political_temperature + 0.9f * d);
    // True when the two lowest bits of T and V agree, which is one tick in four.
    if (n >= 2 && ((T ^ V) & 3) == 0) {
      warn("building", true, " construction stalls",
           "Builder refusals and delays are slowing projects and straining local order.");
    }
  }

  // 7. Unfinished works.
  if (const auto it = open_sites.find(V); it != open_sites.end()) {
    const OpenSiteSummary &s = it->second;
    // Sites at 20% and 60% average 0.40 and count; 20% and 70% average 0.45 and do not.
    if (s.count >= 2 && s.completion_sum / u64_to_f32(s.count) <= 0.44f) {
      v.morale = clamp01(v.morale - 0.02f);
      v.political_temperature = clamp01(v.political_temperature + 0.025f);
      if (T % 6 == V % 6) {
        warn("building", true, " unfinished works pile up",
             "Partially built structures are dragging morale and raising tension.");
      }
    }
  }

  // 8. Food.
  const float new_food = total_food(v);
  // Both bounds must be passed within this update: 2.7 to 2.2 qualifies, 2.6 to 2.0 does not.
  if (old_food > 2.6f && new_food <= 2.2f && economy.food_short_villages.contains(V)) {
    warn("need", false, " food stores are failing",
         "The settlement is slipping into severe hunger and villagers are becoming desperate.");
  } else if (old_food <= 2.2f && new_food >= 4.2f) {
    warn("resource", false, " food stores stabilize",
         "Gathering and cooking brought the settlement back from famine pressure.");
  }

  // 9. Fire.
  const float new_heat = v.fire_heat;
  if (old_heat > 0.28f && new_heat <= 0.26f && economy.cold_villages.contains(V)) {
    warn("need", false, " fires are dying", "Cold exposure risk is rising as hearth heat falls across the settlement.");
  } else if (old_heat <= 0.26f && new_heat >= 0.45f) {
    warn("state", false, " hearths recover", "Warm fires are burning again and sickness pressure is easing.");
  }
}

}  // namespace

// Inactive sites are skipped, so a village without open sites has no entry at all.
std::unordered_map<std::uint64_t, OpenSiteSummary> summarize_open_sites(const std::vector<ConstructionSite> &sites) {
  std::unordered_map<std::uint64_t, OpenSiteSummary> out;
  for (const ConstructionSite &site : sites) {
    if (!site.active) continue;
    OpenSiteSummary &entry = out[site.village_id];
    entry.count = sat_add_u32(entry.count, 1);
    float fraction = 0.0f;
    // Avoids dividing by zero; such a site still counts, with fraction 0, and lowers the average.
    if (site.build_ticks > 0) {
      // Whole percents, then the fraction they make.
      const std::uint64_t scaled = std::min<std::uint64_t>(std::uint64_t{site.progress_ticks} * 100, 0xffffffffu);
      // Integer division drops the remainder: 1 of 3 ticks gives 0.33. Progress past the build
      // time, such as 9 of 4, stops at 1.0.
      fraction = u64_to_f32(std::min<std::uint64_t>(scaled / site.build_ticks, 100)) / 100.0f;
    }
    entry.completion_sum += fraction;
  }
  return out;
}

void run_settlement_update(GameWorld &world, EconomyTick &economy, const SettlementInputs &in,
                           std::vector<RuntimeEvent> &pending_events) {
  // Built once for all villages, so the site list is not scanned again for each.
  const auto open_sites = summarize_open_sites(world.construction_sites);
  const std::uint64_t T = world.clock.tick_count;
  for (VillageRecord &village : world.villages) update_village(village, economy, in, open_sites, T, pending_events);
  economy.written_back = true;
}

}  // namespace vc::game
