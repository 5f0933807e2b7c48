// The names of every value of an enumeration, for tests of the functions
// that name them.
#pragma once

#include <string>
#include <vector>

namespace vc::testing {

// `name` of each value of E from 0 to count - 1, in order.
template <class E, class F>
std::vector<std::string> enum_names(int count, F name) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.emplace_back(name(static_cast<E>(i)));
  return out;
}

}  // namespace vc::testing
