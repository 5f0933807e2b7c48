// The villager record: one person of the archipelago, alive or dead, with
// the enumerations it uses. Enumerations are one byte in declaration order.
//
// The settlement rules know some fields by other names; they read and
// write these:
//   fear -> memory.trauma; hope -> memory.hope; suspicion ->
//   memory.suspicion; wounds -> health.injury; volatility ->
//   personality.anxiety; rivalry drive -> personality.greed;
//   courtship target -> courtship_partner_id;
//   courtship progress -> courtship_stage; a bond's attraction ->
//   affection, its warmth -> respect, its tension -> rivalry; home
//   structure key -> role.household_key; care grace ticks ->
//   care_countdown_ticks; grown -> is_established, can craft -> is_adult
//   (with can_hunt and can_build the four flags a coming of age sets);
//   movement progress -> position.activity_level.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vc::game {

enum class VillagerSex : std::uint8_t { Male, Female };
enum class LifeStage : std::uint8_t { Child, Adolescent, Adult, Elder };
enum class WorkFocus : std::uint8_t {
  Idle, Farming, Hunting, Mining, Gathering, Crafting, Channeling, Hauling, Building, Repair, Guarding, Politics
};
enum class MarriageState : std::uint8_t { Single, Courting, Betrothed, Married, Widowed, Separated };
enum class LeadershipDisposition : std::uint8_t { Dutiful, Ambitious, Defiant, Fanatical };
enum class VillagerTrait : std::uint8_t {
  Resilient, HotHeaded, Nurturing, Stoic, Paranoid, Ambitious, Pacifist, Hardy, Gregarious, Reclusive
};
enum class MentalState : std::uint8_t { Stable, Withdrawn, Argumentative, Panic };
enum class RelationKind : std::uint8_t {
  Parent, Child, Sibling, Partner, Spouse, Friend, Rival, ElderBond, LeaderSubject, CultBond
};
enum class BondStatus : std::uint8_t { Neutral, Warm, Close, Strained, Hostile, Mourning, Obsessed };
enum class MovementState : std::uint8_t { Idle, Walking, Working, Resting, Patrolling, Foraging };
enum class CareState : std::uint8_t { Stable, Grace, Crisis, Fostered };
// A growing readiness for crime, lowest for Lawful.
enum class CrimeDisposition : std::uint8_t { Lawful, Opportunistic, Violent };

// The snapshot's strings: "male", "adolescent", "repair", "widowed",
// "fanatical", "hot-headed", "argumentative".
std::string_view json_name(VillagerSex value);
std::string_view json_name(LifeStage value);
std::string_view json_name(WorkFocus value);
std::string_view json_name(MarriageState value);
std::string_view json_name(LeadershipDisposition value);
std::string_view json_name(VillagerTrait value);
std::string_view json_name(MentalState value);

// Display names, used wherever a value is formatted into text: "ElderBond",
// "Mourning", "Adolescent", "Channeling", "Patrolling", "Fostered",
// "Argumentative".
std::string_view display_name(RelationKind value);
std::string_view display_name(BondStatus value);
std::string_view display_name(LifeStage value);
std::string_view display_name(WorkFocus value);
std::string_view display_name(MovementState value);
std::string_view display_name(CareState value);
std::string_view display_name(MentalState value);

// Pregnancy, kept by the demography rules. A founding text may name a state
// by its one-byte code: 0 and 1 are Pregnant (father unknown, known), 2 is
// Idle, 3 Trying and 5 Postpartum, whose payload is the ticks left.
struct PregnancyState {
  enum class Kind : std::uint8_t { Idle, Trying, Pregnant, Postpartum };
  Kind kind = Kind::Idle;
  // Pregnant: the father, when known.
  std::optional<std::uint64_t> father;
  // Pregnant: ticks until the birth; Postpartum: ticks of rest left.
  std::uint64_t ticks = 0;

  static PregnancyState idle() { return {}; }
  static PregnancyState trying() { return {Kind::Trying, std::nullopt, 0}; }
  static PregnancyState pregnant(std::optional<std::uint64_t> father, std::uint64_t due_in_ticks) {
    return {Kind::Pregnant, father, due_in_ticks};
  }
  static PregnancyState postpartum(std::uint64_t ticks_left) { return {Kind::Postpartum, std::nullopt, ticks_left}; }
  bool operator==(const PregnancyState &) const = default;
};

struct VillagerIdentity {
  std::string given_name;
  std::optional<std::string> family_name;
  std::uint32_t age_years = 0;
  VillagerSex sex = VillagerSex::Male;
  LifeStage life_stage = LifeStage::Child;
  bool operator==(const VillagerIdentity &) const = default;
};

struct VillagerPersonality {
  float bravery = 0.0f;
  float kindness = 0.0f;
  float greed = 0.0f;
  float anxiety = 0.0f;
  float loyalty = 0.0f;
  float paranoia = 0.0f;
  float diligence = 0.0f;
  float violence = 0.0f;
  float mysticism = 0.0f;
  float ambition = 0.0f;
  bool operator==(const VillagerPersonality &) const = default;
};

