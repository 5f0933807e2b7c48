// Village order after the villager step of a tick: the living grieve the
// villagers who died in it, grief ends on quiet ticks, and on every second
// tick stressed, hungry or aggrieved adults commit crimes that their village
// may pin on them, or on an innocent neighbour.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/deaths.h"
#include "game/economy.h"
#include "game/world.h"

namespace vc::game {

enum class CrimeKind : std::uint8_t { Theft, Assault, Sabotage, Refusal };

// "theft", "assault", "sabotage", "refusal".
std::string_view crime_label(CrimeKind kind);

// The pull of a crime disposition on the offence propensity: -0.16, +0.04
// or +0.16.
float crime_disposition_weight(CrimeDisposition disposition);

struct CrimeIncident {
  std::uint64_t offender_id = 0;
  std::uint64_t village_id = 0;
  CrimeKind kind = CrimeKind::Refusal;
  // Only an assault has a victim.
  std::optional<std::uint64_t> victim_id;
  bool operator==(const CrimeIncident &) const = default;
};

// The chance figures of the crime rules, each in [0, 1): a pure function of
// the tick count, the seed, the village and one villager.
float offence_draw(std::uint64_t tick_count, std::uint64_t seed, std::uint64_t village_id, std::uint64_t villager_id);
float detection_draw(std::uint64_t tick_count, std::uint64_t seed, std::uint64_t village_id, std::uint64_t offender_id);
float scapegoat_draw(std::uint64_t tick_count, std::uint64_t seed, std::uint64_t village_id, std::uint64_t offender_id);

// Grief for this tick's dead: kin, household and village members take
// grief memories and strain; a heavy loss withdraws the griever and is
// reported.
void spread_grief(GameWorld &world, std::span<const VillagerDeath> deaths, std::vector<RuntimeEvent> &pending_events);

// On a tick without deaths: grief ends for a villager whose grief memories
// and stress have settled.
void ease_grief(GameWorld &world);

// The offenders of this tick, in villager list order, with the kind of
// their crime. Reads the village stores from the economy's working copies.
std::vector<CrimeIncident> find_crime_incidents(const GameWorld &world, const EconomyTick &economy);

// Applies each incident: its harm, the village's search for a culprit and,
// where the village has a leader, the punishment of whoever was blamed.
void resolve_crime_incidents(GameWorld &world, EconomyTick &economy, std::span<const CrimeIncident> incidents,
                             std::vector<RuntimeEvent> &pending_events);

// The whole stretch: grief when anyone died this tick, otherwise its easing;
// then crime on even ticks.
void run_grief_and_crime(GameWorld &world, std::span<const VillagerDeath> deaths, EconomyTick &economy,
                         std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game
