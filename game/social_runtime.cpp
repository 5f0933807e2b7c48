/*
 * Rescores the social order of a world in one fixed sequence: household heads, village leaders,
 * household standing, village politics, bonds, then the events that tell of changes. Each stage
 * reads what the stages before it wrote, while values not yet rewritten, such as a household's
 * prestige when leaders are chosen, still come from the previous call, so the scores feed back
 * over time. The scores are weighted sums clamped to 0 to 1. A second, separate pass keeps
 * directed relations between villages, moves their trust and ships preserved food and a few
 * materials along open harbor routes. Both passes change the world in place and append events to
 * the caller's list.
 */
#include "game/social_runtime.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "game/bonds.h"
#include "game/id_index.h"
#include "game/numeric.h"
#include "game/structures.h"
#include "game/wildlife.h"

namespace vc::game {
namespace {

// The spread between dispositions is at most 0.09, less than the 0.12 a sitting leader gets, so
// disposition settles close contests and rarely more. An enumerator without a case here would
// score 0.
float disposition_term(LeadershipDisposition disposition) {
  switch (disposition) {
    case LeadershipDisposition::Dutiful: return 0.1f;
    case LeadershipDisposition::Ambitious: return 0.06f;
    case LeadershipDisposition::Defiant: return 0.03f;
    case LeadershipDisposition::Fanatical: return 0.01f;
  }
  return 0.0f;
}

// The family name most members share, lower-cased; the first to reach the
// highest count wins a tie.
std::optional<std::string> kin_key(const std::vector<const Villager *> &members) {
  // A vector keeps the names in order of first appearance, and the strict comparison below keeps
  // the earlier one. For members A, B, B, A both names count 2 and A wins.
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const Villager *member : members) {
    // Members without a family name are not counted. If no member has one, the result is empty and
    // the household takes no part in the kin step.
    if (!member->identity.family_name) continue;
    std::string name = ascii_lower(*member->identity.family_name);
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == name; });
    if (it == counts.end()) {
      counts.emplace_back(std::move(name), 1);
    } else {
      ++it->second;
    }
  }
  const std::pair<std::string, std::size_t> *best = nullptr;
  for (const auto &c : counts) {
    if (best == nullptr || c.second > best->second) best = &c;
  }
  if (best == nullptr) return std::nullopt;
  return best->first;
}

