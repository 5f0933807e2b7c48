// World generation and the snapshot reply (goals: generation at most 20 ms;
// projection plus JSON of a fresh world at most 3 ms; of a grown world of
// 300 villagers with full journals at most 15 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "game/bootstrap.h"
#include "game/journal.h"
#include "game/projection.h"
#include "game/snapshot_json.h"
#include "game/villager_spawn.h"

namespace {

using namespace vc::game;

void BM_GenerateWorld(benchmark::State &state) {
  std::uint64_t seed = 1;
  for (auto _ : state) {
    GameWorld world = generate_world(seed++, std::nullopt);
    benchmark::DoNotOptimize(world);
  }
}
BENCHMARK(BM_GenerateWorld)->Unit(benchmark::kMillisecond);

void project_and_write(benchmark::State &state, const GameWorld &world) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const GameRuntimeSnapshot snapshot = build_world_snapshot(world);
    const auto text = world_snapshot_json(snapshot);
    bytes = text->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}

void BM_SnapshotOfFreshWorld(benchmark::State &state) { project_and_write(state, generate_world(42, std::nullopt)); }
BENCHMARK(BM_SnapshotOfFreshWorld)->Unit(benchmark::kMillisecond);

// A grown world: 300 villagers with bonds and full 200-entry journals, and a
// full event feed.
GameWorld grown_world() {
  GameWorld world = generate_world(42, std::nullopt);
  GameRng rng = GameRng::seeded(7);
  while (world.villagers.size() < 300) {
    const std::uint64_t id = world.villagers.size() + 1;
    const std::uint64_t village = id % 4 + 1;
    Villager v = spawn_villager(rng, id, village, village, "Reed", VillagerSex::Female, 18 + id % 40,
                                WorkFocus::Farming, false);
    for (std::uint64_t k = 1; k <= 6; ++k) {
      v.relationships.push_back({(id + k) % 300 + 1, 0.1f * static_cast<float>(k), 0.2f, 0.1f, 0.3f, 0.05f,
                                 RelationKind::Friend, BondStatus::Warm});
    }
    world.villagers.push_back(std::move(v));
  }
  for (int n = 0; n < 200; ++n) {
    for (const Villager &v : world.villagers) {
      push_event(world, RuntimeEvent{static_cast<std::uint64_t>(n), "family", v.identity.given_name + " shared a meal",
                                     "The household gathered at the hearth as the evening fire burned low.", v.id,
                                     v.role.village_id});
    }
  }
  return world;
}

void BM_SnapshotOfGrownWorld(benchmark::State &state) { project_and_write(state, grown_world()); }
BENCHMARK(BM_SnapshotOfGrownWorld)->Unit(benchmark::kMillisecond);

// The two halves of the grown world's reply apart: the projection (the
// journals are shared, not copied), and the JSON text of a ready snapshot.
void BM_ProjectGrownWorld(benchmark::State &state) {
  const GameWorld world = grown_world();
  for (auto _ : state) {
    const GameRuntimeSnapshot snapshot = build_world_snapshot(world);
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_ProjectGrownWorld)->Unit(benchmark::kMillisecond);

void BM_WriteGrownWorld(benchmark::State &state) {
  const GameRuntimeSnapshot snapshot = build_world_snapshot(grown_world());
  for (auto _ : state) {
    const auto text = world_snapshot_json(snapshot);
    benchmark::DoNotOptimize(text->data());
  }
}
BENCHMARK(BM_WriteGrownWorld)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
