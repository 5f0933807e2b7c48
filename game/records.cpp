/*
 * Turns the record enumerations into the strings the snapshot uses, one overload per type. Each
 * switch has no default, so a compiler that warns about unhandled enumerators can point at a newly
 * added one. The views refer to string literals and stay valid for the whole run of the program.
 */
#include "game/records.h"

namespace vc::game {

std::string_view json_name(CardDomain value) {
  switch (value) {
    case CardDomain::Creatures: return "creatures";
    case CardDomain::Construction: return "construction";
    case CardDomain::Economy: return "economy";
    case CardDomain::Social: return "social";
    case CardDomain::TerrainTransport: return "terrain-transport";
    case CardDomain::World: return "world";
  }
  // Reached only by a value outside the enumeration, such as a byte cast to it. Each overload then
  // answers with the name of its last enumerator, so callers never get an empty string.
  return "world";
}

std::string_view json_name(CardResult value) {
  switch (value) {
    case CardResult::Success: return "success";
    case CardResult::Partial: return "partial";
    case CardResult::Refusal: return "refusal";
    case CardResult::CanceledNoTarget: return "canceled-no-target";
    case CardResult::NotFound: return "not-found";
  }
  return "not-found";
}

std::string_view json_name(McOperationStage value) {
  switch (value) {
    case McOperationStage::Forming: return "forming";
    case McOperationStage::Active: return "active";
    case McOperationStage::Crisis: return "crisis";
    case McOperationStage::Resolution: return "resolution";
  }
  // An unknown stage reads as the final one, not as an operation still under way.
  return "resolution";
}

std::string_view json_name(CreatureThreatLevel value) {
  switch (value) {
    case CreatureThreatLevel::Dormant: return "dormant";
    case CreatureThreatLevel::Whispered: return "whispered";
    case CreatureThreatLevel::Rising: return "rising";
    case CreatureThreatLevel::Active: return "active";
    case CreatureThreatLevel::Calamity: return "calamity";
  }
  return "calamity";
}

std::string_view json_name(RuntimeVillageZoneKind value) {
  switch (value) {
    case RuntimeVillageZoneKind::CivicCore: return "civic-core";
    case RuntimeVillageZoneKind::HousingCluster: return "housing-cluster";
    case RuntimeVillageZoneKind::FoodBelt: return "food-belt";
    case RuntimeVillageZoneKind::DefensiveRing: return "defensive-ring";
  }
  return "defensive-ring";
}

}  // namespace vc::game