// Step 5: one household's standing from its living members and its village
// as it stood after the leaders were chosen. Returns the household's kin
// key.
std::optional<std::string> refresh_household_standing(Household &household, const GameWorld &world,
                                                       const IdPositions &villagers,
                                                       const VillageRecord &village, float mean_food_security) {
  // Ids that match no villager and villagers who have died drop out here, so the means below cover
  // the living only.
  std::vector<const Villager *> members;
  for (const std::uint64_t id : household.member_ids) {
    const auto it = villagers.find(id);
    if (it != villagers.end() && world.villagers[it->second].alive()) members.push_back(&world.villagers[it->second]);
  }
  // The early return also keeps n below from being zero. food_security and political_weight keep
  // their old values. In the village totals such a household still counts: its zero loyalty puts
  // it in the opposition and its zero security makes it insecure.
  if (members.empty()) {
    household.loyalty_to_leader = 0.0f;
    household.grievance = 0.0f;
    household.prestige = 0.0f;
    household.security = 0.0f;
    return std::nullopt;
  }
  std::optional<std::string> key = kin_key(members);

  float hunger = 0.0f, safety = 0.0f, comfort = 0.0f, belonging = 0.0f, purpose = 0.0f, loyalty = 0.0f;
  float suspicion = 0.0f, fear = 0.0f, sick = 0.0f, leader_bond = 0.0f;
  for (const Villager *m : members) {
    hunger = hunger + m->needs.hunger;
    safety = safety + m->needs.safety;
    comfort = comfort + m->needs.comfort;
    belonging = belonging + m->needs.belonging;
    purpose = purpose + m->needs.purpose;
    loyalty = loyalty + m->personality.loyalty;
    suspicion = suspicion + m->memory.suspicion;
    fear = fear + m->memory.trauma;
    // Halving the sum keeps the illness term on the scale of its two parts: sickness 0.8 with
    // injury 0.2 gives 0.5.
    sick = sick + 0.5f * (m->health.sickness + m->health.injury);
    // A leader living in the household counts as a full bond to themselves. Without a leader the
    // sum stays 0 and the term drops out.
    if (village.leader_villager_id) {
      leader_bond = leader_bond + (m->id == *village.leader_villager_id
                                       ? 1.0f
                                       : bond_toward_score(*m, *village.leader_villager_id));
    }
  }
  const float n = static_cast<float>(members.size());
  hunger = hunger / n;
  safety = safety / n;
  comfort = comfort / n;
  belonging = belonging / n;
  purpose = purpose / n;
  loyalty = loyalty / n;
  suspicion = suspicion / n;
  fear = fear / n;
  sick = sick / n;
  leader_bond = village.leader_villager_id ? 0.42f * (leader_bond / n) : 0.0f;

  // A household with no head, or whose head is not in the villager list, scores as if its head had
  // a suitability of 0.28, since 0.22 * 0.28 = 0.0616.
  float head_term = 0.0616f;
  if (household.head_villager_id) {
    const auto it = villagers.find(*household.head_villager_id);
    if (it != villagers.end()) head_term = 0.22f * head_suitability(world.villagers[it->second]);
  }

  // The five results build on each other in this order: food security feeds security, both feed
  // prestige and grievance, and grievance feeds loyalty. The household's own hunger weighs more
  // than the village's stores: village 0.5 and hunger 0.2 give 0.15 + 0.56 = 0.71.
  const float food_security = clamp01(0.3f * village.food_security + 0.7f * (1.0f - hunger));
  const float security = clamp01(0.34f * safety + 0.2f * comfort + 0.22f * food_security + 0.12f * village.morale +
                                 0.12f * (1.0f - sick));
  const float prestige = clamp01(0.34f * household.political_weight + head_term + 0.12f * purpose + 0.1f * belonging +
                                 0.1f * village.organization + 0.12f * food_security);
  // Only falling short of the village mean counts: a mean of 0.7 against 0.5 here is a gap of 0.2
  // and adds 0.044 to grievance. The mean comes from the values before this round of rescoring,
  // food_security from this one.
  const float gap = max_f(0.0f, mean_food_security - food_security);
  // Nonzero only when the village is short of food and this household's prestige is above 0.62.
  // Village food 0.3 and prestige 0.82 give 0.7 * 0.2 = 0.14, which raises grievance and lowers
  // loyalty.
  const float hoarding = (1.0f - village.food_security) * max_f(0.0f, prestige - 0.62f);
  // Low security counts twice once it falls below 0.38: at 0.28 the plain term adds 0.1728 and the
  // extra term another 0.02.
  const float grievance =
      clamp01(0.24f * hunger + 0.24f * (1.0f - security) + 0.14f * fear + 0.1f * suspicion + 0.1f * village.danger +
              0.1f * village.political_temperature + 0.22f * gap + 0.18f * hoarding +
              0.2f * max_f(0.0f, 0.38f - security) - 0.08f * village.morale);
  // The leader's own household is fully loyal whatever its grievance. The comparison is between
  // optionals, so a household without a head in a village without a leader also stays at 1.
  float loyalty_to_leader = 1.0f;
  if (household.head_villager_id != village.leader_villager_id) {
    loyalty_to_leader = clamp01(0.24f * loyalty + leader_bond + 0.12f * security + 0.1f * village.morale -
                                0.28f * grievance - 0.12f * gap - 0.08f * hoarding);
  }
  household.food_security = food_security;
  household.security = security;
  household.prestige = prestige;
  household.grievance = grievance;
  household.loyalty_to_leader = loyalty_to_leader;
  return key;
}

