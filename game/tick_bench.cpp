// One tick with its reply: tick_world, the snapshot projection and its JSON,
// as game_tick does them. Goals (median): a default world at most 2 ms, a
// world grown to 1,000 villagers at most 15 ms. The reply's size grows with
// the life journals, so the grown world is measured twice. A world some
// thousand ticks into a long run shows what its villagers' paths cost.
#include <benchmark/benchmark.h>

#include <string>

#include "game/bench_worlds.h"
#include "game/bootstrap.h"
#include "game/projection.h"
#include "game/snapshot_json.h"
#include "game/tick.h"

namespace {

using namespace vc::game;

using bench::grown_world;

void tick_and_reply(benchmark::State &state, GameWorld world) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    tick_world(world, 500);
    const auto text = world_snapshot_json(build_world_snapshot(world));
    if (!text.ok()) state.SkipWithError("snapshot failed");
    bytes = text.ok() ? text->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["villagers"] = static_cast<double>(world.villagers.size());
  state.counters["json_bytes"] = static_cast<double>(bytes);
}

void BM_TickDefaultWorld(benchmark::State &state) { tick_and_reply(state, generate_world(42, std::nullopt)); }
BENCHMARK(BM_TickDefaultWorld)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Journals of 24 entries each: a world some days into its play.
void BM_TickGrownWorld(benchmark::State &state) { tick_and_reply(state, grown_world(24)); }
BENCHMARK(BM_TickGrownWorld)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Every journal at its cap of 200 entries: the reply is then some 38 MB of
// JSON, and writing it is most of the time.
void BM_TickGrownWorldFullJournals(benchmark::State &state) { tick_and_reply(state, grown_world(200)); }
BENCHMARK(BM_TickGrownWorldFullJournals)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The tick alone, without the reply.
void BM_TickOnlyGrownWorld(benchmark::State &state) {
  GameWorld world = grown_world(24);
  for (auto _ : state) {
    tick_world(world, 500);
    benchmark::DoNotOptimize(world.clock.tick_count);
  }
}
BENCHMARK(BM_TickOnlyGrownWorld)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The world of the soak test 5,000 ticks in: births, deaths and arriving
// settlers, with the retired dead and full journals and feed. Built once.
const GameWorld &long_run_world() {
  static const GameWorld world = [] {
    GameWorld w = generate_world(7, std::nullopt);
    GameRng rng = GameRng::seeded(11);
    while (w.clock.tick_count < 5000) bench::long_run_tick(w, rng);
    return w;
  }();
  return world;
}

void BM_TickLongRunWorld(benchmark::State &state) { tick_and_reply(state, long_run_world()); }
BENCHMARK(BM_TickLongRunWorld)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
