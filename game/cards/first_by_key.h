// The first n items of a list ordered by a key, as a stable sort would give
// them: equal keys keep the list's order. Works by insertion into at most n
// places, so long lists cost no allocation, and a NaN key (neither better
// nor worse than another) cannot upset the walk.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vc::game {

enum class KeyOrder { LargestFirst, SmallestFirst };

template <class Key, class Item>
class FirstByKey {
 public:
  FirstByKey(std::size_t n, KeyOrder order) : n_(n), order_(order) { best_.reserve(n + 1); }

  // Offers the next item of the list.
  void offer(Key key, Item item) {
    std::size_t at = best_.size();
    for (std::size_t j = 0; j < best_.size(); ++j) {
      if (order_ == KeyOrder::LargestFirst ? key > best_[j].first : key < best_[j].first) {
        at = j;
        break;
      }
    }
    if (at >= n_) return;
    best_.insert(best_.begin() + static_cast<std::ptrdiff_t>(at), {key, std::move(item)});
    if (best_.size() > n_) best_.pop_back();
  }

  // The kept items, best first.
  std::vector<Item> items() const {
    std::vector<Item> out;
    out.reserve(best_.size());
    for (const auto &entry : best_) out.push_back(entry.second);
    return out;
  }

 private:
  std::size_t n_;
  KeyOrder order_;
  std::vector<std::pair<Key, Item>> best_;
};

// `keyed` holds (key, item) in list order; returns at most n items.
template <class Key, class Item>
std::vector<Item> first_by_key(const std::vector<std::pair<Key, Item>> &keyed, std::size_t n, KeyOrder order) {
  FirstByKey<Key, Item> first(n, order);
  for (const auto &entry : keyed) first.offer(entry.first, entry.second);
  return first.items();
}

}  // namespace vc::game