// Step 7: a village's unrest, organization and legitimacy from its
// households; a village without households has no leader and is in full
// unrest.
void refresh_village_politics(VillageRecord &village, const GameWorld &world,
                              const IdPositions &villagers,
                              const IdPositions &households) {
  float loyalty = 0.0f, grievance = 0.0f, security = 0.0f, prestige = 0.0f;
  float support = 0.0f, opposition = 0.0f;
  std::size_t count = 0;
  std::size_t insecure_count = 0;
  for (const Household &h : world.households) {
    if (h.village_id != village.id) continue;
    ++count;
    loyalty = loyalty + h.loyalty_to_leader;
    grievance = grievance + h.grievance;
    security = security + h.security;
    prestige = prestige + h.prestige;
    // The floor gives a household of little or no political weight a small voice in both camps'
    // totals.
    const float weight = max_f(h.political_weight, 0.05f);
    // The two camps cannot overlap, as their ranges are apart on both values. A household between
    // them, say loyalty 0.5 and grievance 0.55, belongs to neither.
    if (h.loyalty_to_leader >= 0.56f && h.grievance <= 0.52f) support = support + weight;
    if (h.loyalty_to_leader <= 0.4f || h.grievance >= 0.62f) opposition = opposition + weight;
    if (h.security <= 0.34f) ++insecure_count;
  }
  // Returning here avoids dividing by zero below. It also clears a leader chosen earlier in the
  // same refresh from villagers whose role names this village, and the event step then reports the
  // cleared state.
  if (count == 0) {
    village.leadership_legitimacy = 0.0f;
    village.unrest = 1.0f;
    village.organization = 0.0f;
    village.leader_villager_id.reset();
    return;
  }
  const float n = static_cast<float>(count);
  const float mean_loyalty = loyalty / n;
  const float mean_grievance = grievance / n;
  const float mean_security = security / n;
  const float mean_prestige = prestige / n;
  // The totals are capped for the direct terms, but balance uses them uncapped. Support 1.5
  // against opposition 0.5 gives sup 1, opp 0.5 and balance 0.5.
  const float sup = min_f(support, 1.0f);
  const float opp = min_f(opposition, 1.0f);
  const float insecure = static_cast<float>(insecure_count) / n;
  // When no household is in either camp the balance is 0, which avoids 0 / 0.
  const float balance =
      support + opposition <= 0.0f ? 0.0f : clamp_f((support - opposition) / (support + opposition), -1.0f, 1.0f);
  // A leader who is missing from the villager list leaves this at 0. Otherwise the leader is
  // scored as sitting, with the village's organization from before this step, since the new one is
  // written only at the end.
  float leader_score = 0.0f;
  if (village.leader_villager_id) {
    const auto it = villagers.find(*village.leader_villager_id);
    if (it != villagers.end()) {
      const Villager &leader = world.villagers[it->second];
      const auto h = households.find(leader.role.household_id);
      leader_score = leader_candidate_score(leader, h == households.end() ? nullptr : &world.households[h->second],
                                            village.morale, village.organization, true);
    }
  }
  // Unrest has to come first: organization uses it, and legitimacy uses organization.
  const float unrest = clamp01(0.24f * village.political_temperature + 0.32f * mean_grievance + 0.18f * village.danger +
                               0.16f * clamp01(1.0f - village.food_security) + 0.1f * opp + 0.1f * insecure -
                               0.12f * mean_security - 0.08f * sup);
  // Only a positive balance helps here and in legitimacy. A negative one is cut to 0, because
  // opposition already weighs in through opp.
  const float organization = clamp01(0.28f * mean_security + 0.22f * mean_loyalty + 0.18f * village.morale +
                                     0.18f * leader_score + 0.14f * (1.0f - unrest) + 0.08f * max_f(balance, 0.0f) -
                                     0.06f * insecure);
  const float legitimacy = clamp01(0.32f * leader_score + 0.28f * mean_loyalty + 0.12f * mean_prestige +
                                   0.14f * organization + 0.1f * village.morale + 0.14f * max_f(balance, 0.0f) -
                                   0.2f * mean_grievance - 0.1f * village.political_temperature - 0.16f * opp);
  village.unrest = unrest;
  village.organization = organization;
  village.leadership_legitimacy = legitimacy;
}

}  // namespace

