/*
 * Pins down, as exact strings, how path segments, multi-segment paths and form values are escaped,
 * and which segments are refused with which message. The paging test drives a PageGuard into its
 * two stop conditions, a repeated cursor and a page without new elements. A guard remembers what
 * earlier calls gave it, so the order of calls on one guard matters and each scenario starts from
 * its own.
 */
#include "sync/core/paths.h"

#include <gtest/gtest.h>

#include "sync/core/paging.h"

namespace vc::sync {
namespace {

TEST(SyncPaths, SegmentsAreEncodedAndDotSegmentsRefused) {
  EXPECT_EQ(encode_path_component("group/sub project"), "group%2Fsub%20project");
  EXPECT_EQ(encode_path_component("a~b_c-d.e"), "a~b_c-d.e");
  // Escaping goes byte by byte: the one character here is two UTF-8 bytes and so gives two
  // escapes.
  EXPECT_EQ(encode_path_component("\xC3\xA9"), "%C3%A9");
  for (const char *refused : {"", ".", ".."}) {
    auto r = path_segment(refused, "branch");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Invalid branch `" + std::string(refused) + "`: empty, `.` and `..` are not allowed");
  }
  // Only a segment that is exactly `.` or `..` is refused. Here the slash is escaped, so `../x`
  // stays one segment and cannot climb a level.
  EXPECT_EQ(path_segment("../x", "path").value(), "..%2Fx");
  EXPECT_EQ(encode_subpath("feature/x y", "branch").value(), "feature/x%20y");
  EXPECT_EQ(encode_subpath("docs/naïve %.md", "path").value(), "docs/na%C3%AFve%20%25.md");
  for (const char *bad : {"../x", "a/../../b", "a//b", "/a", "a/", "./a", "a/."}) {
    auto r = encode_subpath(bad, "path");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "Invalid path `" + std::string(bad) + "`: empty, `.` and `..` segments are not allowed");
    EXPECT_EQ(r.code(), ErrorCode::kInvalidArgument);
  }
}

TEST(SyncPaths, FormEncodingAndJoining) {
  EXPECT_EQ(query_pair("ref", "feature/a b&c"), "ref=feature%2Fa+b%26c");
  EXPECT_EQ(form_encode({{"client_id", "abc"}, {"scope", "repo user read:org"}}),
            "client_id=abc&scope=repo+user+read%3Aorg");
  EXPECT_EQ(form_encode("group/sub/app"), "group%2Fsub%2Fapp");
  EXPECT_EQ(form_encode("my group/app"), "my+group%2Fapp");
  // Form rules differ from path rules: `~` is escaped here, while encode_path_component above
  // keeps it.
  EXPECT_EQ(form_encode("a*b-c.d_e~f"), "a*b-c.d_e%7Ef");
  EXPECT_EQ(form_encode("\xC3\xA9?&="), "%C3%A9%3F%26%3D");
  EXPECT_EQ(join_remote_path("  /group/ ", "/repo/"), "group/repo");
  EXPECT_EQ(join_remote_path("", "repo"), "repo");
  EXPECT_EQ(join_remote_path("group", ""), "group/");
}

TEST(SyncPaging, PageGuardStopsOnRepeatsAndPagesWithNothingNew) {
  PageGuard guard("GitHub listing");
  EXPECT_TRUE(guard.next("cursor-1").ok());
  auto repeated = guard.next("cursor-1");
  ASSERT_FALSE(repeated.ok());
  EXPECT_EQ(repeated.error(), "GitHub listing stopped: the same page came back twice");

  // No page cap: a long listing of new pages walks on.
  PageGuard many("GitHub listing");
  Status last;
  // A default Status is ok, which lets the loop start; it ends at the first failure, so `last`
  // still holds that message for the check below.
  for (int i = 0; i < 2500 && last.ok(); ++i) {
    last = many.next(std::to_string(i));
    if (last.ok()) last = many.fresh(OrderedJson::array({i}));
  }
  EXPECT_TRUE(last.ok()) << last.error();

  // A page of elements all seen before (a server that ignores the page
  // asked for, or hands back an earlier one) ends the walk; one new element
  // or an empty page does not.
  PageGuard pages("GitHub listing");
  EXPECT_TRUE(pages.fresh(OrderedJson::parse(R"([{"number":1},{"number":2}])")).ok());
  EXPECT_TRUE(pages.fresh(OrderedJson::parse(R"([{"number":2},{"number":3}])")).ok());
  EXPECT_TRUE(pages.fresh(OrderedJson::array()).ok());
  // 3 came with the second page and 1 with the first, so the guard compares against all earlier
  // pages, and the empty page in between reset nothing.
  auto stale = pages.fresh(OrderedJson::parse(R"([{"number":3},{"number":1}])"));
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), "GitHub listing stopped: a page brought nothing new");
}

}  // namespace
}  // namespace vc::sync
