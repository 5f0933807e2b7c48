#include "base/json.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(Json, DumpNeverThrowsOnBadUtf8) {
  Json v = std::string("a\xFF" "b");
  EXPECT_EQ(dump_json(v), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(Json, OrderedKeepsInsertionOrder) {
  OrderedJson v;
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
  EXPECT_FALSE(find_repeated_key_under(R"({"a":{"b":1,"b":2})", "a")) << "text that does not parse";
}

TEST(Json, SignedHeldNonNegativeIntegersAreUnsigned) {
  EXPECT_EQ(*read_u32(Json(std::int64_t{5})), 5u);
  EXPECT_FALSE(read_u32(Json(std::int64_t{-5})).ok());
  EXPECT_FALSE(read_u32(Json(std::int64_t{4294967296})).ok());
}

TEST(Json, DuplicateKeysRefusedWhenAsked) {
  EXPECT_TRUE(parse_json(R"({"a":1,"a":2})").ok());
  EXPECT_FALSE(parse_json_no_duplicate_keys(R"({"a":1,"a":2})").ok());
  EXPECT_FALSE(parse_json_no_duplicate_keys(R"({"x":{"a":1,"a":2}})").ok());
  EXPECT_TRUE(parse_json_no_duplicate_keys(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})").ok());
  EXPECT_FALSE(parse_json("{").ok());
}

}  // namespace
}  // namespace vc
