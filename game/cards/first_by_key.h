// The first n items of a list ordered by a key, as a stable sort would give
// them: equal keys keep the list's order. Works by insertion, so a NaN key
// (neither better nor worse than another) cannot upset the walk.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vc::game {

enum class KeyOrder { LargestFirst, SmallestFirst };

// `keyed` holds (key, item) in list order; returns at most n items.
template <class Key, class Item>
std::vector<Item> first_by_key(const std::vector<std::pair<Key, Item>> &keyed, std::size_t n, KeyOrder order) {
  std::vector<std::pair<Key, Item>> best;
  best.reserve(n + 1);
  for (const auto &entry : keyed) {
    std::size_t at = best.size();
    for (std::size_t j = 0; j < best.size(); ++j) {
      const bool better =
          order == KeyOrder::LargestFirst ? entry.first > best[j].first : entry.first < best[j].first;
      if (better) {
        at = j;
        break;
      }
    }
    if (at >= n) continue;
    best.insert(best.begin() + static_cast<std::ptrdiff_t>(at), entry);
    if (best.size() > n) best.pop_back();
  }
  std::vector<Item> items;
  items.reserve(best.size());
  for (auto &entry : best) items.push_back(entry.second);
  return items;
}

}  // namespace vc::game
