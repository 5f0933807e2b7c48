// Two stretches of a villager's turn in the tick. The death check ends the
// life of a villager whose wounds or sickness have become fatal; the daily
// events compare a living adult's state at the end of its turn with the
// state it started the turn with, and report each notable change as a line
// of its life journal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/path_search.h"
#include "game/records.h"
#include "game/villager.h"
#include "game/villager_needs.h"
#include "game/world.h"

namespace vc::game {

// Hunger at which a very sick villager starves. Hunger never rises above 1,
// so only a villager at the very top of it can starve.
inline constexpr float kStarvationHunger = 1.0f;

// A villager that died during this tick's villager step, in the order of
// death.
struct VillagerDeath {
  std::uint64_t villager_id = 0;
  std::uint64_t village_id = 0;
  bool operator==(const VillagerDeath &) const = default;
};

// What the daily events compare against: the villager as its turn began.
struct DailyStart {
  float hunger = 0.0f;
  float rest = 0.0f;
  float sickness = 0.0f;
  float wounds = 0.0f;
  WorkFocus work_focus = WorkFocus::Idle;
  bool in_combat = false;
  std::optional<std::string> target_kind;
  std::optional<std::string> target_id;
  std::string_view style_label;
  bool expecting = false;
};

DailyStart remember_daily_start(const Villager &villager);

// "wounds", "sickness" or "starvation" (checked in that order) when the
// villager's state is fatal; nothing otherwise.
std::optional<std::string_view> fatal_cause(const Villager &villager);

// Ends the life of a villager whose state is fatal: it drops its work,
// target and path, the "<name> dies" event goes to `pending_events` and the
// death to `deaths`. Returns whether it died. A dead villager is left as it
// is.
bool check_villager_death(Villager &villager, PathCache &paths, std::uint64_t tick_count,
                          std::vector<VillagerDeath> &deaths, std::vector<RuntimeEvent> &pending_events);

// The figures of the turn that the daily events read besides the villager.
struct DailyInputs {
  Meal meal = Meal::None;
  // The pressure of cold, crowding and want from the needs, at most 1.
  float pressure = 0.0f;
  // The activity choice left the villager waiting for work.
  bool standby = false;
  std::uint64_t tick_count = 0;
};

// The daily events of a living adult or elder at the end of its turn, in
// their fixed order, appended to `pending_events`; finding food and going
// hungry also leave memories.
void raise_daily_events(Villager &villager, const DailyStart &start, const DailyInputs &in,
                        std::vector<RuntimeEvent> &pending_events);

// The most dead villagers a world remembers. Their records and life
// journals stay for the front end's life stories; beyond this many the
// longest dead are retired, so that a long game does not grow without end.
inline constexpr std::size_t kKeptDeadVillagers = 64;

// Retires the dead beyond the kept number: the dead villagers and the
// journals of ids without a living villager are ranked by the tick of their
// last journal entry (the death), latest first, then by id, highest first;
// all past the first `kKeptDeadVillagers` lose their record, their journal
// and their place in household member lists. The record with the highest
// id and that of the followed villager always stay, so ids are never
// handed out twice.
void retire_dead_villagers(GameWorld &world);

}  // namespace vc::game
