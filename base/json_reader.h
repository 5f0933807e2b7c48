// Reading JSON text in one pass: the value, exactly as the JSON library's own
// parser makes it (the same texts accepted, the same number types: integer
// literals as integers, every other number as a float, a repeated key's last
// value kept), and, on the way, the keys an object repeats. Command arguments
// come this way: one pass over a document-sized argument instead of a parse
// and a second parse to look for repeats.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace vc {

// The repeats within one object and everything under it: for each of its
// members, the first key repeated at or under that member (a repeat of the
// member's own key counts), in text order.
class RepeatedKeys {
 public:
  // The first key repeated at or under `member`, if any.
  std::optional<std::string_view> under(std::string_view member) const;
  // The first repeat anywhere, named with the member it lies under.
  const std::optional<RepeatedKey> &first() const { return first_; }
  bool empty() const { return !first_.has_value(); }

  void note(std::string_view member, std::string_view key);
  void clear();

 private:
  std::map<std::string, std::string, std::less<>> first_under_;
  std::optional<RepeatedKey> first_;
};

struct ReadJson {
  Json value;
  RepeatedKeys repeats;
};

// Parses `text` in one pass. Repeats are noted within the top-level object;
// with `scope`, within the object under the top-level member `scope` instead
// (the one that counts when that member repeats: its last). The error is
// parse_json's for the same text (nesting past kJsonMaxDepth included).
Result<ReadJson> read_json(std::string_view text, std::string_view scope = {});

}  // namespace vc
