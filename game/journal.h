// The world's two records of what happened: the recent-event feed and each
// villager's life journal. `push_event` records one event into both.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "game/world.h"

namespace vc::game {

// The most events the feed keeps, and the most entries one journal keeps;
// older ones are dropped first.
inline constexpr std::size_t kMaxRecentEvents = 480;
inline constexpr std::size_t kMaxJournalEntries = 200;

// Journal domain and severity of an event category ("food" -> "economy",
// "info"; "combat" -> "combat", "high"; unknown -> "world", "info").
std::string_view event_domain(std::string_view category);
std::string_view event_severity(std::string_view category);

// Appends the event to the feed and, when it names a villager, an entry to
// that villager's journal (created when missing, whether or not the
// villager exists).
void push_event(GameWorld &world, RuntimeEvent event);

// Records the events in order, as many `push_event` calls would, leaving
// `events` with moved-from elements.
void push_events(GameWorld &world, std::vector<RuntimeEvent> &events);

}  // namespace vc::game
