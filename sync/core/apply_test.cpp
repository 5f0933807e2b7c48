/*
 * Tests the parts of the sync apply that need no provider: the payload checks and the
 * expected-head comparison. The payload cases run from a table in which one text column stands for
 * either outcome, the error message or the joined deletion list, so a single comparison covers
 * success and failure. No SyncTarget is involved, and nothing is sent.
 */
#include "sync/core/apply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vc::sync {
namespace {

using ::testing::StartsWith;

// The owner and repo are only filler, since the payload checks do not read them.
SyncApplyRequest payload_request(std::vector<RepoFileInput> files) {
  SyncApplyRequest r;
  r.owner = "octo";
  r.repo = "x";
  r.files = std::move(files);
  return r;
}

// The checks before any request, in step order.
TEST(SyncApplyPayload, Validation) {
  struct Case {
    std::vector<RepoFileInput> files;
    std::optional<std::vector<std::string>> deletes;
    std::optional<std::vector<SyncIssueOperationInput>> ops;
    std::string root;
    std::string expected;  // the message, or the deletion list joined by ","
  };
  // The two metadata files that a request with files must carry under its root.
  const auto meta = [](const std::string &root) {
    return std::vector<RepoFileInput>{{root + "/manifest.json", "{}"}, {root + "/workspace.json", "{}"}};
  };
  // Takes the list by value, so the caller's files stay as they were and the extended copy is
  // returned.
  const auto plus = [](std::vector<RepoFileInput> a, const RepoFileInput &b) {
    a.push_back(b);
    return a;
  };
  // The first case shows that an empty operation list counts as no operations, the second that a
  // blank deletion passes and leaves nothing to delete. The metadata files under "ws/one" are
  // refused for the root ".vellumcraft" but accepted for "ws/one". In the case with four
  // deletions, the repeated b.md is kept once, c.md is dropped because it is also written, and the
  // rest comes out trimmed and sorted.
  const std::vector<Case> cases = {
      {{}, std::nullopt, std::vector<SyncIssueOperationInput>{}, ".vellumcraft",
       "No files, deletions, or issue operations to sync"},
      {{}, std::vector<std::string>{"   "}, std::nullopt, ".vellumcraft", ""},
      {{}, std::vector<std::string>{"b.md"}, std::nullopt, ".vellumcraft", "b.md"},
      {{{"  ", "x"}}, std::nullopt, std::nullopt, ".vellumcraft", "One or more files had an empty path"},
      {{{" docs/a.md", "x"}, {"docs/a.md", "y"}}, std::nullopt, std::nullopt, ".vellumcraft",
       "Duplicate file path in sync payload: docs/a.md"},
      {{{"docs/a.md", "x"}}, std::nullopt, std::nullopt, ".vellumcraft", "Sync payload missing root metadata files"},
      {meta("ws/one"), std::nullopt, std::nullopt, ".vellumcraft", "Sync payload missing root metadata files"},
      {meta("ws/one"), std::nullopt, std::nullopt, "ws/one", ""},
      {plus(meta("r"), {"c.md", "x"}), std::vector<std::string>{"b.md", " a.md", "b.md", "c.md"}, std::nullopt, "r",
       "a.md,b.md"},
      // Paths that would leave the folder they name are refused unsent.
      {plus(meta("r"), {"../x.md", "x"}), std::nullopt, std::nullopt, "r",
       "Invalid file path `../x.md`: use a path inside the repository, without empty, `.` or `..` segments, a "
       "leading `/` or backslashes"},
      {plus(meta("r"), {" /abs.md", "x"}), std::nullopt, std::nullopt, "r", "Invalid file path `/abs.md`: "},
      {plus(meta("r"), {"a//b.md", "x"}), std::nullopt, std::nullopt, "r", "Invalid file path `a//b.md`: "},
      {plus(meta("r"), {"a\\b.md", "x"}), std::nullopt, std::nullopt, "r", "Invalid file path `a\\b.md`: "},
      {plus(meta("r"), {"a/./b.md", "x"}), std::nullopt, std::nullopt, "r", "Invalid file path `a/./b.md`: "},
      {meta("r"), std::vector<std::string>{"ok.md", "docs/../../etc"}, std::nullopt, "r",
       "Invalid delete path `docs/../../etc`: "},
  };
  for (const Case &c : cases) {
    SyncApplyRequest r = payload_request(c.files);
    r.delete_paths = c.deletes;
    r.issue_ops = c.ops;
    // check_paths keeps its default of true, which the path cases at the end of the table depend
    // on.
    const auto out = validate_sync_payload(r, c.root);
    std::string got;
    if (out.ok()) {
      for (const auto &d : *out) got += (got.empty() ? "" : ",") + d;
    } else {
      got = out.error();
    }
    // An expected text ending in ": " is only the start of the message; the full advice on valid
    // paths is compared once, in the "../x.md" case.
    if (c.expected.ends_with(": ")) {
      EXPECT_THAT(got, StartsWith(c.expected));
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(SyncApplyPayload, ExpectedHead) {
  EXPECT_TRUE(check_expected_head("abc123", std::nullopt).ok());
  EXPECT_TRUE(check_expected_head("abc123", std::string(" abc123 \n")).ok());
  // An empty expected head is still a given one, so it is compared and refused.
  EXPECT_EQ(check_expected_head("abc123", std::string("")).error(),
            "STALE_HEAD: Remote HEAD (abc123) does not match expected ()");
  // Trimming applies to the comparison only: the message shows the expected head with its blanks,
  // as it was given.
  EXPECT_EQ(check_expected_head("abc123", std::string(" old ")).error(),
            "STALE_HEAD: Remote HEAD (abc123) does not match expected ( old )");
}

}  // namespace
}  // namespace vc::sync
