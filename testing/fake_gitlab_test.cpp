#include "testing/fake_gitlab.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/http_client.h"

namespace vc::testing {
namespace {

using ::testing::ElementsAre;

HttpResponse get(const std::string &url, const std::string &pat) {
  HttpClientOptions options;
  options.timeout = std::chrono::milliseconds(5000);
  auto client = HttpClient::build(options).value();
  HttpRequest request;
  request.url = url;
  request.headers.push_back({"PRIVATE-TOKEN", pat});
  auto response = client.fetch(request);
  EXPECT_TRUE(response.ok()) << response.error();
  return response.ok() ? *response : HttpResponse{};
}

std::string header(const HttpResponse &r, const char *name) {
  const std::string *value = r.header(name);
  return value == nullptr ? "<none>" : *value;
}

// Listings page as GitLab's do: page and per_page, and the headers that
// describe the pages.
TEST(FakeGitlab, PagesListingsWithGitlabHeaders) {
  FakeGitlab fake;
  fake.add_user("jdoe", std::nullopt, "pat");
  fake.add_project("jdoe", "p");
  for (int i = 0; i < 5; ++i) fake.commit("jdoe/p", "b" + std::to_string(i), {{"f", "x"}});
  const std::string url = fake.api_base() + "/projects/jdoe%2Fp/repository/branches";
  const HttpResponse middle = get(url + "?per_page=2&page=2", "pat");
  EXPECT_EQ(middle.status, 200);
  EXPECT_EQ(OrderedJson::parse(middle.body).size(), 2u);
  EXPECT_EQ(header(middle, "x-total"), "5");
  EXPECT_EQ(header(middle, "x-total-pages"), "3");
  EXPECT_EQ(header(middle, "x-next-page"), "3");
  EXPECT_EQ(header(middle, "x-prev-page"), "1");
  EXPECT_EQ(header(middle, "link"),
            "<" + fake.web_base() + "/api/v4/projects/jdoe%2Fp/repository/branches?page=1&per_page=2>; rel=\"prev\", <" +
                fake.web_base() + "/api/v4/projects/jdoe%2Fp/repository/branches?page=3&per_page=2>; rel=\"next\", <" +
                fake.web_base() + "/api/v4/projects/jdoe%2Fp/repository/branches?page=1&per_page=2>; rel=\"first\", <" +
                fake.web_base() + "/api/v4/projects/jdoe%2Fp/repository/branches?page=3&per_page=2>; rel=\"last\"");
  const HttpResponse last = get(url + "?per_page=2&page=3", "pat");
  EXPECT_EQ(OrderedJson::parse(last.body).size(), 1u);
  EXPECT_EQ(header(last, "x-next-page"), "");
  // Twenty per page unless asked, a hundred at most.
  EXPECT_EQ(header(get(url, "pat"), "x-per-page"), "20");
  EXPECT_EQ(header(get(url + "?per_page=500", "pat"), "x-per-page"), "100");
  EXPECT_EQ(get(url, "wrong").status, 401);
}

TEST(FakeGitlab, RepositoryTree) {
  FakeGitlab fake;
  fake.add_user("jdoe", std::nullopt, "pat");
  fake.add_project("jdoe", "p");
  fake.commit("jdoe/p", "main", {{"a/b/c.md", "1"}, {"a/d.md", "2"}, {"top.md", "3"}});
  const auto paths = [&](const std::string &query) {
    std::vector<std::string> out;
    for (const auto &e : OrderedJson::parse(get(fake.api_base() + "/projects/jdoe%2Fp/repository/tree" + query, "pat").body)) {
      out.push_back(e["type"].get<std::string>() + " " + e["path"].get<std::string>());
    }
    return out;
  };
  EXPECT_THAT(paths(""), ElementsAre("tree a", "blob top.md"));
  EXPECT_THAT(paths("?path=a&recursive=true"), ElementsAre("tree a/b", "blob a/b/c.md", "blob a/d.md"));
  EXPECT_EQ(get(fake.api_base() + "/projects/jdoe%2Fp/repository/tree?ref=nope", "pat").status, 404);
}

}  // namespace
}  // namespace vc::testing
