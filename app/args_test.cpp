/*
 * Checks each argument reader against good and bad JSON, down to the wording of the errors. A
 * small call is built by make(), either through the JSON library or through read_args, and an Args
 * over it reads the key. The main table runs every case both ways, so the two parsers must lead to
 * the same outcome. Further tests cover moving a text out of the call, repeated keys and keys
 * nobody asked for.
 */
#include "app/args.h"

#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vc::app {
namespace {

using ::testing::StartsWith;

// The arguments as the JSON library parses them, or (one_pass) as a call's
// argument text is read.
Invoke make(const char *json, bool one_pass = false) {
  Invoke inv;
  inv.command = "some_command";
  if (one_pass) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(read_args(inv, json).ok()) << json;
  } else {
    inv.args = Json::parse(json);
  }
  return inv;
}

// Spells out the start of the error text instead of calling the code under test, so a change of
// wording there is noticed.
std::string prefix(const std::string &key) { return "invalid args `" + key + "` for command `some_command`: "; }

// Every case, with its arguments parsed by the JSON library and read in one
// pass.
template <class Case, std::size_t N>
std::vector<std::pair<Case, bool>> cases_both_ways(const Case (&cases)[N]) {
  // The flag in each pair is the one_pass argument of make().
  std::vector<std::pair<Case, bool>> out;
  for (const Case &c : cases) {
    out.emplace_back(c, false);
    out.emplace_back(c, true);
  }
  return out;
}

// Each argument kind against missing, null, wrong type, fraction, negative,
// out of range and a bytes payload.
TEST(Args, KindsAgainstBadValues) {
  // Absent means a successful read that gives nullopt, Missing a failure because a required key is
  // not there.
  enum Want { Ok, Missing, WrongType, Absent };
  struct Case {
    const char *kind;
    const char *json;
    Want want;
  };
  // The numbers stand at the edges of their types: 4294967295 fits u32 and 4294967296 is one too
  // many, as is 18446744073709551616 for u64. 1e3 is a whole number but written as floating point,
  // so u32 refuses it. For required kinds null is a wrong type, for optional ones it is the same
  // as no key.
  const Case cases[] = {
      {"string", R"({})", Missing},
      {"string", R"({"k":null})", WrongType},
      {"string", R"({"k":5})", WrongType},
      {"string", R"({"k":"x"})", Ok},
      {"take_string", R"({})", Missing},
      {"take_string", R"({"k":null})", WrongType},
      {"take_string", R"({"k":5})", WrongType},
      {"take_string", R"({"k":"x"})", Ok},
      {"optional_string", R"({})", Absent},
      {"optional_string", R"({"k":null})", Absent},
      {"optional_string", R"({"k":true})", WrongType},
      {"optional_string", R"({"k":"x"})", Ok},
      {"boolean", R"({})", Missing},
      {"boolean", R"({"k":null})", WrongType},
      {"boolean", R"({"k":"true"})", WrongType},
      {"boolean", R"({"k":1})", WrongType},
      {"boolean", R"({"k":false})", Ok},
      {"u32", R"({})", Missing},
      {"u32", R"({"k":null})", WrongType},
      {"u32", R"({"k":2.5})", WrongType},
      {"u32", R"({"k":1e3})", WrongType},
      {"u32", R"({"k":-5})", WrongType},
      {"u32", R"({"k":4294967296})", WrongType},
      {"u32", R"({"k":"5"})", WrongType},
      {"u32", R"({"k":4294967295})", Ok},
      {"u32", R"({"k":0})", Ok},
      {"optional_u64", R"({})", Absent},
      {"optional_u64", R"({"k":null})", Absent},
      {"optional_u64", R"({"k":2.5})", WrongType},
      {"optional_u64", R"({"k":-1})", WrongType},
      {"optional_u64", R"({"k":18446744073709551616})", WrongType},
      {"optional_u64", R"({"k":18446744073709551615})", Ok},
      {"string_map", R"({})", Missing},
      {"string_map", R"({"k":null})", WrongType},
      {"string_map", R"({"k":{"a":1}})", WrongType},
      {"string_map", R"({"k":[]})", WrongType},
      {"string_map", R"({"k":{"a":"b"}})", Ok},
      {"string_list", R"({})", Missing},
      {"string_list", R"({"k":null})", WrongType},
      {"string_list", R"({"k":["a",2]})", WrongType},
      {"string_list", R"({"k":["a","b"]})", Ok},
      {"optional_string_list", R"({"k":null})", Absent},
      {"optional_string_list", R"({"k":"a"})", WrongType},
      {"optional_any", R"({})", Absent},
      {"optional_any", R"({"k":null})", Absent},
      {"optional_any", R"({"k":[1,{"a":2}]})", Ok},
  };
  for (const auto &[c, one_pass] : cases_both_ways(cases)) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.json + (one_pass ? " (read in one pass)" : ""));
    Invoke inv = make(c.json, one_pass);
    Args args(inv);
    std::string kind = c.kind;
    bool ok = false, absent = false;
    std::string error;
    // Reduces results of different types to ok, absent and error. The constexpr test is needed
    // because has_value() exists only on the optional kinds and would not compile for the others;
    // those leave absent false.
    auto take = [&](auto r) {
      ok = r.ok();
      if (!ok) error = r.error();
      if constexpr (requires { r.value().has_value(); }) {
        // The value is looked at only after a success, since a failed result holds none.
        if (ok) absent = !r.value().has_value();
      }
    };
    if (kind == "string") take(args.string("k"));
    else if (kind == "take_string") take(args.take_string("k"));
    else if (kind == "optional_string") take(args.optional_string("k"));
    else if (kind == "boolean") take(args.boolean("k"));
    else if (kind == "u32") take(args.u32("k"));
    else if (kind == "optional_u64") take(args.optional_u64("k"));
    else if (kind == "string_map") take(args.string_map("k"));
    else if (kind == "string_list") take(args.string_list("k"));
    else if (kind == "optional_string_list") take(args.optional_string_list("k"));
    else if (kind == "optional_any") take(args.optional_any("k"));
    else FAIL() << "unknown kind";

    switch (c.want) {
      case Ok:
        EXPECT_TRUE(ok) << error;
        EXPECT_FALSE(absent);
        break;
      case Absent:
        EXPECT_TRUE(ok) << error;
        EXPECT_TRUE(absent);
        break;
      case Missing:
        // Compares the full text. A read that wrongly succeeded leaves error empty and fails here
        // as well.
        EXPECT_EQ(error, prefix("k") + "command some_command missing required key k");
        break;
      case WrongType:
        ASSERT_FALSE(ok);
        // The match stops after "invalid " because the reason goes on with either a type or a
        // value, depending on the case.
        EXPECT_THAT(error, StartsWith(prefix("k") + "invalid "));
        break;
    }

    // Every kind refuses a bytes payload, present key or not.
    Invoke bytes = make("{}");
    bytes.args = nullptr;
    bytes.bytes_payload = true;
    Args bargs(bytes);
    // An optional read is the telling one: with no such key it would otherwise succeed with
    // nullopt, so a failure shows that the payload is checked before the key is looked up.
    auto r = bargs.optional_any("k");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), prefix("k") +
                             "command some_command expected a value for key k but the IPC call used a bytes payload");
  }
}

