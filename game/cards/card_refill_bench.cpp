// One refill of the card hand: every generator runs over the world, then
// the draw. Measured from an empty hand (five draws, as a new world deals)
// and for one card (a tick's refill after a play), in the default world and
// in a world grown to 1,000 villagers.
#include <benchmark/benchmark.h>

#include "game/bench_worlds.h"
#include "game/bootstrap.h"
#include "game/cards/card_runtime.h"

namespace {

using namespace vc::game;

// The hand emptied (and the key lists with it) before every refill.
void refill_empty_hand(benchmark::State &state, GameWorld world) {
  const CardRuntime start = [&world] {
    CardRuntime cards = world.card_runtime;
    cards.hand.clear();
    cards.recent_card_keys.clear();
    cards.card_key_history.clear();
    return cards;
  }();
  std::size_t offers = 0;
  for (auto _ : state) {
    world.card_runtime = start;
    refill_hand(world, true);
    benchmark::DoNotOptimize(world.card_runtime.hand.data());
  }
  offers = collect_card_opportunities(world).size();
  state.counters["villagers"] = static_cast<double>(world.villagers.size());
  state.counters["offers"] = static_cast<double>(offers);
}

// A hand of four with one interval of charge: one card drawn.
void refill_one_card(benchmark::State &state, GameWorld world) {
  CardRuntime start = world.card_runtime;
  start.hand.pop_back();
  start.charge_ms = start.interval_ms;
  for (auto _ : state) {
    world.card_runtime = start;
    refill_hand(world, false);
    benchmark::DoNotOptimize(world.card_runtime.hand.data());
  }
  state.counters["villagers"] = static_cast<double>(world.villagers.size());
}

void BM_RefillEmptyHandDefaultWorld(benchmark::State &state) {
  refill_empty_hand(state, generate_world(42, std::nullopt));
}
BENCHMARK(BM_RefillEmptyHandDefaultWorld)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RefillEmptyHandGrownWorld(benchmark::State &state) { refill_empty_hand(state, bench::grown_world(0)); }
BENCHMARK(BM_RefillEmptyHandGrownWorld)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RefillOneCardDefaultWorld(benchmark::State &state) { refill_one_card(state, generate_world(42, std::nullopt)); }
BENCHMARK(BM_RefillOneCardDefaultWorld)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RefillOneCardGrownWorld(benchmark::State &state) { refill_one_card(state, bench::grown_world(0)); }
BENCHMARK(BM_RefillOneCardGrownWorld)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
