#include "base/json_reader.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vc {
namespace {

// Equal values of equal types, member by member: 1, 1u and 1.0 differ, and
// so do 0.0 and -0.0.
bool same(const Json &a, const Json &b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || !same(i.value(), j.value())) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::number_float:
      return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
    default:
      return a == b;
  }
}

// The reader and the library agree on the text: both accept it with the
// same value, or both refuse it with the library's message.
void expect_as_library(const std::string &text) {
  SCOPED_TRACE(text);
  const auto library = parse_json(text);
  const auto read = read_json(text);
  ASSERT_EQ(read.ok(), library.ok()) << (read.ok() ? library.error() : read.error());
  if (!read.ok()) {
    EXPECT_EQ(read.error(), library.error());
    return;
  }
  EXPECT_TRUE(same(read->value, library.value())) << dump_json(read->value) << " vs " << dump_json(library.value());
}

TEST(JsonReader, AcceptsAndRefusesAsTheLibraryDoes) {
  const std::vector<std::string> texts = {
      // Numbers: integer literals by sign, out-of-range integers as floats,
      // floats that overflow refused and those that underflow kept.
      "0", "-0", "-0.0", "0.0", "12", "-12", "1.5", "1e3", "1E+3", "2e-3", "18446744073709551615",
      "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "1e308", "1e309", "-1e400",
      "1e-400", "4.9e-324", "2.2250738585072011e-308", "123456789012345678901234567890",
      "0.1000000000000000055511151231257827", "01", "-", "1.", ".5", "+1", "1e", "1e+", "--1", "0x10", "1.5e3.2",
      // Literals and structure.
      "true", "false", "null", "tru", "nul", "truex", "[]", "{}", "[1,]", "{\"a\":1,}", "[1 2]", "{\"a\" 1}",
      "{1:2}", "[", "{", "]", "", "   ", " \t\r\n[ 1 , { \"a\" : [ ] } ] \n", "[1]]", "{}{}", "[1]x", std::string("[1] \0", 5), std::string("\"a\0b\"", 5),
      // A byte order mark opens the text or nothing.
      "\xEF\xBB\xBF[1]", "\xEF\xBB[1]", "\xEF[1]", " \xEF\xBB\xBF[1]",
      // Strings: escapes, surrogates, UTF-8 and control characters.
      R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u0000\u001f\u00e9\u20AC\uFFFF")", R"("\ud83d\ude00")", R"("\uD83D")",
      R"("\uDE00")", R"("\ud83d\u0041")", R"("\ud83dx")", R"("\u12")", R"("\u12G4")", R"("\x")", R"("\)",
      R"("abc)", "\"a\x01b\"", "\"a\x7f b\"", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\"\xC0\x80\"",
      "\"\xC1\xBF\"", "\"\xE0\x80\x80\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"",
      "\"\x80\"", "\"\xC3\"", "\"\xE2\x82\"", "\"\xF0\x9F\x98\"", "\"\\\\\"", "\"\\\\\\\"\"", "\"a\\\"",
      // Repeated keys: the last value counts.
      R"({"a":1,"a":[2],"b":{"c":3,"c":{"d":4}}})",
  };
  for (const std::string &text : texts) expect_as_library(text);
}

// Strings long enough to cross the reader's 16-byte blocks, with every kind
// of special byte at every offset of a block.
TEST(JsonReader, LongStringsDecodeAsTheLibraryDoes) {
  const std::vector<std::string> specials = {"\\n", "\\\"", "\\\\", "\\u00e9", "\\ud83d\\ude00", "\xC3\xA9",
                                             "\xF0\x9F\x98\x80", "\x01", "\xFF", "\"", "\\", "\\q"};
  for (const std::string &special : specials) {
    for (std::size_t offset = 0; offset < 40; ++offset) {
      expect_as_library("\"" + std::string(offset, 'a') + special + std::string(37, 'b') + "\"");
      expect_as_library("[\"" + std::string(offset, 'a') + special + "\"]");
    }
  }
}

// Random documents of every value kind, valid or cut short or with one
// byte changed: the reader and the library agree on all of them.
TEST(JsonReader, RandomDocumentsAsTheLibraryReadsThem) {
  std::mt19937 rng(1117);
  const std::vector<std::string> scalars = {"0", "-0", "7", "-12", "3.25", "1e5", "-2E-3", "true", "false", "null",
                                            R"("")", R"("x\ny")", R"("\u00e9\ud83d\ude00")", "\"\xC3\xA9\"",
                                            "18446744073709551616", "1e400"};
  const std::vector<std::string> keys = {R"("a")", R"("b")", R"("c\u0061")", R"("")"};
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    const unsigned pick = depth > 4 ? 0 : rng() % 4;
    if (pick < 2) return scalars[rng() % scalars.size()];
    const bool object = pick == 2;
    std::string out = object ? "{" : "[";
    const unsigned n = rng() % 4;
    for (unsigned i = 0; i < n; ++i) {
      if (i > 0) out += rng() % 2 ? "," : " , ";
      if (object) out += keys[rng() % keys.size()] + ":";
      out += value(depth + 1);
    }
    return out + (object ? "}" : "]");
  };
  // Bytes that change what a text means, NUL among them (the library ends
  // the text at a NUL between tokens).
  constexpr std::string_view kBytes("{}[],:\"\\ 0e.-x\0", 15);
  for (int round = 0; round < 3000; ++round) {
    std::string text = value(0);
    switch (round % 3) {
      case 1: text.resize(rng() % (text.size() + 1)); break;
      case 2: text[rng() % text.size()] = kBytes[rng() % kBytes.size()]; break;
      default: break;
    }
    expect_as_library(text);
  }
}

