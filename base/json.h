// JSON conventions shared by every folder.
//  - `Json` for values whose key order does not matter, `OrderedJson` where a
//    record's members must come out in a fixed order.
//  - `dump_json` never throws: invalid UTF-8 in a string is replaced by U+FFFD.
//  - `parse_json` returns a Result instead of throwing, and refuses text that
//    nests arrays and objects deeper than kJsonMaxDepth: every value read
//    from outside is then shallow enough for the library's recursive copy,
//    comparison and writing.
//  - The describe/invalid_type helpers word type mismatches the same way
//    everywhere ("invalid type: floating point `2.5`, expected u32").
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vc {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact serialisation; never throws (bad UTF-8 becomes U+FFFD).
std::string dump_json(const Json &value);
std::string dump_json(const OrderedJson &value);

// The deepest nesting of arrays and objects read from JSON text. Real
// documents (provider answers, repository files, feeds, CLI output, page
// messages) stay far below it.
inline constexpr std::size_t kJsonMaxDepth = 512;
// The reason given for text nested deeper ("JSON nests deeper than 512
// levels"); its failure has the kind resource exhausted, so that a caller
// that reads a document which is not JSON as absent still refuses it.
std::string json_too_deep_message();
inline bool is_json_too_deep(const Error &error) { return error.code == ErrorCode::kResourceExhausted; }

// Parses JSON text; the error is the parser's message, with the token it
// quotes cut short, or the nesting limit's reason.
Result<Json> parse_json(std::string_view text);
Result<OrderedJson> parse_ordered_json(std::string_view text);

// Parses JSON text and refuses an object that repeats a key anywhere in it.
Result<Json> parse_json_no_duplicate_keys(std::string_view text);

// The first key repeated within one object of `text`, with the top-level key
// it lies under (for a repeated top-level key, that key itself). Nothing for
// text without repeats or text that parse_json refuses. Linear in the text:
// each object's keys are kept in one hash set.
struct RepeatedKey {
  std::string top_level_key;
  std::string key;
};
std::optional<RepeatedKey> find_repeated_key(std::string_view text);
// The first repeat that lies under the top-level key `top_level_key` (or is
// a repeat of that key itself), whatever repeats come before it elsewhere.
std::optional<RepeatedKey> find_repeated_key_under(std::string_view text, std::string_view top_level_key);

// "string \"abc\"", "integer `-5`", "floating point `2.5`", "boolean `true`",
// "null", "map", "sequence". A string longer than kJsonStringExcerptBytes is
// quoted by its beginning, followed by "...".
inline constexpr std::size_t kJsonStringExcerptBytes = 100;
std::string describe_json_value(const Json &value);
// "invalid type: <description>, expected <expected>"
std::string invalid_type(const Json &value, std::string_view expected);
// "invalid value: <description>, expected <expected>"
std::string invalid_value(const Json &value, std::string_view expected);
// "missing field `<name>`"
std::string missing_field(std::string_view name);
// "duplicate field `<name>`"
std::string duplicate_field(std::string_view name);

// Strict readers of one JSON value. Integers are accepted only from integer
// literals (2.5, 1e3 are floats and refused); the error is the reason text.
Result<std::string> read_string(const Json &value);
Result<bool> read_bool(const Json &value);
Result<std::uint64_t> read_u64(const Json &value);
Result<std::uint32_t> read_u32(const Json &value);
Result<std::int64_t> read_i64(const Json &value);

}  // namespace vc
