// Small, pure lookups the card rules share: reading a card's target text,
// telling order and reform keys apart, and finding the villagers, villages,
// boats, animal groups and plans that a card names. None changes the world;
// a failed lookup is an absent result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "game/world.h"

namespace vc::game {

// The text as a decimal u64: one leading "+" is allowed; the empty text, a
// lone sign, "-", blanks, any other character and values past the largest
// u64 give nothing.
std::optional<std::uint64_t> parse_card_number(std::string_view text);

// A card's target id read as a number (nothing without a target id).
std::optional<std::uint64_t> parse_target_number(const std::optional<std::string> &target_id);

// "relation:<a>-<b>" as the pair (a, b), each part read as parse_card_number
// reads it; anything else gives nothing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_relation_key(std::string_view text);

// Whether a base key is one of the thirteen villager orders of the command
// cards, or one of the five steps of a household reform (its start is not a
// step). Exact matches only.
bool is_villager_order_key(std::string_view base_key);
bool is_reform_step_key(std::string_view base_key);

// True when the card names no village; otherwise only when it names
// `village_id` and a village of that id is active.
bool has_active_entity(std::optional<std::uint64_t> card_village_id, std::uint64_t village_id,
                       std::span<const VillageRecord> villages);

// Whether an active boat has exactly this id.
bool boat_target_exists(std::span<const Boat> boats, std::string_view boat_id);

// The first animal group whose id is the card's target id.
const AnimalHerd *find_animal_group(const std::optional<std::string> &target_id, std::span<const AnimalHerd> animals);

// The position, at `from` or after it, of the first active village with
// this id.
std::optional<std::size_t> find_active_record(std::span<const VillageRecord> villages, std::size_t from,
                                              std::uint64_t village_id);

// The trimmed given name, then a blank and the trimmed family name when that
// is not blank.
std::string villager_display_name(const Villager &villager);

// The village's best speaker: among its living adults and elders, the
// highest 0.58 x politics + 0.18 x loyalty + 0.14 x diligence (+ 0.1 when
// working at politics); the later villager wins a tie.
std::optional<std::uint64_t> best_civic_villager(std::span<const Villager> villagers, std::uint64_t village_id);

// The village of the plan whose core tile is nearest to (x, y) by Manhattan
// distance; the first plan wins a tie.
std::optional<std::uint64_t> nearest_plan_village(std::span<const VillagePlan> plans, std::int32_t x, std::int32_t y);

// The core tile of the first plan of the village.
std::optional<std::int32_t> plan_core_x(std::span<const VillagePlan> plans, std::uint64_t village_id);
std::optional<std::int32_t> plan_core_y(std::span<const VillagePlan> plans, std::uint64_t village_id);

}  // namespace vc::game