// High hunger or rest is a pressing need; high safety, belonging, purpose
// or comfort means the need is met.
struct VillagerNeeds {
  float hunger = 0.0f;
  float rest = 0.0f;
  float safety = 0.0f;
  float belonging = 0.0f;
  float purpose = 0.0f;
  float comfort = 0.0f;
  bool operator==(const VillagerNeeds &) const = default;
};

struct VillagerHealth {
  PregnancyState pregnancy_state;
  float injury = 0.0f;
  float sickness = 0.0f;
  float fertility = 0.0f;
  bool alive = true;
  bool operator==(const VillagerHealth &) const = default;
};

struct MemoryTag {
  std::optional<std::uint64_t> subject_villager_id;
  std::string tag;
  std::uint64_t age_ticks = 0;
  float weight = 0.0f;
  bool operator==(const MemoryTag &) const = default;
};

struct VillagerMemory {
  std::vector<MemoryTag> tags;
  float trauma = 0.0f;
  float hope = 0.0f;
  float suspicion = 0.0f;
  bool operator==(const VillagerMemory &) const = default;
};

struct VillagerRelationship {
  std::uint64_t villager_id = 0;
  float trust = 0.0f;
  float affection = 0.0f;
  float rivalry = 0.0f;
  float respect = 0.0f;
  float grievance = 0.0f;
  RelationKind kind = RelationKind::Friend;
  BondStatus status = BondStatus::Neutral;
  bool operator==(const VillagerRelationship &) const = default;
};

struct VillagerRole {
  std::optional<std::string> household_key;
  std::string primary_job;
  std::optional<std::string> activity_icon_key;
  std::optional<std::string> assigned_target_kind;
  std::optional<std::string> assigned_target_id;
  std::uint64_t village_id = 0;
  std::uint64_t household_id = 0;
  WorkFocus work_focus = WorkFocus::Idle;
  bool operator==(const VillagerRole &) const = default;
};

struct VillagerPosition {
  std::optional<std::int32_t> target_tile_x;
  std::optional<std::int32_t> target_tile_y;
  std::int32_t tile_x = 0;
  std::int32_t tile_y = 0;
  float activity_level = 0.0f;
  MovementState movement_state = MovementState::Idle;
  bool operator==(const VillagerPosition &) const = default;
};

struct VillagerStatusFlags {
  std::optional<std::uint64_t> caregiver_id;
  std::string idle_reason;
  std::optional<std::string> boat_id;
  // Present exactly while the villager travels by boat.
  std::optional<std::string> travel_state;
  std::uint32_t care_countdown_ticks = 0;
  std::uint32_t idle_ticks = 0;
  bool is_established = false;
  bool can_hunt = false;
  bool can_build = false;
  bool is_adult = false;
  bool can_lead = false;
  bool flagged_criminal = false;
  bool flagged_cultist = false;
  // Set by the grief rules when kin or household members die.
  bool grieving = false;
  // Set while pregnant or in the rest after a birth.
  bool expecting = false;
  bool in_combat = false;
  CareState care_state = CareState::Stable;
  bool operator==(const VillagerStatusFlags &) const = default;
};

// Ten members named after the skills, in this order.
struct VillagerSkills {
  float farming = 0.0f;
  float hunting = 0.0f;
  float mining = 0.0f;
  float gathering = 0.0f;
  float crafting = 0.0f;
  float magic = 0.0f;
  float building = 0.0f;
  float repairing = 0.0f;
  float politics = 0.0f;
  float combat = 0.0f;
  bool operator==(const VillagerSkills &) const = default;
};
using VillagerPassions = VillagerSkills;

struct Villager {
  std::uint64_t id = 0;
  VillagerIdentity identity;
  VillagerPersonality personality;
  VillagerNeeds needs;
  VillagerHealth health;
  VillagerMemory memory;
  std::vector<VillagerRelationship> relationships;
  VillagerRole role;
  VillagerPosition position;
  VillagerStatusFlags status_flags;
  std::vector<VillagerTrait> traits;
  VillagerPassions passions;
  float stress = 0.0f;
  MentalState mental_state = MentalState::Stable;
  std::optional<std::uint64_t> courtship_partner_id;
  std::optional<std::uint64_t> courtship_since_tick;
  std::uint8_t courtship_stage = 0;
  MarriageState marriage_state = MarriageState::Single;
  std::optional<std::uint64_t> spouse_id;
  std::optional<std::uint64_t> partner_id;
  std::vector<std::uint64_t> parent_ids;
  std::vector<std::uint64_t> child_ids;
  VillagerSkills skills;
  std::optional<std::string> equipped_weapon;
  std::vector<std::string> known_magic;
  std::optional<std::string> active_spell;
  CrimeDisposition crime_disposition = CrimeDisposition::Lawful;
  LeadershipDisposition leadership_disposition = LeadershipDisposition::Dutiful;
  std::uint64_t age_ticks = 0;

  bool alive() const { return health.alive; }
  // The given name, then a blank and the family name when there is one.
  std::string display_name() const;
  bool operator==(const Villager &) const = default;
};

}  // namespace vc::game
