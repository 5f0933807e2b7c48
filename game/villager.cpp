/*
 * Turns the villager enumerations into text and puts together a villager's full name. Each
 * overload of json_name and display_name hands its value to pick, which uses it as an index into a
 * constant table. The tables must therefore follow the declaration order of the enumerations in
 * the header. The returned views point at string literals, so they stay valid for the whole run
 * and callers need not copy them.
 */
#include "game/villager.h"

#include <array>

namespace vc::game {
namespace {

// Name of an enumeration value from its table; a byte outside the
// enumeration (only reachable through a bad cast) gets the last name.
template <class E, std::size_t N>
std::string_view pick(const std::array<std::string_view, N> &names, E value) {
  // The enumerations are stored in an unsigned byte, so the index cannot be negative and one upper
  // check is enough. A LifeStage holding 9 has no entry in a table of 4 and gives names[3],
  // "elder". A table needs at least one name, or N - 1 would wrap round.
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : names[N - 1];
}

// A new enumerator needs its name at the same position in each table of its enumeration. One put
// in the middle without that shifts the names after it, and the compiler does not notice.
constexpr std::array<std::string_view, 2> kSexJson = {"male", "female"};
constexpr std::array<std::string_view, 4> kLifeStageJson = {"child", "adolescent", "adult", "elder"};
constexpr std::array<std::string_view, 4> kLifeStageDisplay = {"Child", "Adolescent", "Adult", "Elder"};
// These strings also reach the game's own text: the activity code builds idle reasons and job
// titles from them, such as "mining-no-target".
constexpr std::array<std::string_view, 12> kWorkFocusJson = {"idle",      "farming",    "hunting", "mining",
                                                             "gathering", "crafting",   "channeling", "hauling",
                                                             "building",  "repair",     "guarding",   "politics"};
constexpr std::array<std::string_view, 12> kWorkFocusDisplay = {"Idle",      "Farming",  "Hunting",    "Mining",
                                                                "Gathering", "Crafting", "Channeling", "Hauling",
                                                                "Building",  "Repair",   "Guarding",   "Politics"};
constexpr std::array<std::string_view, 6> kMarriageJson = {"single",  "courting", "betrothed",
                                                           "married", "widowed",  "separated"};
constexpr std::array<std::string_view, 4> kLeadershipJson = {"dutiful", "ambitious", "defiant", "fanatical"};
// Two-word names take a hyphen here, while the display tables join the words, as in "ElderBond".
constexpr std::array<std::string_view, 10> kTraitJson = {"resilient", "hot-headed", "nurturing",  "stoic",
                                                         "paranoid",  "ambitious",  "pacifist",   "hardy",
                                                         "gregarious", "reclusive"};
constexpr std::array<std::string_view, 4> kMentalJson = {"stable", "withdrawn", "argumentative", "panic"};
constexpr std::array<std::string_view, 4> kMentalDisplay = {"Stable", "Withdrawn", "Argumentative", "Panic"};
constexpr std::array<std::string_view, 10> kRelationDisplay = {"Parent", "Child",  "Sibling",   "Partner",
                                                               "Spouse", "Friend", "Rival",     "ElderBond",
                                                               "LeaderSubject", "CultBond"};
constexpr std::array<std::string_view, 7> kBondDisplay = {"Neutral", "Warm",     "Close",   "Strained",
                                                          "Hostile", "Mourning", "Obsessed"};
constexpr std::array<std::string_view, 6> kMovementDisplay = {"Idle",    "Walking",    "Working",
                                                              "Resting", "Patrolling", "Foraging"};
constexpr std::array<std::string_view, 4> kCareDisplay = {"Stable", "Grace", "Crisis", "Fostered"};

}  // namespace

// The argument's type picks the table, so an enumeration can have a snapshot name, a display name
// or both.
std::string_view json_name(VillagerSex value) { return pick(kSexJson, value); }
std::string_view json_name(LifeStage value) { return pick(kLifeStageJson, value); }
std::string_view json_name(WorkFocus value) { return pick(kWorkFocusJson, value); }
std::string_view json_name(MarriageState value) { return pick(kMarriageJson, value); }
std::string_view json_name(LeadershipDisposition value) { return pick(kLeadershipJson, value); }
std::string_view json_name(VillagerTrait value) { return pick(kTraitJson, value); }
std::string_view json_name(MentalState value) { return pick(kMentalJson, value); }

std::string_view display_name(RelationKind value) { return pick(kRelationDisplay, value); }
std::string_view display_name(BondStatus value) { return pick(kBondDisplay, value); }
std::string_view display_name(LifeStage value) { return pick(kLifeStageDisplay, value); }
std::string_view display_name(WorkFocus value) { return pick(kWorkFocusDisplay, value); }
std::string_view display_name(MovementState value) { return pick(kMovementDisplay, value); }
std::string_view display_name(CareState value) { return pick(kCareDisplay, value); }
std::string_view display_name(MentalState value) { return pick(kMentalDisplay, value); }

std::string Villager::display_name() const {
  // Works on a copy, so the stored given name stays as it is.
  std::string name = identity.given_name;
  // Tests whether a family name is present, not whether it has letters. "Ada" without one stays
  // "Ada", with no blank at the end.
  if (identity.family_name) {
    name += ' ';
    name += *identity.family_name;
  }
  return name;
}

}  // namespace vc::game
