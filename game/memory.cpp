/*
 * Keeps a villager's memory tags in one flat list that every call scans from the front. Adding
 * reinforces or appends, fading ages and prunes, and reading sums without changing anything. Both
 * writers pass weights through clamp01, so each write leaves them in 0..1.
 */
#include "game/memory.h"

#include <algorithm>
#include <string>

#include "game/numeric.h"

namespace vc::game {

void add_memory_tag(Villager &villager, std::string_view key, std::optional<std::uint64_t> subject, float delta) {
  for (MemoryTag &tag : villager.memory.tags) {
    if (tag.tag == key && tag.subject_villager_id == subject) {
      tag.weight = clamp01(tag.weight + delta);
      tag.age_ticks = 0;
      return;
    }
  }
  villager.memory.tags.push_back(MemoryTag{subject, std::string(key), 0, clamp01(delta)});
}

float memory_tag_weight(std::span<const MemoryTag> tags, std::string_view prefix) {
  float sum = 0.0f;
  for (const MemoryTag &tag : tags) {
    // This is a plain text prefix: "grief" matches a bare "grief" tag as well as "grief:kin-loss",
    // while "grief:" matches only the latter.
    if (std::string_view(tag.tag).starts_with(prefix)) sum = sum + tag.weight;
  }
  return clamp01(sum);
}

bool is_kin_of(const Villager &villager, std::uint64_t other_id) {
  if (villager.spouse_id == other_id || villager.partner_id == other_id) return true;
  return std::find(villager.parent_ids.begin(), villager.parent_ids.end(), other_id) != villager.parent_ids.end() ||
         std::find(villager.child_ids.begin(), villager.child_ids.end(), other_id) != villager.child_ids.end();
}

void fade_memory_tags(Villager &villager) {
  if (!villager.alive()) return;
  // The memory's trauma is the villager's fear.
  const float fear = villager.memory.trauma;
  std::vector<MemoryTag> &tags = villager.memory.tags;
  for (MemoryTag &tag : tags) {
    // Ageing precedes the pruning below, so a faint tag at age 23 reaches 24 and goes in the same
    // call.
    tag.age_ticks = sat_add_u64(tag.age_ticks, 1);
    tag.weight = clamp01(tag.weight - 0.002f + 0.001f * fear);
  }
  std::erase_if(tags, [](const MemoryTag &tag) { return tag.weight <= 0.08f && tag.age_ticks >= 24; });
}

}  // namespace vc::game