// The shared gate for household heads and village leaders: the dead and those in life stages
// before adulthood are left out. Leaders must also have can_lead set.
bool is_eligible_adult(const Villager &villager) {
  return villager.alive() &&
         (villager.identity.life_stage == LifeStage::Adult || villager.identity.life_stage == LifeStage::Elder);
}

// Belonging and purpose count as needs fulfilled and raise the score, while hunger and rest count
// as lacks and lower it. With every input at 0.5 the result is 0.47 - 0.08 = 0.39.
float head_suitability(const Villager &v) {
  return clamp01(0.24f * v.skills.politics + 0.18f * v.personality.diligence + 0.18f * v.personality.loyalty +
                 0.12f * v.personality.bravery + 0.12f * v.needs.belonging + 0.1f * v.needs.purpose -
                 0.08f * v.needs.hunger - 0.08f * v.needs.rest);
}

float leader_candidate_score(const Villager &v, const Household *household, float morale, float organization,
                             bool sitting) {
  // A candidate without a household is scored as if from one with prestige 0.32 and political
  // weight 0.3, since 0.11 * 0.32 = 0.0352 and 0.06 * 0.3 = 0.018.
  const float prestige_term = household != nullptr ? 0.11f * household->prestige : 0.0352f;
  const float weight_term = household != nullptr ? 0.06f * household->political_weight : 0.018f;
  // This bonus keeps leadership from flipping on small changes. An otherwise equal challenger with
  // 0.35 more politics gains 0.119 and still loses, as long as neither score is clamped.
  const float incumbency = sitting ? 0.12f : 0.0f;
  return clamp01(0.34f * v.skills.politics + 0.11f * v.personality.loyalty + 0.1f * v.personality.bravery +
                 0.09f * v.personality.diligence + 0.08f * v.needs.belonging + 0.07f * v.needs.purpose +
                 prestige_term + weight_term + 0.04f * morale + 0.04f * organization +
                 disposition_term(v.leadership_disposition) + incumbency - 0.08f * v.needs.hunger -
                 0.06f * v.needs.rest - 0.08f * v.health.sickness - 0.08f * v.health.injury -
                 0.04f * v.memory.suspicion);
}

// The first matching test wins, so the order ranks the styles: someone both violent and kind is
// "aggressive", not "caregiver". The views point at string literals and stay valid for the whole
// run.
std::string_view leadership_style_label(const Villager &v) {
  const VillagerPersonality &p = v.personality;
  if (!v.alive()) return "none";
  if (v.status_flags.in_combat || p.violence >= 0.78f) return "aggressive";
  if (p.paranoia >= 0.74f || v.memory.suspicion >= 0.74f) return "watchful";
  if (p.diligence >= 0.68f && p.loyalty >= 0.58f) return "steadfast";
  if (p.kindness >= 0.72f) return "caregiver";
  if (p.anxiety >= 0.72f || p.ambition >= 0.72f) return "opportunist";
  return "adaptive";
}

// Without a context or a leader only the villager's own loyalty counts, at under half weight.
// Otherwise the bond dominates: bond 0.6, loyalty 0.5, legitimacy 0.5 and unrest 0.25 give 0.45 +
// 0.09 + 0.06 - 0.02 = 0.58.
float leader_loyalty_score(const Villager &v, const VillageRuntimeContext *context) {
  if (context == nullptr || !context->leader_villager_id) return 0.45f * v.personality.loyalty;
  if (*context->leader_villager_id == v.id) return 1.0f;
  return clamp01(0.75f * bond_toward_score(v, *context->leader_villager_id) + 0.18f * v.personality.loyalty +
                 0.12f * context->leadership_legitimacy - 0.08f * context->unrest);
}

