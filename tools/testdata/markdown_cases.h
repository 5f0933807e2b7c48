// Loads the case table that the C++ tests of the Markdown tools share with
// the Vitest tests of the front end's fallbacks (markdown_cases.json).
#pragma once

#include <string>

#include "base/json.h"
#include "testing/test_data.h"

namespace vc::tools::testdata {

inline const Json &markdown_cases() {
  static const Json cases = Json::parse(vc::testing::read_test_data("tools/testdata/markdown_cases.json"));
  return cases;
}

// A case's markdown: a string, or parts joined in order where
// {"repeat": text, "times": n} stands for the text written n times.
inline std::string case_text(const Json &markdown) {
  if (markdown.is_string()) return markdown.get<std::string>();
  std::string out;
  for (const Json &part : markdown) {
    if (part.is_string()) {
      out += part.get<std::string>();
      continue;
    }
    for (int i = 0; i < part.at("times").get<int>(); ++i) out += part.at("repeat").get<std::string>();
  }
  return out;
}

}  // namespace vc::tools::testdata