// A fraction has the wrong type for u32, while -5 and 4294967296 are integers with a wrong value.
// The message quotes the number found, and both ways of parsing must word it alike.
TEST(Args, TypeMismatchNamesWhatWasFound) {
  for (const bool one_pass : {false, true}) {
    Invoke inv = make(R"({"deltaMs":2.5,"n":-5,"big":4294967296})", one_pass);
    Args args(inv);
    EXPECT_EQ(args.u32("deltaMs").error(), prefix("deltaMs") + "invalid type: floating point `2.5`, expected u32");
    EXPECT_EQ(args.u32("n").error(), prefix("n") + "invalid value: integer `-5`, expected u32");
    EXPECT_EQ(args.u32("big").error(), prefix("big") + "invalid value: integer `4294967296`, expected u32");
  }
}

// take_string moves the text out of a call the reader may change, and
// copies it from one it may not.
TEST(Args, TakeStringMovesOnlyOutOfAChangeableCall) {
  // The order of the two reads matters: the const one comes first and must leave the text in place
  // for the second to take.
  Invoke inv = make(R"({"k":"a text longer than any short-string buffer"})");
  // The const reference selects the Args constructor that leaves owned_ null, so take_string has
  // nothing it may move from and copies.
  const Invoke &seen = inv;
  EXPECT_EQ(*Args(seen).take_string("k"), "a text longer than any short-string buffer");
  EXPECT_EQ(inv.args["k"], "a text longer than any short-string buffer");
  EXPECT_EQ(*Args(inv).take_string("k"), "a text longer than any short-string buffer");
  // The key is still there, but its string was emptied by the move.
  EXPECT_EQ(inv.args["k"], "");
}

TEST(Args, RepeatedKeysAsTheTextWasRead) {
  // Read in one pass because make() otherwise fills only args, and the repeats are noted by
  // read_args.
  Invoke inv = make(R"({"a":1,"a":2,"m":{"x":[{"y":1,"y":2}]},"n":{}})", true);
  const Args args(inv);
  EXPECT_EQ(args.no_repeated_keys("a").error(), prefix("a") + "duplicate field `a`");
  // The repeat lies inside an array within m. The error is filed under the argument m but names
  // the repeated field y.
  EXPECT_EQ(args.no_repeated_keys("m").error(), prefix("m") + "duplicate field `y`");
  // Repeats under a and m do not count against n: only the asked key and its value matter.
  EXPECT_TRUE(args.no_repeated_keys("n").ok());
  EXPECT_TRUE(args.no_repeated_keys("absent").ok());
}

// A key that no reader asks for causes no failure, so a caller may send more than the command
// reads.
TEST(Args, ExtraKeysAreIgnored) {
  Invoke inv = make(R"({"path":"/x","unexpected":[1,2]})");
  Args args(inv);
  auto path = args.string("path");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, "/x");
}

}  // namespace
}  // namespace vc::app