// The numbered steps must run in this order, as each relies on the results of earlier ones.
void refresh_social_organization(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  // 1. What the events compare against, and the lookups.
  std::vector<std::pair<std::optional<std::uint64_t>, float>> before;
  // Entry i belongs to world.villages[i]. The event step at the end pairs them by index, so the
  // village list must not be reordered or resized in between.
  before.reserve(world.villages.size());
  for (const VillageRecord &village : world.villages) before.emplace_back(village.leader_villager_id, village.unrest);
  // These lookups hold positions in the world's lists, so they are good only while no villager or
  // household is added, removed or moved.
  const auto villagers = first_positions(world.villagers);
  const auto households = first_positions(world.households);

  // 2. Household heads: the most suitable eligible member, the later one on
  // a tie; a household without one keeps its head.
  for (Household &household : world.households) {
    const Villager *best = nullptr;
    float best_score = 0.0f;
    for (const std::uint64_t id : household.member_ids) {
      const auto it = villagers.find(id);
      if (it == villagers.end()) continue;
      const Villager &member = world.villagers[it->second];
      if (!is_eligible_adult(member)) continue;
      const float score = head_suitability(member);
      if (best == nullptr || best_score <= score) {
        best = &member;
        best_score = score;
      }
    }
    if (best != nullptr) household.head_villager_id = best->id;
  }

  // 3. Village leaders among the eligible adults who may lead.
  for (VillageRecord &village : world.villages) {
    // Candidates are matched by their own role's village, not through household member lists.
    // Unlike a household head, a leader is not kept when nobody qualifies: the field is cleared.
    const Villager *best = nullptr;
    float best_score = 0.0f;
    for (const Villager &candidate : world.villagers) {
      if (!is_eligible_adult(candidate) || !candidate.status_flags.can_lead || candidate.role.village_id != village.id) {
        continue;
      }
      const auto h = households.find(candidate.role.household_id);
      // The household's prestige is still the one from the previous refresh here, because standing
      // is rescored only in step 5.
      const float score =
          leader_candidate_score(candidate, h == households.end() ? nullptr : &world.households[h->second],
                                 village.morale, village.organization, village.leader_villager_id == candidate.id);
      if (best == nullptr || best_score <= score) {
        best = &candidate;
        best_score = score;
      }
    }
    village.leader_villager_id = best != nullptr ? std::optional<std::uint64_t>(best->id) : std::nullopt;
  }

  // 4. The villages as they stand now, and their households' mean food
  // security before the households are rescored.
  const std::vector<VillageRecord> village_snapshot = world.villages;
  const auto snapshot_positions = first_positions(village_snapshot);
  std::unordered_map<std::uint64_t, std::pair<float, std::size_t>> food_sums;
  // Summed before any household is rescored, so that all households of a village are measured
  // against the same mean. Summing inside step 5 would mix old and new values and make the result
  // depend on list order.
  for (const Household &h : world.households) {
    auto &[sum, count] = food_sums[h.village_id];
    sum = sum + h.food_security;
    ++count;
  }

  // 5. Household standing.
  std::vector<std::optional<std::string>> kin_keys(world.households.size());
  for (std::size_t i = 0; i < world.households.size(); ++i) {
    Household &household = world.households[i];
    const auto v = snapshot_positions.find(household.village_id);
    // A household whose village has no record keeps its old standing, and its empty kin key leaves
    // it out of step 6.
    if (v == snapshot_positions.end()) continue;
    const VillageRecord &village = village_snapshot[v->second];
    float mean_food = village.food_security;
    if (const auto f = food_sums.find(household.village_id); f != food_sums.end() && f->second.second > 0) {
      mean_food = clamp01(f->second.first / static_cast<float>(f->second.second));
    }
    kin_keys[i] = refresh_household_standing(household, world, villagers, village, mean_food);
  }

  // 6. Kin grievance: households of one family name in one village share
  // part of their grievance.
  std::map<std::pair<std::uint64_t, std::string>, std::pair<float, std::size_t>> kin_sums;
  // All sums are finished before any grievance changes. Blending in the same loop would feed
  // already mixed values into the later households' mean.
  for (std::size_t i = 0; i < world.households.size(); ++i) {
    if (!kin_keys[i]) continue;
    auto &[sum, count] = kin_sums[{world.households[i].village_id, *kin_keys[i]}];
    sum = sum + world.households[i].grievance;
    ++count;
  }
  for (std::size_t i = 0; i < world.households.size(); ++i) {
    if (!kin_keys[i]) continue;
    Household &household = world.households[i];
    // at() finds its entry because the loop above made one for the same key.
    const auto &[sum, count] = kin_sums.at({household.village_id, *kin_keys[i]});
    const float g = clamp01(sum / static_cast<float>(count));
    // Grievances of 0.8 and 0.6 have a mean of 0.7 and become 0.786 and 0.614, so kin drift
    // together slowly. The mean is above 0.62, so each also loses 0.2 * 0.08 = 0.016 loyalty. A
    // household without kin keeps its grievance but can still lose loyalty this way.
    household.grievance = clamp01(0.86f * household.grievance + 0.14f * g);
    if (g >= 0.62f) household.loyalty_to_leader = clamp01(household.loyalty_to_leader - 0.2f * (g - 0.62f));
  }

  // 7. Village politics.
  for (VillageRecord &village : world.villages) refresh_village_politics(village, world, villagers, households);

  // 8 to 10. Bonds.
  refresh_leader_bonds(world);
  // Events appended here come before the leadership and unrest events of the same refresh.
  drift_peer_bonds(world, pending_events);

  // 11. Leadership and unrest events.
  const std::uint64_t tick = world.clock.tick_count;
  // Comparing only now means that each village's events reflect its final leader and unrest,
  // including a leader cleared in step 7.
  for (std::size_t i = 0; i < world.villages.size(); ++i) {
    const VillageRecord &village = world.villages[i];
    if (auto event = leadership_change_event(village, before[i].first, world.villagers, tick)) {
      pending_events.push_back(std::move(*event));
    }
    if (auto event = unrest_change_event(village, before[i].second, tick)) pending_events.push_back(std::move(*event));
  }
}

