// Villagers' memory tags and kinship. A tag is a key such as "hunger:crisis"
// or "harm:assault", optionally about another villager, with a weight in
// 0..1 that grows when the same thing happens again and fades every tick.
// Rules read memories back as summed weights by key prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "game/villager.h"

namespace vc::game {

// Memory keys written by the tick's rules.
namespace memory_key {
inline constexpr std::string_view kThreatFrontline = "threat:frontline";
inline constexpr std::string_view kThreatExposure = "threat:exposure";
inline constexpr std::string_view kHungerCrisis = "hunger:crisis";
inline constexpr std::string_view kHelpMealRecovered = "help:meal-recovered";
inline constexpr std::string_view kGriefKinLoss = "grief:kin-loss";
inline constexpr std::string_view kGriefHouseholdLoss = "grief:household-loss";
inline constexpr std::string_view kGriefVillageLoss = "grief:village-loss";
inline constexpr std::string_view kHarmCrime = "harm:crime";
inline constexpr std::string_view kHarmAssault = "harm:assault";
inline constexpr std::string_view kHarmPunishment = "harm:punishment";
inline constexpr std::string_view kHarmFalsePunishment = "harm:false-punishment";
inline constexpr std::string_view kLeaderFailureFalsePunishment = "leader-failure:false-punishment";
}  // namespace memory_key

// Reinforces the first tag with this exact key and subject (both subjects
// absent, or both the same id) by `delta`, or appends a new one with weight
// clamp01(delta), even when delta is not positive. Either way its age is 0.
void add_memory_tag(Villager &villager, std::string_view key, std::optional<std::uint64_t> subject, float delta);

// clamp01 of the summed weights of the tags whose key begins with `prefix`,
// whatever their subjects; 0 for an empty list.
float memory_tag_weight(std::span<const MemoryTag> tags, std::string_view prefix);

// Spouse, partner, parent or child named by the villager's own record.
bool is_kin_of(const Villager &villager, std::uint64_t other_id);

// One tick of fading for a living villager: every tag ages by one tick and
// loses 0.002 - 0.001 x fear; then tags of weight <= 0.08 that are at least
// 24 ticks past their last reinforcement are forgotten. Dead villagers are
// left unchanged.
void fade_memory_tags(Villager &villager);

}  // namespace vc::game
