// The tick driver: `tick_world` advances a world by one step through a fixed
// list of phases. The list in tick.cpp is the whole order of the simulation;
// a phase whose rules are not part of the game yet stands in it by name and
// does nothing.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "game/world.h"

namespace vc::game {

// The shortest and the longest step of one tick, in milliseconds.
inline constexpr std::uint32_t kMinTickStepMs = 50;
inline constexpr std::uint32_t kMaxTickStepMs = 60000;

// The requested step clamped to 50..60000 ms.
std::uint32_t tick_step_ms(std::uint32_t delta_ms);

// Phase 0: one more tick and `step_ms` more elapsed time (both saturating),
// then the hour, day and season derived from the elapsed time.
void advance_clock(GameClock &clock, std::uint32_t step_ms);

// The names of the phases in the order `tick_world` considers them.
std::vector<std::string_view> tick_phase_names();

// Advances the world by one tick of `delta_ms` (clamped). Never fails. When
// `ran` is given, the name of every phase whose gate opened this tick is
// appended to it, in the order the phases ran.
void tick_world(GameWorld &world, std::uint32_t delta_ms, std::vector<std::string_view> *ran = nullptr);

}  // namespace vc::game
