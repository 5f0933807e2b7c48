// Social organisation: who heads each household and who leads each
// village, the standing of every household (food security, security,
// prestige, grievance, loyalty to the leader), the politics of every
// village (unrest, organization, legitimacy), the villagers' bonds (see
// bonds.h) and the events of changing leadership and unrest. Runs once per
// tick and once on a new world.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "game/runtime_context.h"
#include "game/world.h"

namespace vc::game {

// Alive, and an adult or an elder.
bool is_eligible_adult(const Villager &villager);

// clamp01(0.24 politics + 0.18 diligence + 0.18 loyalty + 0.12 bravery +
// 0.12 belonging + 0.1 purpose - 0.08 hunger - 0.08 rest).
float head_suitability(const Villager &villager);

// The villager's standing as village leader. Without a household the
// household's terms count as for prestige 0.32 and political weight 0.3.
float leader_candidate_score(const Villager &villager, const Household *household, float morale, float organization,
                             bool sitting);

// "none", "aggressive", "watchful", "steadfast", "caregiver", "opportunist"
// or "adaptive": the first that fits the villager.
std::string_view leadership_style_label(const Villager &villager);

// The villager's loyalty to its village's leader: 0.45 x loyalty without a
// context or a leader, 1 for the leader itself, otherwise from its bond to
// the leader and the village's legitimacy and unrest.
float leader_loyalty_score(const Villager &villager, const VillageRuntimeContext *context);

// The event of a village whose leader changed from `before` to the
// village's current leader; nothing when it did not change.
std::optional<RuntimeEvent> leadership_change_event(const VillageRecord &village, std::optional<std::uint64_t> before,
                                                    const std::vector<Villager> &villagers, std::uint64_t tick);

// The event of a village whose unrest crossed a threshold from `before` to
// its current unrest (0.52 up, 0.75 up, or below 0.38 from 0.52 or above);
// nothing otherwise.
std::optional<RuntimeEvent> unrest_change_event(const VillageRecord &village, float before, std::uint64_t tick);

// The social step: heads, leaders, household standing, kin grievance,
// village politics, leader and peer bonds, separations, then the
// leadership and unrest events (appended to `pending_events`, stamped with
// the world's tick count).
void refresh_social_organization(GameWorld &world, std::vector<RuntimeEvent> &pending_events);

// The villages' relations, once per tick after the social step: every
// ordered pair of active villages gets a relation, each relation's route,
// trust, trade intensity and stance move with the two villages' standing,
// and every sixth tick an open route with enough trade ships preserved
// food (and at times wood and herbs) from a well-stocked village to a
// hungry one, raising a "diplomacy" event.
void refresh_diplomatic_relations(GameWorld &world, std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game
