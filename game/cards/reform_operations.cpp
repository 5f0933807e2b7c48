/*
 * Runs a household reform from offer to outcome. Card generation proposes either a launch or
 * follow-up steps for the reform found in the world's operation list; resolving a card changes
 * that operation, its household and its village at once; the tick function then drifts the same
 * figures and closes the operation with an event. The list is the shared state, and a launch is
 * refused unless it is empty. Support, risk and progress are kept within 0 to 1 throughout, and
 * together with grievance, security, loyalty and unrest they feed back into each other from tick
 * to tick.
 */
#include "game/cards/reform_operations.h"

#include <cmath>
#include <optional>
#include <utility>

#include "game/cards/card_effects.h"
#include "game/cards/lookups.h"
#include "game/numeric.h"

namespace vc::game {
namespace {

constexpr std::string_view kStartKey = "mc.operation.household_reform_start";
// The five step keys are also spelled out in the table behind is_reform_step_key, so a changed or
// added step has to be entered in both places.
constexpr std::string_view kInvestKey = "mc.operation.household_reform_invest_resources";
constexpr std::string_view kHearingKey = "mc.operation.household_reform_public_hearing";
constexpr std::string_view kEnforceKey = "mc.operation.household_reform_enforce_order";
constexpr std::string_view kMediatorKey = "mc.operation.household_reform_delegate_mediator";
constexpr std::string_view kScopeKey = "mc.operation.household_reform_stabilize_scope";

// Gives a pointer into the list, const when the list is const, or null when nothing matches. The
// cast gives the null the same type as the other return, which the deduced return type requires.
template <class List, class Match>
auto *first_where(List &list, Match match) {
  for (auto &item : list) {
    if (match(item)) return &item;
  }
  return static_cast<decltype(&*list.begin())>(nullptr);
}

template <class World>
auto *household_with_id(World &world, std::uint64_t id) {
  return first_where(world.households, [id](const Household &h) { return h.id == id; });
}

template <class World>
auto *village_with_id(World &world, std::uint64_t id) {
  return first_where(world.villages, [id](const VillageRecord &v) { return v.id == id; });
}

template <class World>
auto *living_villager(World &world, std::uint64_t id) {
  // Testing for life inside the match means a dead villager counts as absent, and callers need no
  // check of their own.
  return first_where(world.villagers, [id](const Villager &v) { return v.alive() && v.id == id; });
}

float clamp_range(float v, float lo, float hi) { return clamp_f(v, lo, hi); }

// Mean stress of the living villagers of a household, by household id.
float household_stress_by_residence(const GameWorld &world, std::uint64_t household_id) {
  float sum = 0.0f;
  std::uint64_t n = 0;
  for (const Villager &v : world.villagers) {
    if (!v.alive() || v.role.household_id != household_id) continue;
    sum += v.stress;
    ++n;
  }
  // A household without living residents counts as unstressed, which also avoids dividing by zero.
  return n == 0 ? 0.0f : sum / u64_to_f32(n);
}

// Mean stress of the living villagers the household lists as members.
float household_stress_by_members(const GameWorld &world, const Household &household) {
  float sum = 0.0f;
  std::uint64_t n = 0;
  // Goes by the household's own list, not by where villagers say they live, so the two means can
  // differ. Listed ids without a living villager are left out of both the sum and the count.
  for (const std::uint64_t id : household.member_ids) {
    if (const Villager *v = living_villager(world, id)) {
      sum += v->stress;
      ++n;
    }
  }
  return n == 0 ? 0.0f : sum / u64_to_f32(n);
}

// The card carries the operation's own owner and village, which need not be those of the player it
// is shown to. The operation id becomes the target id, and reform_step later uses it to find the
// operation again. The tile stays empty when the village has no plan.
CardOpportunity operation_card(const GameWorld &world, const McOperation &op, std::string_view key, const char *title,
                               const char *body, float score, CardDomain domain) {
  CardOpportunity o;
  o.villager_id = op.owner_villager_id;
  o.village_id = op.target_village_id;
  o.action_key = std::string(key);
  o.title = title;
  o.body = body;
  o.target_kind = "operation";
  o.target_id = op.id;
  o.target_tile_x = plan_core_x(world.village_plans, op.target_village_id);
  o.target_tile_y = plan_core_y(world.village_plans, op.target_village_id);
  o.score = score;
  o.domain = domain;
  return o;
}

void append_step_cards(const GameWorld &world, const McOperation &op, std::vector<CardOpportunity> &out) {
  const Household *household = household_with_id(world, op.target_household_id);
  // With the household gone, grievance counts as zero, so the hearing and mediator cards still
  // appear and the enforcement card depends on risk alone.
  const float g = household != nullptr ? household->grievance : 0.0f;
  const VillageRecord *village = village_with_id(world, op.target_village_id);
  // Preserved food counts towards the 5.0 needed for the offer, though the invest step draws only
  // on food_stock and cooked_food.
  const bool stocked = village != nullptr &&
                       village->food_stock + village->cooked_food + village->food_system.preserved_food >= 5.0f;
  out.push_back(operation_card(world, op, kHearingKey, "Operation Follow-up: Public Hearing",
                               "Hold a formal hearing to lower grievances and build reform legitimacy.",
                               g * 0.22f + op.risk * 0.36f + 0.92f, CardDomain::Social));
  out.push_back(operation_card(world, op, kMediatorKey, "Operation Follow-up: Delegate Mediator",
                               "Assign a trusted mediator to keep reform talks productive.",
                               op.risk * 0.22f + (1.0f - op.support) * 0.52f + 0.86f, CardDomain::Social));
  if (stocked) {
    out.push_back(operation_card(world, op, kInvestKey, "Operation Follow-up: Invest Supplies",
                                 "Spend food stores and materials to accelerate reform implementation.",
                                 (1.0f - op.progress) * 0.5f + 0.8f + op.risk * 0.26f, CardDomain::Economy));
  }
  // Either trigger is enough. With grievance and risk both at 0.5 this card scores 0.17 + 0.42 +
  // 0.74 = 1.33, ahead of the hearing at 0.11 + 0.18 + 0.92 = 1.21.
  if (g >= 0.48f || op.risk >= 0.34f) {
    out.push_back(operation_card(world, op, kEnforceKey, "Operation Follow-up: Enforce Order",
                                 "Push compliance harder. Progress rises, but backlash risk also rises.",
                                 g * 0.34f + op.risk * 0.84f + 0.74f, CardDomain::Social));
  }
  // A step can push risk below 0.48 without touching the stage, so the Crisis test keeps this card
  // on offer until the next tick sets the stage anew.
  if (op.risk >= 0.48f || op.stage == McOperationStage::Crisis) {
    out.push_back(operation_card(world, op, kScopeKey, "Operation Follow-up: Stabilize Scope",
                                 "Narrow reform scope to reduce volatility and prevent collapse.",
                                 op.risk * 0.78f + 0.82f, CardDomain::Social));
  }
}

// ---- Effects -------------------------------------------------------------

void add01(float &value, float delta) { value = clamp01(value + delta); }
// Each call clamps on its own, so any excess is lost: taking 0.08 from 0.05 leaves 0, and a later
// gain starts from there.
void sub01(float &value, float delta) { value = clamp01(value - delta); }

// All refusals come before the first write, so a failed launch leaves the world untouched and uses
// up no operation number. In the changes below, x scales one part and the other part is fixed.
std::string start_household_reform(GameWorld &world, const CardOpportunity &p, float x) {
  if (!p.villager_id) return "No active MC was available to launch household reform.";
  const std::optional<std::uint64_t> household_id = parse_target_number(p.target_id);
  if (!household_id) return "No household target remained for reform.";
  if (!p.village_id) return "No settlement context remained for household reform.";
  // An operation of any kind blocks the launch, not only another household reform.
  if (!world.mc_operations.empty()) return "An MC strategic operation is already active.";
  Household *h = household_with_id(world, *household_id);
  if (h == nullptr) return "No household target remained for reform.";
  const std::optional<std::size_t> at = find_active_record(world.villages, 0, *p.village_id);
  if (!at) return "No settlement context remained for household reform.";
  VillageRecord &v = world.villages[*at];
  const Villager *mc = living_villager(world, *p.villager_id);
  // The fallback of 0.108 equals 0.24 x 0.45, so an owner who is no longer alive counts like one
  // with a politics skill of 0.45.
  const float m = mc != nullptr ? mc->skills.politics * 0.24f : 0.108f;
  McOperation op;
  op.id = "mc-op-" + std::to_string(world.next_mc_operation_number);
  // The number is used before it is raised, and the addition saturates at the top of the range
  // instead of wrapping back to low numbers already handed out.
  world.next_mc_operation_number = sat_add_u64(world.next_mc_operation_number, 1);
  op.operation_key = kHouseholdReformKey;
  op.stage = McOperationStage::Forming;
  op.target_household_id = h->id;
  op.target_village_id = *p.village_id;
  op.owner_villager_id = *p.villager_id;
  op.started_tick = world.clock.tick_count;
  op.ticks_remaining = kReformDurationTicks;
  op.duration_ticks = kReformDurationTicks;
  // With loyalty, political weight and politics all at 0.5, support starts at 0.17 + 0.34 + 0.03 +
  // 0.12 = 0.66. With grievance and security also at 0.5, risk starts at 0.22 + 0.22 + 0.12 - 0.06
  // = 0.50.
  op.support = clamp01(h->loyalty_to_leader * 0.34f + 0.34f + h->political_weight * 0.06f + m);
  op.risk = clamp01(h->grievance * 0.44f + 0.22f + (1.0f - h->security) * 0.24f - 0.12f * h->loyalty_to_leader);
  op.progress = clamp01(0.08f * x + 0.1f);
  // The sentence reads support and risk from op, so it has to be built before op is moved into the
  // list.
  const std::string sentence = "MC launched Household Reform for household " + std::to_string(h->id) + " (support " +
                               fixed_decimals(op.support, 2) + ", risk " + fixed_decimals(op.risk, 2) + ").";
  world.mc_operations.push_back(std::move(op));
  // These immediate gains come after the starting figures were computed, so they do not flatter
  // the reform's own support and risk.
  sub01(h->grievance, 0.04f * x + 0.04f);
  add01(h->loyalty_to_leader, 0.04f * x + 0.03f);
  add01(v.organization, 0.02f * x + 0.015f);
  add01(v.leadership_legitimacy, 0.025f * x + 0.015f);
  return sentence;
}

std::string reform_step(GameWorld &world, std::string_view base, const CardOpportunity &p, float x) {
  McOperation *op = nullptr;
  if (p.target_id) {
    // The id must match exactly. A card drawn for an operation that has since closed finds nothing
    // and changes nothing.
    op = first_where(world.mc_operations, [&](const McOperation &o) { return o.id == *p.target_id; });
  }
  if (op == nullptr) return "No active reform operation remained.";
  if (op->operation_key != kHouseholdReformKey) return "The targeted operation no longer supports this action.";
  // Either record may be missing. Each step then skips the effects on it but still moves the
  // operation's own figures.
  Household *h = household_with_id(world, op->target_household_id);
  VillageRecord *v = village_with_id(world, op->target_village_id);
  if (base == kInvestKey) {
    if (v != nullptr) {
      // Stores stop at zero rather than going negative. With x at 1 the step takes up to 2.6 from
      // food_stock and 1.9 from cooked_food.
      v->food_stock = max_f(0.0f, v->food_stock - (1.2f * x + 1.4f));
      v->cooked_food = max_f(0.0f, v->cooked_food - (0.9f * x + 1.0f));
      add01(v->food_security, 0.03f * x + 0.01f);
    }
    add01(op->support, 0.12f * x + 0.2f);
    add01(op->progress, 0.08f * x + 0.12f);
    sub01(op->risk, 0.06f * x + 0.08f);
    return "Reform teams received extra supplies and advanced the plan.";
  }
  if (base == kHearingKey) {
    if (h != nullptr) {
      sub01(h->grievance, 0.08f * x + 0.08f);
      add01(h->loyalty_to_leader, 0.06f * x + 0.05f);
    }
    if (v != nullptr) {
      sub01(v->unrest, 0.06f * x + 0.04f);
      add01(v->leadership_legitimacy, 0.05f * x + 0.03f);
    }
    add01(op->support, 0.1f * x + 0.14f);
    add01(op->progress, 0.06f * x + 0.08f);
    sub01(op->risk, 0.04f * x + 0.04f);
    return "A public hearing improved trust and reduced grievances around reform.";
  }
  // The one step that raises risk and lowers support: with x at 1 progress gains 0.22, risk gains
  // 0.24 and support loses 0.14.
  if (base == kEnforceKey) {
    if (h != nullptr) {
      add01(h->security, 0.1f * x + 0.12f);
      sub01(h->grievance, 0.04f * x + 0.05f);
      sub01(h->loyalty_to_leader, 0.03f * x + 0.03f);
    }
    if (v != nullptr) {
      add01(v->organization, 0.05f * x + 0.05f);
      add01(v->unrest, 0.03f * x + 0.01f);
    }
    add01(op->progress, 0.08f * x + 0.14f);
    add01(op->risk, 0.1f * x + 0.14f);
    sub01(op->support, 0.06f * x + 0.08f);
    return "Enforcement accelerated reforms, but public backlash risk increased.";
  }
  if (base == kMediatorKey) {
    float c = 0.0f;
    // The choice yields only an id, so the record is looked up again for its traits. Without a
    // suitable speaker c stays 0 and the step still works at its base strength. With kindness and
    // politics at 0.5, c is 0.04 + 0.06 = 0.10, which with x at 1 gives support +0.34 and risk
    // -0.21.
    if (const auto speaker = best_civic_villager(world.villagers, op->target_village_id)) {
      if (const Villager *s = living_villager(world, *speaker)) {
        c = s->personality.kindness * 0.08f + s->skills.politics * 0.12f;
      }
    }
    op->support = clamp01(op->support + (0.08f * x + 0.16f + c));
    op->risk = clamp01(op->risk - (c * 0.5f + 0.06f * x + 0.1f));
    add01(op->progress, 0.05f * x + 0.09f);
    return "A trusted mediator was delegated to maintain reform momentum.";
  }
  // Trades speed for calm: with x at 1 risk falls by 0.28, while progress gains just 0.08, the
  // least of the five steps.
  if (base == kScopeKey) {
    if (h != nullptr) add01(h->security, 0.08f * x + 0.08f);
    sub01(op->risk, 0.1f * x + 0.18f);
    add01(op->support, 0.06f * x + 0.06f);
    add01(op->progress, 0.04f * x + 0.04f);
    return "The reform scope was narrowed to reduce volatility and regain control.";
  }
  // Reached by a key that none of the branches handles; nothing has been changed by then.
  return std::string(kNoEffectHook);
}

// The village is passed separately because an operation whose village has vanished must report
// none, although it still stores the old id.
RuntimeEvent operation_event(const GameWorld &world, const McOperation &op, std::string title, std::string body,
                             std::optional<std::uint64_t> village_id) {
  return RuntimeEvent{world.clock.tick_count, "operation", std::move(title), std::move(body), op.owner_villager_id,
                      village_id};
}

// One tick of a reform; false when it closed or was dropped.
bool advance_reform(GameWorld &world, McOperation &op, std::vector<RuntimeEvent> &pending) {
  // Owner, household and village are checked in this order and the first one missing names the
  // reason, so a dropped reform reports a single event and alters no other record.
  if (living_villager(world, op.owner_villager_id) == nullptr) {
    pending.push_back(operation_event(world, op, "Household reform collapsed",
                                      "The operation lost leadership and was abandoned.", op.target_village_id));
    return false;
  }
  Household *h = household_with_id(world, op.target_household_id);
  if (h == nullptr) {
    pending.push_back(operation_event(world, op, "Household reform target disappeared",
                                      "The operation target no longer exists and was closed.", op.target_village_id));
    return false;
  }
  VillageRecord *v = village_with_id(world, op.target_village_id);
  if (v == nullptr) {
    pending.push_back(operation_event(world, op, "Household reform lost village context",
                                      "The operation could not continue because its village became invalid.",
                                      std::nullopt));
    return false;
  }
  // The old values are copied first so that the formulas do not pick up changes made earlier in
  // the same tick.
  const float g = h->grievance;
  const float l = h->loyalty_to_leader;
  const float sec = h->security;
  const float u = v->unrest;
  const float s = household_stress_by_members(world, *h);
  const float p = op.progress;
  const float r = op.risk;
  const float sp = op.support;
  // With all five inputs within 0 to 1 the sum lies between -0.046 and 0.072, so these limits come
  // into play only for values outside that range. At 0.5 throughout, risk rises by 0.013 and
  // progress by 0.027.
  const float d_risk = clamp_range(u * 0.022f + g * 0.032f + s * 0.018f - 0.03f * sp - sec * 0.016f, -0.06f, 0.08f);
  const float d_progress =
      clamp_range(sp * 0.052f + 0.018f + (1.0f - g) * 0.016f - r * 0.032f - s * 0.018f, -0.03f, 0.12f);
  // Progress and risk are settled before support, because the support change uses the new risk,
  // and the household and village changes below use all three new values.
  const float P = clamp01(p + d_progress);
  const float R = clamp01(r + d_risk);
  const float d_support =
      clamp_range(l * 0.012f + (1.0f - g) * 0.018f + (1.0f - u) * 0.01f - R * 0.016f, -0.05f, 0.06f);
  const float S = clamp01(sp + d_support);
  op.progress = P;
  op.risk = R;
  op.support = S;
  h->grievance = clamp01(g - 0.009f * S);
  h->security = clamp01(sec + (1.0f - R) * 0.006f + P * 0.002f);
  h->loyalty_to_leader = clamp01(l + S * 0.007f - R * 0.004f);
  v->unrest = clamp01(u - S * 0.006f + R * 0.003f);
  v->organization = clamp01(v->organization + P * 0.004f);
  // The order matters: at progress 0.85 and risk 0.75 the stage is Resolution, not Crisis. The
  // stage is worked out afresh each tick, so it can also fall back.
  if (P >= 0.82f) {
    op.stage = McOperationStage::Resolution;
  } else if (R >= 0.72f) {
    op.stage = McOperationStage::Crisis;
  } else if (P >= 0.24f) {
    op.stage = McOperationStage::Active;
  } else {
    op.stage = McOperationStage::Forming;
  }
  // The count before the decrement decides the end. With 2 ticks left the reform runs on; with 1
  // left this tick is its last, and a count already at 0 closes too.
  const std::uint32_t remaining_before = op.ticks_remaining;
  op.ticks_remaining = sat_sub_u32(op.ticks_remaining, 1);
  if (!(P >= 0.99f || remaining_before < 2 || R >= 0.97f)) return true;

  const std::string id = std::to_string(op.target_household_id);
  // Closing effects come on top of this tick's drift. Progress 0.80 with risk 0.70 misses success
  // on risk and lands in the partial outcome. A reform ended by risk of 0.97 or more fits neither
  // of the first two branches and so fails.
  if (P >= 0.78f && R <= 0.62f) {
    sub01(h->grievance, 0.22f);
    add01(h->security, 0.18f);
    add01(h->loyalty_to_leader, 0.2f);
    sub01(v->unrest, 0.12f);
    add01(v->leadership_legitimacy, 0.09f);
    add01(v->organization, 0.06f);
    pending.push_back(operation_event(world, op, "Household " + id + " reform succeeded",
                                      "A sustained reform effort reduced grievance and restored local order.",
                                      op.target_village_id));
  } else if (P >= 0.48f && R <= 0.88f) {
    sub01(h->grievance, 0.1f);
    add01(h->security, 0.08f);
    add01(h->loyalty_to_leader, 0.06f);
    sub01(v->unrest, 0.05f);
    add01(v->leadership_legitimacy, 0.03f);
    pending.push_back(operation_event(world, op, "Household " + id + " reform partially stabilized",
                                      "The reform calmed the situation, but unresolved tensions remain.",
                                      op.target_village_id));
  } else {
    add01(h->grievance, 0.12f);
    sub01(h->security, 0.08f);
    sub01(h->loyalty_to_leader, 0.1f);
    add01(v->unrest, 0.08f);
    sub01(v->leadership_legitimacy, 0.06f);
    pending.push_back(operation_event(world, op, "Household " + id + " reform failed",
                                      "The operation collapsed under resistance, increasing local instability.",
                                      op.target_village_id));
  }
  return false;
}

}  // namespace

// Adds nothing unless the active player's villager is alive and belongs to an active village.
void generate_operation_cards(const GameWorld &world, std::vector<CardOpportunity> &out) {
  if (!world.active_player_villager_id) return;
  const Villager *mc = living_villager(world, *world.active_player_villager_id);
  if (mc == nullptr) return;
  const std::optional<std::size_t> at = find_active_record(world.villages, 0, mc->role.village_id);
  if (!at) return;
  const VillageRecord &village = world.villages[*at];
  const McOperation *op = first_where(world.mc_operations, [&](const McOperation &o) {
    return o.operation_key == kHouseholdReformKey && o.owner_villager_id == mc->id;
  });
  // The player's own reform comes first; failing that, the first reform owned by anyone gets the
  // step cards.
  if (op == nullptr) {
    op = first_where(world.mc_operations, [](const McOperation &o) { return o.operation_key == kHouseholdReformKey; });
  }
  if (op != nullptr) {
    append_step_cards(world, *op, out);
    return;
  }
  // An operation of another kind would make the launch refuse, so no launch card is offered beside
  // it.
  if (!world.mc_operations.empty()) return;
  const Household *best = nullptr;
  float best_need = 0.0f;
  for (const Household &h : world.households) {
    if (h.village_id != village.id || h.id == mc->role.household_id) continue;
    // With all six inputs at 0.5 the need is 0.64 + 0.42 + 0.39 + 0.28 + 0.21 + 0.06 = 2.00.
    // Village unrest of 0.5 then gives a card score of 1.88 + 1.12 + 0.16 = 3.16.
    const float need = h.grievance * 1.28f + (1.0f - h.loyalty_to_leader) * 0.84f + (1.0f - h.security) * 0.78f +
                       (1.0f - h.food_security) * 0.56f + household_stress_by_residence(world, h.id) * 0.42f +
                       h.political_weight * 0.12f;
    // The negated comparison also turns away NaN, which would otherwise stick as the best need,
    // since no later value compares as greater or equal to it.
    if (!(need > 0.0f) || !std::isfinite(need)) continue;
    // On equal need the later household wins.
    if (best == nullptr || need >= best_need) {
      best = &h;
      best_need = need;
    }
  }
  if (best == nullptr || best_need < 0.62f) return;
  CardOpportunity o;
  o.villager_id = mc->id;
  o.village_id = village.id;
  o.action_key = std::string(kStartKey);
  o.title = "MC Operation: Household Reform (" + std::to_string(best->id) + ")";
  o.body = "Launch a multi-tick reform operation to stabilize one volatile household.";
  o.target_kind = "household";
  // Plain decimal digits, because start_household_reform parses this text back into the household
  // id.
  o.target_id = std::to_string(best->id);
  o.target_tile_x = plan_core_x(world.village_plans, village.id);
  o.target_tile_y = plan_core_y(world.village_plans, village.id);
  o.score = best_need * 0.94f + 1.12f + village.unrest * 0.32f;
  o.domain = CardDomain::Social;
  out.push_back(std::move(o));
}

std::string resolve_reform_card(GameWorld &world, const CardOpportunity &record, float x) {
  // The suffix has to go before comparing, since the branches test for whole base keys.
  const std::string_view base = card_base_key(record.action_key);
  if (base == kStartKey) return start_household_reform(world, record, x);
  return reform_step(world, base, record, x);
}

void advance_mc_operations(GameWorld &world, std::vector<RuntimeEvent> &pending) {
  // The list is emptied for the duration of the loop, so nothing called from it may look for
  // operations in the world.
  std::vector<McOperation> running = std::move(world.mc_operations);
  world.mc_operations.clear();
  std::vector<McOperation> kept;
  for (McOperation &op : running) {
    // Operations of other kinds are kept without being advanced, because the first test already
    // decides for them. The kept ones stay in their old order, and a closed reform leaves only its
    // event in pending.
    if (op.operation_key != kHouseholdReformKey || advance_reform(world, op, pending)) kept.push_back(std::move(op));
  }
  world.mc_operations = std::move(kept);
}

}  // namespace vc::game