// Equal ids, or no leader both times, give no event. The title depends on whether there was a
// leader before, the body on whether there is one now, so losing a leader reads "changes
// leadership" with the text on unsettled power.
std::optional<RuntimeEvent> leadership_change_event(const VillageRecord &village, std::optional<std::uint64_t> before,
                                                    const std::vector<Villager> &villagers, std::uint64_t tick) {
  const std::optional<std::uint64_t> &leader = village.leader_villager_id;
  if (before == leader) return std::nullopt;
  std::string body;
  if (leader) {
    // This fallback stays only if the leader's id matches no villager in the list.
    std::string name = "No one";
    for (const Villager &v : villagers) {
      if (v.id == *leader) {
        name = v.identity.given_name;
        break;
      }
    }
    body = village.name + " now looks to " + name + " for order, justice, and direction.";
  } else {
    body = village.name + " has lost its recognized leader and power is unsettled.";
  }
  return RuntimeEvent{tick, "succession", village.name + (before ? " changes leadership" : " names a leader"),
                      std::move(body), leader, village.id};
}

// Reports the crossing of a threshold, not the level, so unrest that stays high is not announced
// again. At most one event results, and the first test wins: a jump from 0.4 to 0.8 reports
// disputes, while 0.6 to 0.8 reports near open unrest.
std::optional<RuntimeEvent> unrest_change_event(const VillageRecord &village, float before, std::uint64_t tick) {
  const float cur = village.unrest;
  std::string title;
  std::string body;
  if (cur >= 0.52f && before < 0.52f) {
    title = "Disputes shake " + village.name;
    body = "Households are starting to push back against village order and everyday work is suffering.";
  } else if (cur >= 0.75f && before < 0.75f) {
    title = village.name + " nears open unrest";
    body = "Political tension is boiling over and households are close to open defiance.";
  } else if (cur < 0.38f && before >= 0.52f) {
    title = village.name + " steadies again";
    body = "Arguments cool and the village is finding its footing again.";
  } else {
    return std::nullopt;
  }
  return RuntimeEvent{tick, "state", std::move(title), std::move(body), village.leader_villager_id, village.id};
}

}  // namespace vc::game

