// Loads the case table that the C++ tests of the Markdown tools share with
// the Vitest tests of the front end's fallbacks (markdown_cases.json).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/json.h"

namespace vc::tools::testdata {

inline const Json &markdown_cases() {
  static const Json cases = [] {
    std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "markdown_cases.json";
    if (const char *root = std::getenv("VC_SOURCE_DIR")) {
      path = std::filesystem::path(root) / "tools" / "testdata" / "markdown_cases.json";
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
  }();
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
