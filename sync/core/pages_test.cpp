/*
 * Runs normalize_publish_files over a table of file lists and compares one string per case: the
 * joined paths on success, the error message otherwise.
 */
#include "sync/core/pages.h"

#include <gtest/gtest.h>

namespace vc::sync {
namespace {

TEST(PagesPaths, Normalisation) {
  struct Case {
    std::vector<RepoFileInput> files;
    std::string expected;  // normalised paths joined by "|", or the message
  };
  // The last two cases sit on either side of the limit: 8388600 + 8 = 8388608 bytes still passes,
  // one byte more is refused. `a/b` and `a\b` collide because repeats are looked for after
  // normalising, while `Index.html` and `index.html` stay apart.
  const std::vector<Case> cases = {
      {{{" \\site\\index.html/ ", "x"}}, "site/index.html"},
      {{{"///", "x"}}, "File path is empty"},
      {{{"  ", "x"}}, "File path is empty"},
      {{{"a/./b", "x"}}, "Invalid file path segment: `.`"},
      {{{"a/../b", "x"}}, "Invalid file path segment: `..`"},
      {{{"a//b", "x"}}, "Invalid file path segment: ``"},
      {{{"Index.html", "x"}, {"index.html", "y"}}, "Index.html|index.html"},
      {{{"a/b", "x"}, {"a\\b", "y"}}, "Duplicate file path in publish payload: a/b"},
      {{{"a", std::string(8388600, 'x')}, {"b", std::string(8, 'y')}}, "a|b"},
      {{{"a", std::string(8388600, 'x')}, {"b", std::string(9, 'y')}},
       "Publish payload too large (8388609 bytes). Limit is 8388608 bytes."},
  };
  for (const Case &c : cases) {
    const auto out = normalize_publish_files(c.files);
    std::string got;
    if (out.ok()) {
      for (const auto &f : *out) got += (got.empty() ? "" : "|") + f.path;
    } else {
      got = out.error();
    }
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace vc::sync