namespace vc::game {
namespace {

// A copy of what relations need from a village, taken once at the start, so the relation loop sees
// the same figures whatever its order.
struct RelationParty {
  bool active = false;
  float food = 0.0f;
  bool harbor = false;
  float morale = 0.0f;
  float unrest = 0.0f;
  float organization = 0.0f;
};

// A shipment decided in the relation loop and carried out afterwards. The food is the amount
// wanted, and the source's preserved food may cover less.
struct TradeOrder {
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  float food = 0.0f;
  StructureCost materials;
};

bool has_harbor(const VillagePlan *plan) {
  if (plan == nullptr) return false;
  return std::any_of(plan->structures.begin(), plan->structures.end(),
                     [](const PlanStructure &s) { return s.kind == "dock" || s.kind == "fish-pier"; });
}

std::uint32_t sat_add_stock(std::uint32_t a, std::uint32_t b) { return sat_add_u32(a, b); }

// The pointer leads into the vector and is valid only until the vector is resized.
VillageRecord *village_by_id(std::vector<VillageRecord> &villages, std::uint64_t id) {
  const auto it = std::find_if(villages.begin(), villages.end(), [&](const VillageRecord &v) { return v.id == id; });
  return it == villages.end() ? nullptr : &*it;
}

std::string village_label(const VillageRecord *village, std::uint64_t id) {
  return village != nullptr ? village->name : "Settlement " + std::to_string(id);
}

// The standard library has no hash for pairs. Multiplying only the first id makes the order
// matter: a plain xor would give (1, 2) and (2, 1) the same value, and relations are stored in
// both directions. The unsigned product simply wraps.
struct PairHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t> &p) const {
    return std::hash<std::uint64_t>{}(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
  }
};

}  // namespace

