// The edge of the settled world: a lone homesteader draws a partner from
// another village, an emptied village is claimed by a settler who founds a
// household there, and a homestead that has gathered people, kin and common
// structures becomes a village. No chance is involved: every choice is the
// best score over the villager list, the earlier villager on a tie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/economy.h"
#include "game/world.h"

namespace vc::game {

// Takes the villager off the member list of the first household with
// `household_id` (its head becomes the first remaining member, or none),
// and drops that household from the first village with `village_id` once
// it has no member left. The villager's own record is not changed.
void leave_household(GameWorld &world, std::uint64_t villager_id, std::uint64_t household_id,
                     std::uint64_t village_id);

// Every sixth tick (never tick 0): each active homestead whose one adult
// lives alone draws the best-placed single adult of the other sex from
// another village into its household.
void maybe_form_frontier_households(GameWorld &world, std::uint64_t tick_count,
                                    std::vector<RuntimeEvent> &pending_events);

// Every village without living villagers and without an active threat is
// claimed by the best settler of another village, who founds and leads a
// new household there. When the tick's economy still holds the village's
// working copies, the settlement's fresh food system and livestock go into
// them as well, so that the write-back keeps them.
void maybe_claim_empty_village(GameWorld &world, std::uint64_t tick_count, std::vector<RuntimeEvent> &pending_events,
                               EconomyTick *economy = nullptr);

// The active homesteads that qualify to become villages, one at a time, in
// village list order.
class PromotableHomesteads {
 public:
  explicit PromotableHomesteads(const GameWorld &world) : world_(world) {}
  std::optional<std::uint64_t> next();

 private:
  bool qualifies(const VillageRecord &village) const;

  const GameWorld &world_;
  std::size_t position_ = 0;
};

// Promotes every qualifying homestead to a secondary village, with
// "Homestead" in its name replaced by "Village". Runs right after the world
// metrics are refreshed, so population and structure counts are current.
void promote_homesteads(GameWorld &world, std::uint64_t tick_count, std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game
