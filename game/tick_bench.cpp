// One tick with its reply: tick_world, the snapshot projection and its JSON,
// as game_tick does them. Goals (median), fresh and 5,000 ticks into a
// played game: a default world at most 2 ms, a world of 1,000 villagers at
// most 15 ms. The reply's size grows with the life journals, so the fresh
// grown world is measured with full journals too.
//
// Each repetition plays the same 16 ticks: it takes its own copy of a fixed
// world (not timed) and ticks it in place, as the game does. A world ticked
// on from one repetition to the next would grow its journals and feed, and
// the figure would depend on how many ticks the library chose to run. The
// figure given is the mean of the 16 ticks; the median over repetitions is
// the one compared with the goal.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "game/bench_worlds.h"
#include "game/bootstrap.h"
#include "game/projection.h"
#include "game/snapshot_json.h"
#include "game/tick.h"

namespace {

using namespace vc::game;

constexpr int kTicks = 16;

// `start` ticked `ticks` times: past the first ticks, in which every
// villager chooses its first work and finds its first paths.
GameWorld played(GameWorld start, int ticks) {
  for (int i = 0; i < ticks; ++i) tick_world(start, 500);
  return start;
}

// As game_tick does it: the tick, then the snapshot, kept as the state's
// cached snapshot until the next tick, and its JSON text.
void tick_and_reply(benchmark::State &state, const GameWorld &start, bool reply = true) {
  auto world = std::make_unique<GameWorld>(start);
  std::shared_ptr<const GameRuntimeSnapshot> cached;
  std::size_t bytes = 0;
  double tick_ns = 0, reply_ns = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    tick_world(*world, 500);
    const auto t1 = std::chrono::steady_clock::now();
    if (reply) {
      cached = clone_world_snapshot(build_world_snapshot(*world));
      const auto text = world_snapshot_json(*cached);
      if (!text.ok()) state.SkipWithError("snapshot failed");
      bytes = text.ok() ? text->size() : 0;
      benchmark::DoNotOptimize(bytes);
    }
    const auto t2 = std::chrono::steady_clock::now();
    tick_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    reply_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["villagers"] = static_cast<double>(start.villagers.size());
  state.counters["tick_ms"] = tick_ns / n / 1e6;
  if (reply) {
    state.counters["reply_ms"] = reply_ns / n / 1e6;
    state.counters["json_bytes"] = static_cast<double>(bytes);
  }
}

const GameWorld &default_world() {
  static const GameWorld world = played(generate_world(42, std::nullopt), 8);
  return world;
}

// Journals of 24 entries each: a world some days into its play.
const GameWorld &grown_world() {
  static const GameWorld world = played(bench::grown_world(24), 8);
  return world;
}

void BM_TickDefaultWorld(benchmark::State &state) { tick_and_reply(state, default_world()); }
BENCHMARK(BM_TickDefaultWorld)->Unit(benchmark::kMillisecond)->Iterations(kTicks)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_TickGrownWorld(benchmark::State &state) { tick_and_reply(state, grown_world()); }
BENCHMARK(BM_TickGrownWorld)->Unit(benchmark::kMillisecond)->Iterations(kTicks)->Repetitions(9)->ReportAggregatesOnly(true);

// Every journal at its cap of 200 entries: the reply is then some 38 MB of
// JSON, and writing it is most of the time.
void BM_TickGrownWorldFullJournals(benchmark::State &state) {
  static const GameWorld world = played(bench::grown_world(200), 8);
  tick_and_reply(state, world);
}
BENCHMARK(BM_TickGrownWorldFullJournals)->Unit(benchmark::kMillisecond)->Iterations(kTicks)->Repetitions(5)->ReportAggregatesOnly(true);

// The tick alone, without the reply.
void BM_TickOnlyGrownWorld(benchmark::State &state) { tick_and_reply(state, grown_world(), false); }
BENCHMARK(BM_TickOnlyGrownWorld)->Unit(benchmark::kMillisecond)->Iterations(kTicks)->Repetitions(9)->ReportAggregatesOnly(true);

// `seed`'s world 5,000 ticks into a played game: the soak's long run, with
// births, deaths and arriving settlers, the retired dead and full journals
// and feed.
GameWorld played_5000(std::uint64_t seed) {
  GameWorld w = generate_world(seed, std::nullopt);
  GameRng rng = GameRng::seeded(11);
  while (w.clock.tick_count < 5000) bench::long_run_tick(w, rng);
  return w;
}

// The default world 5,000 ticks in.
void BM_TickDefaultWorldPlayed(benchmark::State &state) {
  static const GameWorld world = played_5000(42);
  tick_and_reply(state, world);
}
BENCHMARK(BM_TickDefaultWorldPlayed)->Unit(benchmark::kMillisecond)->Iterations(kTicks)->Repetitions(9)->ReportAggregatesOnly(true);

// The soak test's own world (seed 7) 5,000 ticks in.
void BM_TickLongRunWorld(benchmark::State &state) {
  static const GameWorld world = played_5000(7);
  tick_and_reply(state, world);
}
BENCHMARK(BM_TickLongRunWorld)->Unit(benchmark::kMillisecond)->Iterations(kTicks)->Repetitions(9)->ReportAggregatesOnly(true);

// The default world 5,000 ticks in, grown to 1,000 villagers (journals of
// 24 entries each), past their first ticks.
void BM_TickGrownWorldPlayed(benchmark::State &state) {
  static const GameWorld world = [] {
    GameWorld w = played_5000(42);
    bench::grow_world(w, 1000, 24);
    return played(std::move(w), 8);
  }();
  tick_and_reply(state, world);
}
BENCHMARK(BM_TickGrownWorldPlayed)->Unit(benchmark::kMillisecond)->Iterations(kTicks)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