// Relations are directed, so three active villages have six. They are not removed when a village
// becomes inactive: trust keeps moving while the route is closed. A relation naming a village with
// no record is left as it is.
void refresh_diplomatic_relations(GameWorld &world, std::vector<RuntimeEvent> &pending_events) {
  const std::uint64_t tick = world.clock.tick_count;
  std::unordered_map<std::uint64_t, RelationParty> parties;
  std::vector<std::uint64_t> active_ids;
  for (const VillageRecord &village : world.villages) {
    RelationParty party;
    party.active = village.settlement_state == "active" && village.population != 0;
    party.food = village.food_stock + village.cooked_food + village.food_system.preserved_food;
    party.harbor = has_harbor(plan_of_village(world.village_plans, village.id));
    party.morale = village.morale;
    party.unrest = village.unrest;
    party.organization = village.organization;
    // Only the first record of an id is used, which also keeps active_ids free of duplicates. The
    // pair loop relies on that, because it does not add new pairs to existing.
    if (parties.emplace(village.id, party).second && party.active) active_ids.push_back(village.id);
  }

  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, PairHash> existing;
  for (const DiplomaticRelation &r : world.diplomatic_relations) existing.emplace(r.source_village_id, r.target_village_id);
  for (const std::uint64_t a : active_ids) {
    for (const std::uint64_t b : active_ids) {
      if (a == b || existing.contains({a, b})) continue;
      world.diplomatic_relations.push_back(DiplomaticRelation{a, b, "neutral", 0.5f, 0.22f, true, std::nullopt});
    }
  }

  std::vector<TradeOrder> orders;
  for (DiplomaticRelation &r : world.diplomatic_relations) {
    const auto source = parties.find(r.source_village_id);
    const auto target = parties.find(r.target_village_id);
    if (source == parties.end() || target == parties.end()) continue;
    const RelationParty &s = source->second;
    const RelationParty &d = target->second;
    // Recomputed on each call, so losing a harbor or going inactive at either end closes the route
    // at once.
    r.open_route = s.active && d.active && s.harbor && d.harbor;
    // With organization and morale at 0.5 and unrest at 0.25 on both sides, trust rises by 0.01 +
    // 0.006 - 0.006 = 0.01 a call. The formula is symmetric, so the two directions of a pair drift
    // alike until a trade bonus sets them apart.
    r.trust = clamp01(r.trust + 0.01f * (s.organization + d.organization) + 0.006f * (s.morale + d.morale) -
                      0.012f * (s.unrest + d.unrest));
    r.trade_intensity =
        clamp01(0.18f + 0.42f * r.trust + 0.1f * (s.organization + d.organization) - 0.14f * (s.unrest + d.unrest));
    // Uses trust before the trade bonus below. At 0.54 the stance is neutral, and a trade that
    // lifts trust to 0.58 shows as friendly on the next call at the earliest.
    r.stance = r.trust >= 0.72f ? "allied" : r.trust >= 0.56f ? "friendly" : r.trust <= 0.3f ? "strained" : "neutral";
    // Trade runs on every sixth tick, and the last_trade_tick test stops a second order if this
    // runs twice in one tick. The food limits put the source at least 3.6 ahead, so an order is
    // between about 1.15 and 1.28 food, and both directions cannot trade at once.
    const bool trades = r.open_route && r.trade_intensity >= 0.34f && tick % 6 == 0 && r.last_trade_tick != tick &&
                        d.food <= 5.4f && s.food >= 9.0f;
    if (!trades) continue;
    TradeOrder order{r.source_village_id, r.target_village_id, 0.32f * std::min(s.food - d.food, 4.0f), {}};
    order.materials.wood = s.organization >= 0.56f ? 1 : 0;
    order.materials.herbs = s.morale >= 0.58f ? 1 : 0;
    orders.push_back(order);
    r.last_trade_tick = tick;
    r.trust = clamp01(r.trust + 0.04f);
  }

  for (const TradeOrder &order : orders) {
    VillageRecord *source = village_by_id(world.villages, order.source);
    VillageRecord *target = village_by_id(world.villages, order.target);
    if (source == nullptr || target == nullptr || source == target) continue;
    // Orders were sized from the figures at the start, so several may draw on one source. Taking
    // the minimum shares out what is left in list order: with 2.0 preserved, two orders of 1.28
    // ship 1.28 and then 0.72.
    const float shipped = std::min(source->food_system.preserved_food, order.food);
    // Without preserved food to send, no materials move and no event is raised.
    if (shipped <= 0.0f) continue;
    source->food_system.preserved_food = clamp_f(source->food_system.preserved_food - shipped, 0.0f, 180.0f);
    target->food_system.preserved_food = clamp_f(target->food_system.preserved_food + shipped, 0.0f, 180.0f);
    // The target is credited only after the source's spending succeeds, so materials are not
    // created from nothing. The food has already moved by then and does not depend on it.
    if (try_spend_stockpile(source->stockpile, order.materials)) {
      VillageStockpile &to = target->stockpile;
      to.wood = sat_add_stock(to.wood, order.materials.wood);
      to.stone = sat_add_stock(to.stone, order.materials.stone);
      to.ore = sat_add_stock(to.ore, order.materials.ore);
      to.fiber = sat_add_stock(to.fiber, order.materials.fiber);
      to.herbs = sat_add_stock(to.herbs, order.materials.herbs);
      to.essence = sat_add_stock(to.essence, order.materials.essence);
    }
    const std::string from = village_label(source, order.source);
    const std::string to = village_label(target, order.target);
    // The event belongs to the receiving village and names no villager.
    pending_events.push_back(RuntimeEvent{tick, "diplomacy", from + " sends trade to " + to,
                                          from + " shipped preserved food and spare materials to " + to + ".",
                                          std::nullopt, target->id});
  }
}

}  // namespace vc::game
