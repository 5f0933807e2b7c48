/*
 * Scans lists the caller owns from front to back, keeps no state and copies no records, so a
 * returned pointer or index is good only while that list stays unchanged. One strict digit parser
 * serves both plain target ids and the two halves of a relation key. Where ids can repeat, most
 * searches stop at the first match, while the search for a village's speaker lets a later equal
 * replace an earlier one. Key checks compare whole strings, so any suffix must be removed before
 * the call.
 */
#include "game/cards/lookups.h"

#include <array>
#include <cstdlib>
#include <limits>

#include "game/tables.h"

namespace vc::game {
namespace {

constexpr std::array<std::string_view, 13> kVillagerOrderKeys = {
    "mc.villager_feed",
    "mc.villager_comfort",
    "mc.villager_medical_aid",
    "mc.villager_stress_care",
    "mc.villager_clear_suspicion",
    "mc.villager_reconcile_rivalry",
    "mc.villager_assign_guard",
    "mc.villager_assign_builder",
    "mc.villager_train_combat",
    "mc.villager_train_craft",
    "mc.villager_family_support",
    "mc.villager_probation",
    "mc.villager_restore_loyalty",
};

constexpr std::array<std::string_view, 5> kReformStepKeys = {
    "mc.operation.household_reform_invest_resources",
    "mc.operation.household_reform_public_hearing",
    "mc.operation.household_reform_enforce_order",
    "mc.operation.household_reform_delegate_mediator",
    "mc.operation.household_reform_stabilize_scope",
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The result is a view into the caller's text, so that text must outlive it. Text made up only of
// blanks shrinks to an empty view.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The first plan of a village wins, which makes plan_core_x and plan_core_y read the same plan and
// so give a matching pair.
const VillagePlan *plan_of_village(std::span<const VillagePlan> plans, std::uint64_t village_id) {
  for (const VillagePlan &plan : plans) {
    if (id_number(plan.site.id) == village_id) return &plan;
  }
  return nullptr;
}

}  // namespace

std::optional<std::uint64_t> parse_card_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. For a last digit
    // of 5 the bound is 1844674407370955161, so 18446744073709551615 still fits; for a last digit
    // of 6 the bound is one lower and the text is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> parse_target_number(const std::optional<std::string> &target_id) {
  if (!target_id) return std::nullopt;
  return parse_card_number(*target_id);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_relation_key(std::string_view text) {
  constexpr std::string_view kPrefix = "relation:";
  if (text.size() < kPrefix.size() || text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const std::string_view rest = text.substr(kPrefix.size());
  const std::size_t dash = rest.find('-');
  // Exactly one dash may follow the prefix. A missing half, as in "relation:4-", passes here but
  // fails below, since the number parser refuses empty text.
  if (dash == std::string_view::npos || rest.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
  const auto first = parse_card_number(rest.substr(0, dash));
  const auto second = parse_card_number(rest.substr(dash + 1));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

bool is_villager_order_key(std::string_view base_key) {
  for (const std::string_view key : kVillagerOrderKeys) {
    if (key == base_key) return true;
  }
  return false;
}

bool is_reform_step_key(std::string_view base_key) {
  for (const std::string_view key : kReformStepKeys) {
    if (key == base_key) return true;
  }
  return false;
}

bool has_active_entity(std::optional<std::uint64_t> card_village_id, std::uint64_t village_id,
                       std::span<const VillageRecord> villages) {
  if (!card_village_id) return true;
  if (*card_village_id != village_id) return false;
  for (const VillageRecord &village : villages) {
    // The scan goes on past an inactive record with the right id, so a later active record of the
    // same village still counts.
    if (village.id == village_id && village.settlement_state == "active") return true;
  }
  return false;
}

bool boat_target_exists(std::span<const Boat> boats, std::string_view boat_id) {
  for (const Boat &boat : boats) {
    if (boat.active && boat.id == boat_id) return true;
  }
  return false;
}

const AnimalHerd *find_animal_group(const std::optional<std::string> &target_id,
                                    std::span<const AnimalHerd> animals) {
  if (!target_id) return nullptr;
  for (const AnimalHerd &group : animals) {
    if (group.id == *target_id) return &group;
  }
  return nullptr;
}

std::optional<std::size_t> find_active_record(std::span<const VillageRecord> villages, std::size_t from,
                                              std::uint64_t village_id) {
  // A start at or past the end finds nothing. Passing the last hit plus one continues the search
  // behind it.
  for (std::size_t i = from; i < villages.size(); ++i) {
    if (villages[i].id == village_id && villages[i].settlement_state == "active") return i;
  }
  return std::nullopt;
}

std::string villager_display_name(const Villager &villager) {
  std::string name(trimmed(villager.identity.given_name));
  if (villager.identity.family_name) {
    const std::string_view family = trimmed(*villager.identity.family_name);
    if (!family.empty()) {
      name += ' ';
      name += family;
    }
  }
  return name;
}

std::optional<std::uint64_t> best_civic_villager(std::span<const Villager> villagers, std::uint64_t village_id) {
  std::optional<std::uint64_t> best;
  float best_score = 0.0f;
  for (const Villager &v : villagers) {
    if (!v.alive() || v.role.village_id != village_id) continue;
    if (v.identity.life_stage != LifeStage::Adult && v.identity.life_stage != LifeStage::Elder) continue;
    // With politics, loyalty and diligence all at 0.5 the score is 0.29 + 0.09 + 0.07 = 0.45, and
    // work at politics lifts it to 0.55.
    float score = 0.58f * v.skills.politics + 0.18f * v.personality.loyalty + 0.14f * v.personality.diligence;
    if (v.role.work_focus == WorkFocus::Politics) score += 0.1f;
    // The first candidate is taken whatever its score, so even a village whose adults all score
    // zero gets a speaker.
    if (!best || score >= best_score) {
      best = v.id;
      best_score = score;
    }
  }
  return best;
}

std::optional<std::uint64_t> nearest_plan_village(std::span<const VillagePlan> plans, std::int32_t x,
                                                  std::int32_t y) {
  const VillagePlan *nearest = nullptr;
  std::int64_t nearest_distance = 0;
  for (const VillagePlan &plan : plans) {
    // Widening to 64 bits before subtracting keeps coordinates at opposite ends of the 32-bit
    // range from overflowing.
    const std::int64_t d = std::llabs(static_cast<std::int64_t>(plan.site.core_x) - x) +
                           std::llabs(static_cast<std::int64_t>(plan.site.core_y) - y);
    if (nearest == nullptr || d < nearest_distance) {
      nearest = &plan;
      nearest_distance = d;
    }
  }
  if (nearest == nullptr) return std::nullopt;
  return id_number(nearest->site.id);
}

std::optional<std::int32_t> plan_core_x(std::span<const VillagePlan> plans, std::uint64_t village_id) {
  const VillagePlan *plan = plan_of_village(plans, village_id);
  if (plan == nullptr) return std::nullopt;
  return plan->site.core_x;
}

std::optional<std::int32_t> plan_core_y(std::span<const VillagePlan> plans, std::uint64_t village_id) {
  const VillagePlan *plan = plan_of_village(plans, village_id);
  if (plan == nullptr) return std::nullopt;
  return plan->site.core_y;
}

}  // namespace vc::game
