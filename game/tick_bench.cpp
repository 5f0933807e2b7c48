// One tick with its reply: tick_world, the snapshot projection and its JSON,
// as game_tick does them. Goals (median): a default world at most 2 ms, a
// world grown to 1,000 villagers at most 15 ms. The reply's size grows with
// the life journals, so the grown world is measured twice.
#include <benchmark/benchmark.h>

#include <string>

#include "game/bootstrap.h"
#include "game/journal.h"
#include "game/memory.h"
#include "game/projection.h"
#include "game/snapshot_json.h"
#include "game/tick.h"
#include "game/villager_spawn.h"

namespace {

using namespace vc::game;

// 1,000 villagers in households of the four settlements, each with bonds,
// memories and `journal_entries` life-journal entries, and a full event feed.
GameWorld grown_world(int journal_entries) {
  GameWorld world = generate_world(42, std::nullopt);
  GameRng rng = GameRng::seeded(7);
  std::uint64_t next_household = world.households.size() + 1;
  while (world.villagers.size() < 1000) {
    const std::uint64_t id = world.villagers.size() + 1;
    const VillageRecord &village = world.villages[id % world.villages.size()];
    if (id % 4 == 0 || world.households.back().village_id != village.id) {
      Household h;
      h.id = next_household++;
      h.village_id = village.id;
      h.food_security = 0.5f;
      h.security = 0.5f;
      world.households.push_back(h);
    }
    Household &household = world.households.back();
    Villager v = spawn_villager(rng, id, village.id, household.id, "Reed",
                                id % 2 == 0 ? VillagerSex::Female : VillagerSex::Male, 18 + id % 40,
                                WorkFocus::Farming, false);
    for (std::uint64_t k = 1; k <= 6; ++k) {
      v.relationships.push_back({(id + k) % 1000 + 1, 0.1f * static_cast<float>(k), 0.2f, 0.1f, 0.3f, 0.05f,
                                 RelationKind::Friend, BondStatus::Warm});
    }
    add_memory_tag(v, memory_key::kGriefKinLoss, (id + 1) % 1000 + 1, 0.6f);
    add_memory_tag(v, memory_key::kHarmCrime, std::nullopt, 0.4f);
    add_memory_tag(v, memory_key::kHungerCrisis, std::nullopt, 0.3f);
    household.member_ids.push_back(id);
    world.villagers.push_back(std::move(v));
  }
  for (int n = 0; n < journal_entries; ++n) {
    for (const Villager &v : world.villagers) {
      push_event(world, RuntimeEvent{static_cast<std::uint64_t>(n), "family", v.identity.given_name + " shared a meal",
                                     "The household gathered at the hearth as the evening fire burned low.", v.id,
                                     v.role.village_id});
    }
  }
  return world;
}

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

}  // namespace

BENCHMARK_MAIN();
