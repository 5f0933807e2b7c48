/*
 * Checks JSON output at two levels: the append functions for floats and strings, and the JsonOut,
 * JsonObj and JsonArr layer used for whole records. Expected text comes from literal tables, from
 * a round trip through parse_json, or from a slow escaper defined here. Two local structs carry
 * write_json overloads, so vectors and optionals of records go through the same field calls as
 * plain values. In the JsonOut tests the string is compared only after finish() has run.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace vc {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string f32(float v) {
  std::string out;
  append_json_f32(out, v);
  return out;
}

std::string escaped(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

TEST(JsonWriterFloat, ShortestDigitsInTheFixedLayout) {
  // The rows pin where the layout changes: 0.000001 and 1e12 stay in fixed form, while 1e-7 and
  // 1e13 take an exponent. Whole numbers in fixed form keep ".0". NaN and the infinities have no
  // JSON number form, so null is expected.
  const std::pair<float, const char *> cases[] = {
      {0.5f, "0.5"},
      {1.0f, "1.0"},
      {100.0f, "100.0"},
      {12.25f, "12.25"},
      {0.000001f, "0.000001"},
      {0.0000001f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {-std::numeric_limits<float>::max(), "-3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {0.3f, "0.3"},
      {-2.5f, "-2.5"},
      {123456.79f, "123456.79"},
      {16777216.0f, "16777216.0"},
      {0.68f, "0.68"},
      {8.0f, "8.0"},
      {1.2345e-5f, "0.000012345"},
      {0x1.fffffep-1f, "0.99999994"},
      {kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto &[value, text] : cases) EXPECT_EQ(f32(value), text) << std::hexfloat << value;
}

TEST(JsonWriterFloat, EveryWrittenValueReadsBackExactly) {
  // A sweep over bit patterns: the text is accepted by a JSON reader and
  // converts back to the same float.
  std::uint32_t bits = 0x00000001u;
  // Unsigned arithmetic wraps modulo 2^32, so the run is the same each time: bits 1, the smallest
  // subnormal, then 2654448106, and so on.
  for (int i = 0; i < 20000; ++i, bits = bits * 2654435761u + 12345u) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    // Non-finite values are written as null and could not read back as a number.
    if (!std::isfinite(v)) continue;
    const std::string text = f32(v);
    const auto parsed = parse_json(text);
    ASSERT_TRUE(parsed.ok()) << text;
    // The reader yields a double, so the text must survive two roundings, to double and then to
    // float.
    EXPECT_EQ(static_cast<float>(parsed->get<double>()), v) << text;
  }
}

TEST(JsonWriterString, Escapes) {
  // The inputs are std::string, with an explicit length where a zero byte occurs, because
  // construction from a bare literal would stop at that byte.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"\nnow", "\"say \\\"hi\\\"\\nnow\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f/", "\"\x7f/\""},
      {"caf\xc3\xa9 \xe2\x9b\xb5", "\"caf\xc3\xa9 \xe2\x9b\xb5\""},
      {"\xff\xfe", "\"\xff\xfe\""},  // other bytes are copied as they are
      {"", "\"\""},
  };
  for (const auto &[in, out] : cases) EXPECT_EQ(escaped(in), out);
}

// Byte-at-a-time escaping, to check the block-at-a-time scan against.
std::string reference_escape(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    // Where char is signed, byte 0xC3 would be negative and pass the c < 0x20 test below, so the
    // comparison needs the unsigned value.
    const auto c = static_cast<unsigned char>(ch);
    char buf[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

TEST(JsonWriterString, EscapesFoundAtEveryPositionOfLongText) {
  // The third filler puts the neighbours of the escaped bytes side by side: 0x21 and 0x23 around
  // the quote, 0x5B and 0x5D around the backslash, and 0x1F next to 0x20.
  const std::string fillers[] = {"abcdefghijklmnopqrstuvwx", "\xc3\xa9\xe2\x9b\xb5\xf0\x9f\x8c\x8a!#$%&'()*+,-./0123",
                                 "\x7f\x80\xff\x21\x23\x5b\x5d\x1f\x20\x22\x5c\x01",
                                 "The household gathered at the hearth as dusk fell."};
  // Bytes that must stay unescaped are included too, so a scan that matches too much fails as
  // well.
  const char specials[] = {'"', '\\', '\n', '\x01', '\x1f', '\0', '\t', ' ', '\x7f', '!', '#', '[', ']'};
  for (const std::string &filler : fillers) {
    // The bound is inclusive, so the last round appends the byte at the very end.
    for (std::size_t pos = 0; pos <= filler.size(); ++pos) {
      for (const char special : specials) {
        std::string text = filler;
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(pos), special);
        ASSERT_EQ(escaped(text), reference_escape(text)) << "position " << pos;
      }
    }
  }
}

// Long texts, escape-dense texts and text appended after earlier output:
// the buffer grows in steps while the text is copied and escaped.
TEST(JsonWriterString, LongAndDenseTextAppendedToEarlierOutput) {
  std::string sprinkled;
  // Newline wins where both divisors match, as at i = 0; the first quote comes at i = 1009.
  for (int i = 0; i < 150000; ++i) sprinkled += i % 997 == 0 ? '\n' : i % 1009 == 0 ? '"' : static_cast<char>('a' + i % 26);
  // The dense texts expand most: 40 control bytes become 240 characters plus the two quotes.
  const std::string texts[] = {sprinkled, std::string(40, '\x01'), std::string(33, '\\') + "end", std::string(200000, 'z')};
  for (const std::string &text : texts) {
    std::string out = "prefix:";
    append_json_string(out, text);
    // Comparing inside EXPECT_TRUE makes a failure print the size instead of up to 200000
    // characters.
    EXPECT_TRUE(out == "prefix:" + reference_escape(text)) << text.size();
  }
}

// A record of this test's own, written by an overload the writer finds by
// argument-dependent lookup.
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
void write_json(JsonOut &o, const Point &p) { JsonObj(o).field("x", p.x).field("y", p.y).end(); }

struct Shape {
  std::string name;
  std::vector<Point> points;
  std::optional<Point> anchor;
  std::optional<std::uint64_t> owner;
  std::vector<std::vector<std::uint8_t>> bands;
  float weight = 0.0f;
  bool closed = false;
};
// The order of the calls fixes the order of the keys, which the expected literals rely on.
void write_json(JsonOut &o, const Shape &s) {
  JsonObj(o)
      .field("name", s.name)
      .field("points", s.points)
      .field("anchor", s.anchor)
      .field("owner", s.owner)
      .field("bands", s.bands)
      .field("weight", s.weight)
      .field("closed", s.closed)
      .end();
}

std::string written(const Shape &shape, std::size_t headroom) {
  std::string out;
  JsonOut o(out, headroom);
  write_json(o, shape);
  // Locals are destroyed only after the return value is initialized, so the text is completed here
  // rather than left to the destructor of o.
  o.finish();
  return out;
}

TEST(JsonWriter, NestsObjectsArraysAndOptionals) {
  Shape shape;
  shape.name = "tri\\angle \"a\"";
  // The lowest 32-bit value is written as a subtraction because 2147483648 alone does not fit in
  // an int.
  shape.points = {{0, 0}, {-3, 4}, {2147483647, -2147483647 - 1}};
  shape.anchor = Point{1, 2};
  // The bytes 0 and 255 must come out as numbers, not as characters; the empty inner vector must
  // still give [].
  shape.bands = {{}, {0, 255}};
  shape.weight = 0.25f;
  shape.closed = true;
  const std::string expected =
      R"({"name":"tri\\angle \"a\"","points":[{"x":0,"y":0},{"x":-3,"y":4},{"x":2147483647,"y":-2147483648}],)"
      R"("anchor":{"x":1,"y":2},"owner":null,"bands":[[],[0,255]],"weight":0.25,"closed":true})";
  // The smallest headroom makes the buffer grow many times on the way.
  EXPECT_EQ(written(shape, 0), expected);
  EXPECT_EQ(written(shape, JsonOut::kStep), expected);
  const auto parsed = parse_json(expected);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ((*parsed)["points"][2]["y"], -2147483648LL);

  // Default members separate the two kinds of emptiness: an empty vector gives [], an unset
  // optional gives null.
  const Shape empty;
  EXPECT_EQ(written(empty, 64),
            R"({"name":"","points":[],"anchor":null,"owner":null,"bands":[],"weight":0.0,"closed":false})");
}

TEST(JsonWriter, IntegersAtTheirLimitsAndArraysOfValues) {
  // This bracket is earlier text that must survive, which is why the expected result opens with
  // two brackets and closes only one.
  std::string out = "[";
  {
    JsonOut o(out, 16);
    JsonArr(o)
        .item(std::numeric_limits<std::uint64_t>::max())
        .item(std::numeric_limits<std::int64_t>::min())
        .item(std::numeric_limits<std::uint32_t>::max())
        .item(std::numeric_limits<std::uint16_t>::max())
        .item(std::uint8_t{7})
        .item("text")
        .item(std::string_view("view"))
        .item(std::optional<float>())
        .item(-1.5e-7f)
        .end();
    o.finish();
  }
  EXPECT_EQ(out, R"([[18446744073709551615,-9223372036854775808,4294967295,65535,7,"text","view",null,-1.5e-7])");
}

TEST(JsonWriter, WritesAfterTheTextAlreadyInTheString) {
  std::string out = "{\"before\":1,\"after\":";
  JsonOut o(out, 64);
  JsonObj(o).field("k", std::vector<std::string>{"a\nb", ""}).end();
  // Closes the outer object, whose opening brace was already in the string before the writer
  // started.
  o.byte('}');
  o.finish();
  EXPECT_EQ(out, R"({"before":1,"after":{"k":["a\nb",""]}})");
  EXPECT_TRUE(parse_json(out).ok());
}

}  // namespace
}  // namespace vc
