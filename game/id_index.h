#pragma once
// Positions of records in a list by their id, for lookups during one step.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vc::game {

using IdPositions = std::unordered_map<std::uint64_t, std::size_t>;

// Position of the first record with each id.
template <class T>
IdPositions first_positions(const std::vector<T> &list) {
  IdPositions positions;
  positions.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) positions.emplace(list[i].id, i);
  return positions;
}

// The record with `id`, or null when the list has none.
template <class T>
T *find_by_id(std::vector<T> &list, const IdPositions &positions, std::uint64_t id) {
  const auto it = positions.find(id);
  return it == positions.end() ? nullptr : &list[it->second];
}

}  // namespace vc::game
