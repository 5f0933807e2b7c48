// Couples conceive, pregnancies count down, and children are born into
// their mothers' villages and households.
//
// Every fourth tick `maybe_start_pregnancies` finds the women who conceive;
// inside the villager step `advance_pregnancy` counts each pregnancy and
// the rest after a birth down and collects the births due; after the
// villager loop `resolve_births` creates the children.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "game/world.h"

namespace vc::game {

// Ticks from conception to the first countdown that is due: the child is
// born on the eleventh tick after the one it was conceived on.
inline constexpr std::uint64_t kPregnancyTicks = 12;
// Ticks of rest after a birth before the mother tries again.
inline constexpr std::uint64_t kPostpartumTicks = 100;

// A birth due this tick, with the mother's village and household as they
// stood when her countdown ended.
struct PendingBirth {
  std::optional<std::uint64_t> father;
  std::uint64_t mother_id = 0;
  std::uint64_t village_id = 0;
  std::uint64_t household_id = 0;
  bool operator==(const PendingBirth &) const = default;
};

// How age weighs on conception: 0 for a woman under 18, 1 from 18 to 32,
// then falling to 0.08 from 46; a man's factor is 0 under 18, 1 to 44, then
// falls to 0.34 from 66.
float female_fertility_age_factor(std::uint32_t age_years);
float male_fertility_age_factor(std::uint32_t age_years);

// 1 up to 90 living villagers, falling linearly to 0.14 at 125 and more.
float crowding_factor(std::size_t living);
// The score a couple needs to conceive under crowding factor `w`.
float conception_threshold(float w);

// How well one villager stands with another, from the first bond it holds
// toward it; 0.38 without one.
float relationship_quality(std::span<const VillagerRelationship> relationships, std::uint64_t other_id);

// The women who conceive this tick, one at a time, in list order, each with
// her partner's id. Reads the villagers as they are when the search runs.
class PregnancyPairSearch {
 public:
  PregnancyPairSearch(const std::vector<Villager> &villagers, std::uint64_t seed, std::uint64_t tick_count, float w,
                      float threshold)
      : villagers_(villagers), seed_(seed), tick_count_(tick_count), w_(w), threshold_(threshold) {}

  // The next (woman, partner) pair, or none once the list is walked.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> next();

 private:
  std::optional<std::uint64_t> conceives(const Villager &woman) const;

  const std::vector<Villager> &villagers_;
  std::uint64_t seed_ = 0;
  std::uint64_t tick_count_ = 0;
  float w_ = 1.0f;
  float threshold_ = 0.49f;
  std::size_t position_ = 0;
};

// The women who conceive this tick become pregnant, each with a "family"
// event. Does nothing on tick 0 or a tick not divisible by 4.
void maybe_start_pregnancies(GameWorld &world, std::uint64_t tick_count, std::vector<RuntimeEvent> &pending_events);

// One tick of a living villager's pregnancy or rest: sets `expecting`, and
// adds the birth when a pregnancy's countdown ends.
void advance_pregnancy(Villager &villager, std::vector<PendingBirth> &pending_births);

// Creates the children of this tick's births, in order, with consecutive
// ids above the largest villager id.
void resolve_births(GameWorld &world, std::uint64_t tick_count, const std::vector<PendingBirth> &pending_births,
                    std::vector<RuntimeEvent> &pending_events);

}  // namespace vc::game
