#include "sync/gitlab/repo_reads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base64.h"
#include "testing/fake_gitlab.h"

namespace vc::sync::gitlab {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using vc::testing::FakeFault;
using vc::testing::FakeGitlab;

constexpr const char *kReadsPat = "glpat-readstoken000000000000";

struct GitlabReads : ::testing::Test {
  FakeGitlab fake;
  GitlabSettings settings = gitlab_settings_for(fake.web_base());
  HttpClient client = gitlab_client(std::chrono::milliseconds(3000)).value();
  const GitlabToken token{GitlabToken::Kind::Pat, kReadsPat};
  std::string head;
  void SetUp() override {
    fake.add_user("jdoe", "Jane Doe", kReadsPat);
    fake.add_group("group", "Group", "jdoe");
    fake.add_group("group/sub", "Sub", "jdoe");
    fake.add_project("group/sub", "site", "PRIVATE");
    head = fake.commit("group/sub/site", "main", {{"docs/a b.md", "héllo"}, {"empty.txt", ""}});
    fake.commit("group/sub/site", "feat/x", {{"docs/a b.md", "on feat"}});
  }
  void fault(const std::string &path, int status, std::string body) {
    FakeFault f;
    f.status = status;
    f.body = std::move(body);
    f.times = 1;
    fake.inject("GET", path, f);
  }
  std::string file(const std::string &path, const std::string &ref) {
    auto r = gitlab_read_file(client, settings, token, "group/sub/site", path, ref);
    if (!r.ok()) return "error: " + r.error();
    return r->value_or("<none>");
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto &r : fake.requests()) out.push_back(r.path + (r.query.empty() ? "" : "?" + r.query));
    return out;
  }
};

TEST_F(GitlabReads, ProjectInfoReadsTheBranchInUse) {
  auto info = gitlab_project_info(client, settings, token, "group/sub/site", std::string(" feat/x "));
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->default_branch, "main");
  EXPECT_EQ(info->branch, "feat/x");
  EXPECT_EQ(info->head_sha, *fake.branch_head("group/sub/site", "feat/x"));
  EXPECT_TRUE(info->is_private);  // "PRIVATE" in capitals
  EXPECT_THAT(paths(), ElementsAre("/api/v4/projects/group%2Fsub%2Fsite",
                                   "/api/v4/projects/group%2Fsub%2Fsite/repository/branches/feat%2Fx"));
  for (const std::optional<std::string> &blank : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    auto d = gitlab_project_info(client, settings, token, "group/sub/site", blank);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->branch, "main");
    EXPECT_EQ(d->head_sha, head);
  }
}

TEST_F(GitlabReads, ProjectAndBranchFailures) {
  fake.add_project("jdoe", "internal", "internal");
  fake.commit("jdoe/internal", "main", {{"a", "b"}});
  EXPECT_FALSE(gitlab_project_info(client, settings, token, "jdoe/internal", std::nullopt)->is_private);

  const auto info_error = [&](const std::string &project, const std::optional<std::string> &branch) {
    auto r = gitlab_project_info(client, settings, token, project, branch);
    return r.ok() ? std::string("ok") : r.error();
  };
  EXPECT_EQ(info_error("group/sub/site", std::string("nope")), "Branch `nope` does not exist on GitLab");
  EXPECT_EQ(info_error("group/missing", std::nullopt),
            R"(GitLab API request failed (404): {"message":"404 Project Not Found"})");
  // A project without commits has no branch to read.
  fake.add_project("jdoe", "fresh");
  EXPECT_EQ(info_error("jdoe/fresh", std::nullopt), "Branch `main` does not exist on GitLab");
  for (const char *record : {R"({"default_branch":null})", R"({"default_branch":"  "})", R"({})"}) {
    fault("/api/v4/projects/group%2Fsub%2Fsite", 200, record);
    EXPECT_EQ(info_error("group/sub/site", std::nullopt), "GitLab did not return default branch") << record;
  }

  const auto head_error = [&](const std::string &answer_path, int status, const std::string &body) {
    fault(answer_path, status, body);
    auto r = gitlab_branch_head(client, settings, token, "group/sub/site", "main");
    return r.ok() ? *r : r.error();
  };
  const std::string main_path = "/api/v4/projects/group%2Fsub%2Fsite/repository/branches/main";
  EXPECT_EQ(head_error(main_path, 500, ""), "Failed to resolve branch `main` (500): empty response");
  EXPECT_EQ(head_error(main_path, 200, R"({"name":"main","commit":{"id":" "}})"),
            R"(Failed to resolve GitLab branch head SHA for `{"name":"main","commit":{"id":" "}}`)");
  EXPECT_EQ(head_error(main_path, 200, R"({"name":"main"})"),
            R"(Failed to resolve GitLab branch head SHA for `{"name":"main"}`)");
  EXPECT_THAT(head_error(main_path, 200, "{"), StartsWith("Failed to parse GitLab branch JSON response: "));
  EXPECT_EQ(head_error(main_path, 200, R"({"commit":{"id":" abc "}})"), " abc ");
  // "." and ".." would be folded away by the client: refused before sending.
  EXPECT_EQ(gitlab_branch_head(client, settings, token, "group/sub/site", "..").error(),
            "Invalid branch `..`: empty, `.` and `..` are not allowed");
}

TEST_F(GitlabReads, FileTexts) {
  EXPECT_EQ(file("docs/a b.md", "main"), "héllo");
  EXPECT_EQ(paths().back(), "/api/v4/projects/group%2Fsub%2Fsite/repository/files/docs%2Fa%20b.md?ref=main");
  EXPECT_EQ(file("docs/a b.md", "feat/x"), "on feat");
  EXPECT_EQ(paths().back(), "/api/v4/projects/group%2Fsub%2Fsite/repository/files/docs%2Fa%20b.md?ref=feat%2Fx");
  EXPECT_EQ(file("missing.md", "main"), "<none>");
  EXPECT_EQ(file("empty.txt", "main"), "<none>");

  const std::string path = "/api/v4/projects/group%2Fsub%2Fsite/repository/files/f.md";
  const auto answered = [&](int status, const std::string &body) {
    fault(path, status, body);
    return file("f.md", "main");
  };
  const std::string encoded = base64_encode("line one\nline two, long enough to wrap");
  EXPECT_EQ(answered(200, R"({"content":")" + encoded.substr(0, 20) + "\\n" + encoded.substr(20) + R"("})"),
            "line one\nline two, long enough to wrap");
  EXPECT_THAT(answered(200, R"({"content":")" + encoded.substr(0, 20) + "\\r\\n" + encoded.substr(20) + R"("})"),
              StartsWith("error: Failed to decode GitLab file base64 content: "));
  EXPECT_THAT(answered(200, R"({"content":")" + base64_encode("\x89PNG\xff") + R"("})"),
              StartsWith("error: GitLab file content is not valid UTF-8: "));
  EXPECT_EQ(answered(200, R"({"content":7})"), "<none>");
  EXPECT_EQ(answered(200, R"({"content":"\n\n"})"), "<none>");
  EXPECT_THAT(answered(200, "nope"), StartsWith("error: Failed to parse GitLab file response JSON: "));
  EXPECT_EQ(answered(403, R"({"message":"403 Forbidden"})"),
            R"(error: Failed to read `f.md` from GitLab (403): {"message":"403 Forbidden"})");
}

}  // namespace
}  // namespace vc::sync::gitlab