// Nesting costs memory, not the call stack, up to the limit that parse_json
// keeps too; past it the text is refused with the nesting reason.
TEST(JsonReader, DeepNesting) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const auto read = read_json(nested(kJsonMaxDepth));
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->value.is_array());
  for (const std::size_t depth : {kJsonMaxDepth + 1, std::size_t{200000}}) {
    const auto deep = read_json(nested(depth));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), json_too_deep_message());
    EXPECT_TRUE(is_json_too_deep(deep.failure()));
  }
  expect_as_library(nested(kJsonMaxDepth + 1));
  expect_as_library("{\"args\":" + nested(kJsonMaxDepth) + "}");
  EXPECT_FALSE(read_json(std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth - 1, ']')).ok());
}

// Repeats named by the top-level member they lie under, as the repeated-key
// scan names them, past any repeats that come before them elsewhere.
TEST(JsonReader, RepeatedKeysByMember) {
  struct Case {
    const char *text;
    const char *member;
    const char *key;  // nullptr: none
  };
  const Case cases[] = {
      {R"({"seed":1,"terrainMask":{"cols":2,"rows":1,"cols":3}})", "terrainMask", "cols"},
      {R"({"seed":1,"terrainMask":{"cols":2,"rows":1,"cols":3}})", "seed", nullptr},
      {R"({"seed":1,"seed":2,"terrainMask":{"cols":1,"rows":1,"rows":1}})", "terrainMask", "rows"},
      {R"({"seed":1,"seed":2,"terrainMask":{"cols":1,"rows":1,"rows":1}})", "seed", "seed"},
      {R"({"seed":1,"seed":2,"terrainMask":null,"terrainMask":{}})", "terrainMask", "terrainMask"},
      {R"({"m":{"a":{"x":1,"x":2},"a":3}})", "m", "x"},
      {R"({"m":[{"x":1},{"x":2}],"n":[{"y":1,"y":2}]})", "m", nullptr},
      {R"({"m":[{"x":1},{"x":2}],"n":[{"y":1,"y":2}]})", "n", "y"},
      {R"({"a":{"b":1},"c":[{"b":1},{"b":2}]})", "c", nullptr},
      {R"({"\u0061":1,"a":2})", "a", "a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " under " + c.member);
    const auto read = read_json(c.text);
    ASSERT_TRUE(read.ok());
    const auto noted = read->repeats.under(c.member);
    const auto scanned = find_repeated_key_under(c.text, c.member);
    ASSERT_EQ(noted.has_value(), c.key != nullptr);
    ASSERT_EQ(scanned.has_value(), c.key != nullptr);
    if (c.key != nullptr) {
      EXPECT_EQ(*noted, c.key);
      EXPECT_EQ(scanned->key, c.key);
    }
    const auto first = find_repeated_key(c.text);
    ASSERT_EQ(read->repeats.first().has_value(), first.has_value());
    if (first) {
      EXPECT_EQ(read->repeats.first()->top_level_key, first->top_level_key);
      EXPECT_EQ(read->repeats.first()->key, first->key);
    }
  }
  // A value that is not an object has no members to name repeats by.
  EXPECT_TRUE(read_json(R"([{"a":1,"a":2}])")->repeats.empty());
}

// Within a scope, repeats are those of the object under the scope member:
// none from elsewhere, and a repeated scope member's last value counts.
TEST(JsonReader, RepeatedKeysWithinAScope) {
  const auto read = read_json(R"({"cmd":"x","cmd":"y","args":{"seed":1,"m":{"a":1,"a":2},"seed":2}})", "args");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->repeats.under("m"), "a");
  EXPECT_EQ(read->repeats.under("seed"), "seed");
  EXPECT_FALSE(read->repeats.under("cmd"));
  EXPECT_EQ(read->repeats.first()->top_level_key, "m");

  const auto replaced = read_json(R"({"args":{"a":1,"a":2},"args":{"b":{"c":1,"c":2}}})", "args");
  ASSERT_TRUE(replaced.ok());
  EXPECT_FALSE(replaced->repeats.under("a"));
  EXPECT_EQ(replaced->repeats.under("b"), "c");
  EXPECT_TRUE(same(replaced->value["args"], Json::parse(R"({"b":{"c":2}})")));

  EXPECT_TRUE(read_json(R"({"args":{"a":1,"a":2},"args":null})", "args")->repeats.empty());
  EXPECT_TRUE(read_json(R"({"other":{"a":1,"a":2},"args":{}})", "args")->repeats.empty());
  EXPECT_TRUE(read_json(R"({"x":{"args":{"a":1,"a":2}}})", "args")->repeats.empty());
}

}  // namespace
}  // namespace vc
