// Throughput of the snapshot JSON writer on a large synthetic world (goal:
// at least 300 MB/s):
// full 128 x 80 masks, 2000 villagers with five bonds each, 300 full life
// journals, 480 events and 20 village plans with large zones.
#include <benchmark/benchmark.h>

#include <string>

#include "game/rng.h"
#include "game/snapshot_json.h"

namespace {

using namespace vc::game;

// Builds the same world on each call, because the generator has a fixed seed and is used in a
// fixed order. Inserting or moving a call to f shifts the values that follow, which changes the
// text and makes timings hard to compare with earlier ones.
GameRuntimeSnapshot large_snapshot() {
  GameRng rng = GameRng::seeded(99);
  auto f = [&] { return rng.next_unit(); };
  GameRuntimeSnapshot s;
  s.seed = 123456789;
  s.world_id = 987654321;
  TerrainMask mask{128, 80, {}};
  BiomeMask biomes{128, 80, {}};
  for (int i = 0; i < 128 * 80; ++i) {
    mask.tiles.push_back(static_cast<TileClass>(rng.next_below(4)));
    biomes.tiles.push_back(static_cast<Biome>(rng.next_below(5)));
  }
  s.terrain_mask = mask;
  s.biome_mask = biomes;
  for (int v = 0; v < 20; ++v) {
    VillageSnapshot village;
    village.id = v;
    village.name = "Village " + std::to_string(v);
    village.role = "secondary";
    village.morale = f();
    village.food_system.crop_type = "barley";
    s.villages.push_back(village);
    VillagePlan plan;
    plan.site.id = "village-site-" + std::to_string(v);
    for (int k = 0; k < 40; ++k) {
      PlanStructure st;
      st.id = "structure-" + std::to_string(v) + "-" + std::to_string(k);
      st.kind = "house";
      st.prototype_id = "house-small";
      st.tile_x = k;
      st.tile_y = v;
      st.cols = 2;
      st.rows = 2;
      plan.structures.push_back(st);
    }
    PlanZone zone;
    // Fills a 20 by 20 square row by row: k = 45 gives the point (5, 2) and k = 399 gives (19,
    // 19).
    for (int k = 0; k < 400; ++k) zone.cells.push_back({k % 20, k / 20});
    zone.outline = zone.cells;
    // Four copies of a zone with 400 cells and 400 outline points make 3200 points per plan, or
    // 64000 over the 20 plans.
    plan.zones.assign(4, zone);
    plan.lane_tiles = zone.cells;
    s.village_plans.push_back(plan);
  }
  for (int i = 0; i < 2000; ++i) {
    VillagerSnapshot v;
    v.id = i;
    v.display_name = "Villager " + std::to_string(i);
    // Braced lists are evaluated from left to right, so the random values reach the members in a
    // defined order.
    v.needs = {f(), f(), f(), f(), f(), f()};
    v.state_label = "farming";
    v.mood_label = "steady";
    v.behavior_label = "adaptive";
    v.primary_job = "farming";
    v.idle_reason = "boot";
    v.movement_state = "walking";
    v.care_state = "stable";
    v.personality_bravery = f();
    v.personality_kindness = f();
    v.personality_loyalty = f();
    v.personality_paranoia = f();
    v.personality_diligence = f();
    v.personality_violence = f();
    v.skill_farming = f();
    v.skill_hunting = f();
    v.skill_mining = f();
    v.skill_gathering = f();
    v.skill_crafting = f();
    v.skill_magic = f();
    v.skill_building = f();
    v.skill_repairing = f();
    v.skill_politics = f();
    v.skill_combat = f();
    v.known_magic = {"spirit-bolt"};
    v.social_role = "villager";
    v.influence = f();
    v.traits = {VillagerTrait::Stoic, VillagerTrait::Hardy};
    v.passions = {f(), f(), f(), f(), f(), f(), f(), f(), f(), f()};
    v.stress = f();
    v.mental_break_risk = f();
    for (int b = 0; b < 5; ++b) v.top_bonds.push_back({static_cast<std::uint64_t>(b), "friend", f(), f(), "warm"});
    s.villagers.push_back(v);
  }
  for (int j = 0; j < 300; ++j) {
    VillagerLifeJournal journal{static_cast<std::uint64_t>(j), {}};
    for (int e = 0; e < 200; ++e) {
      // The quotes around "late" make the text need escaping, so that path is measured too. Over
      // 300 journals this makes 60000 entries.
      journal.entries.push_back({static_cast<std::uint64_t>(e), "work", "labor", "info", "Harvest day",
                                 "Brought in the \"late\" barley before the rain."});
    }
    s.villager_life_journals.push_back(journal);
  }
  for (int e = 0; e < 480; ++e) {
    s.recent_events.push_back({static_cast<std::uint64_t>(e), "state", "A quiet day", "Nothing stirred.", 3, 1});
  }
  return s;
}

// Measures the full cost of a reply. The snapshot is built before the loop and is not timed, while
// releasing and reserving the buffer is.
void BM_WriteWorldSnapshot(benchmark::State &state) {
  const GameRuntimeSnapshot snapshot = large_snapshot();
  std::string out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    // clear alone keeps the capacity. Without this call the later iterations would reuse the grown
    // buffer and measure the same thing as the warm benchmark.
    out.shrink_to_fit();
    out.reserve(128);  // as the reply path does
    if (!write_world_snapshot(snapshot, out).ok()) state.SkipWithError("write failed");
    // Summed over the iterations, because SetBytesProcessed expects the total and works out the
    // rate from it.
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // The size of a single reply, taken from the last iteration; it is a plain counter and not a
  // rate.
  state.counters["json_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_WriteWorldSnapshot)->Unit(benchmark::kMillisecond);

// The same into a buffer that keeps its capacity: the writer alone, without
// the page faults of a fresh 15 MB reply buffer.
void BM_WriteWorldSnapshotWarmBuffer(benchmark::State &state) {
  const GameRuntimeSnapshot snapshot = large_snapshot();
  std::string out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Keeps the capacity, so the buffer grows in the first iteration and later ones write into
    // memory that has already been touched.
    out.clear();
    if (!write_world_snapshot(snapshot, out).ok()) state.SkipWithError("write failed");
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteWorldSnapshotWarmBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
