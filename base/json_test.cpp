/*
 * Checks the JSON helpers by feeding them short literal texts and comparing values, error messages
 * and reported repeats. Parsing, strict integer reading, repeated-key scans and bounded error text
 * are each tried on both sides of their limits. The tests share no state and can run in any order;
 * only the nesting test uses the helper that builds bracketed text.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(Json, DumpNeverThrowsOnBadUtf8) {
  // The literal is split because a hex escape takes every hex digit after it: unsplit, 'b' would
  // join \xFF. The lone 0xFF byte is never valid UTF-8 and comes out as U+FFFD, the bytes EF BF
  // BD.
  Json v = std::string("a\xFF" "b");
  EXPECT_EQ(dump_json(v), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(Json, OrderedKeepsInsertionOrder) {
  OrderedJson v;
  // Inserted in reverse alphabetical order, so an object sorted by key would put "alpha" first and
  // fail.
  v["zeta"] = 1;
  v["alpha"] = 2;
  EXPECT_EQ(dump_json(v), R"({"zeta":1,"alpha":2})");
}

TEST(Json, StrictIntegerReaders) {
  struct Case {
    const char *text;
    bool u32_ok;
    bool u64_ok;
  };
  // The limits are 2^32-1 and 2^64-1, each followed by the next integer up. 1.0 and 1e3 are whole
  // numbers but parse as floats, so both readers refuse them; "5" in quotes is not converted
  // either.
  const Case cases[] = {
      {"0", true, true},           {"4294967295", true, true},   {"4294967296", false, true},
      {"-5", false, false},        {"2.5", false, false},         {"1e3", false, false},
      {"1.0", false, false},       {"18446744073709551615", false, true},
      {"18446744073709551616", false, false},                     {"\"5\"", false, false},
      {"null", false, false},      {"true", false, false},
  };
  for (const Case &c : cases) {
    const Json v = Json::parse(c.text);
    EXPECT_EQ(read_u32(v).ok(), c.u32_ok) << c.text;
    EXPECT_EQ(read_u64(v).ok(), c.u64_ok) << c.text;
  }
}

TEST(Json, RepeatedKeyNamesItsTopLevelOwner) {
  // "b" occurs three times but never twice in one object, so nothing repeats.
  EXPECT_FALSE(find_repeated_key(R"({"a":{"b":1},"c":[{"b":1},{"b":2}]})").has_value());
  auto top = find_repeated_key(R"({"seed":1,"seed":2})");
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->top_level_key, "seed");
  auto inner = find_repeated_key(R"({"seed":1,"terrainMask":{"cols":2,"rows":1,"cols":3}})");
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(inner->top_level_key, "terrainMask");
  EXPECT_EQ(inner->key, "cols");
}

TEST(Json, RepeatUnderAKeyIsFoundPastRepeatsElsewhere) {
  const char *text = R"({"seed":1,"seed":2,"terrainMask":{"cols":1,"rows":1,"rows":1,"tiles":["land"]}})";
  auto under = find_repeated_key_under(text, "terrainMask");
  ASSERT_TRUE(under.has_value());
  EXPECT_EQ(under->top_level_key, "terrainMask");
  EXPECT_EQ(under->key, "rows");
  // The top-level key repeated counts as a repeat under it.
  auto itself = find_repeated_key_under(R"({"seed":1,"seed":2,"terrainMask":null,"terrainMask":{}})", "terrainMask");
  ASSERT_TRUE(itself.has_value());
  EXPECT_EQ(itself->key, "terrainMask");
  EXPECT_FALSE(find_repeated_key_under(R"({"seed":1,"seed":2,"terrainMask":{"cols":1}})", "terrainMask"));
  // The inner object does repeat "b", but the outer closing brace is absent, so the scan reports
  // nothing.
  EXPECT_FALSE(find_repeated_key_under(R"({"a":{"b":1,"b":2})", "a")) << "text that does not parse";
}

TEST(Json, SignedHeldNonNegativeIntegersAreUnsigned) {
  // Built from a signed integer, unlike a parsed literal 5, which the library stores as unsigned;
  // both forms must read alike.
  EXPECT_EQ(*read_u32(Json(std::int64_t{5})), 5u);
  EXPECT_FALSE(read_u32(Json(std::int64_t{-5})).ok());
  // 4294967296 is 2^32, which would become 0 if it were cut to 32 bits instead of refused.
  EXPECT_FALSE(read_u32(Json(std::int64_t{4294967296})).ok());
}

TEST(Json, DuplicateKeysRefusedWhenAsked) {
  EXPECT_TRUE(parse_json(R"({"a":1,"a":2})").ok());
  EXPECT_FALSE(parse_json_no_duplicate_keys(R"({"a":1,"a":2})").ok());
  EXPECT_FALSE(parse_json_no_duplicate_keys(R"({"x":{"a":1,"a":2}})").ok());
  // A key may reappear in a nested object or in sibling array items; only a second use within the
  // same object counts.
  EXPECT_TRUE(parse_json_no_duplicate_keys(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})").ok());
  EXPECT_FALSE(parse_json("{").ok());
}

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(Json, NestingPastTheLimitIsRefusedByEveryReader) {
  EXPECT_TRUE(parse_json(nested(kJsonMaxDepth)).ok());
  EXPECT_TRUE(parse_ordered_json(nested(kJsonMaxDepth)).ok());
  // Deep enough to overflow a worker's stack if anything were built from it
  // recursively, and deep in objects as well as arrays.
  std::string objects;
  // Each level opens a new object with a single "a", so the text is deep yet has no repeated key.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(100000, '}');
  for (const std::string &text : {nested(kJsonMaxDepth + 1), nested(100000), objects}) {
    const auto json = parse_json(text);
    ASSERT_FALSE(json.ok());
    EXPECT_EQ(json.error(), "JSON nests deeper than 512 levels");
    EXPECT_TRUE(is_json_too_deep(json.failure()));
    const auto ordered = parse_ordered_json(text);
    ASSERT_FALSE(ordered.ok());
    EXPECT_EQ(ordered.error(), json.error());
    EXPECT_FALSE(find_repeated_key(text).has_value());
  }
  // Text that is plainly not JSON is no nesting failure.
  const auto broken = parse_json("[[1,]]");
  // The trailing comma is a syntax error at depth two, far from the limit.
  ASSERT_FALSE(broken.ok());
  EXPECT_FALSE(is_json_too_deep(broken.failure()));
}

TEST(Json, MessagesQuoteOutsideTextShort) {
  // The parser quotes the token it read: for a string, all of it.
  const std::string long_string = "[\"" + std::string(1 << 20, 'x') + "\x01\"]";
  const auto parsed = parse_json(long_string);
  ASSERT_FALSE(parsed.ok());
  EXPECT_LT(parsed.error().size(), 400u) << parsed.error().substr(0, 400);
  EXPECT_NE(parsed.error().find("last read: '\"xxxxxxxx"), std::string::npos) << parsed.error();
  // Short tokens, and messages without one, stay as the library wrote them.
  for (const char *text : {"[\"a\x01\"]", "[1 2]", "{\"a\" 1}"}) {
    std::string library;
    try {
      const Json parsed = Json::parse(text);
      library = dump_json(parsed);
    } catch (const Json::exception &e) {
      library = e.what();
    }
    EXPECT_EQ(parse_json(text).error(), library);
  }

  EXPECT_EQ(describe_json_value(Json("abc")), "string \"abc\"");
  const std::string described = describe_json_value(Json(std::string(5000, 'y')));
  // The dots stand after the closing quote, which tells a cut string from one that itself ends in
  // dots.
  EXPECT_EQ(described, "string \"" + std::string(kJsonStringExcerptBytes, 'y') + "\"...");
}

TEST(Json, RepeatedKeyScanReadsManyKeys) {
  std::string text = "{";
  // "x" appears in 20000 separate objects without repeating. The text stays open after its last
  // comma, so each check below adds its own final member and brace.
  for (int i = 0; i < 20000; ++i) text += "\"k" + std::to_string(i) + "\":{\"x\":1},";
  EXPECT_FALSE(find_repeated_key(text + "\"last\":1}").has_value());
  const auto repeat = find_repeated_key(text + "\"k19999\":2}");
  ASSERT_TRUE(repeat.has_value());
  EXPECT_EQ(repeat->key, "k19999");
  EXPECT_EQ(repeat->top_level_key, "k19999");
}

}  // namespace
}  // namespace vc
