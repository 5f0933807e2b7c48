// GitHub Discussions over the GraphQL API, as the sync carries documents and
// comments in discussions mode: the repository node and the category new
// discussions go into, the listing of all discussions, reading, creating and
// updating one, and reading a discussion's comments and replies into an
// index keyed by their hidden marker and by their database ids. Also the
// documents of the three comment mutations the sync sends.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/github/client.h"

namespace vc::sync::github {

// The largest GraphQL Int; larger discussion numbers are refused unsent.
inline constexpr std::uint64_t kGraphqlIntMax = 2147483647;

extern const std::string_view kDiscussionCategoryQuery;
extern const std::string_view kListDiscussionsQuery;
extern const std::string_view kGetDiscussionQuery;
extern const std::string_view kCreateDiscussionMutation;
extern const std::string_view kUpdateDiscussionMutation;
extern const std::string_view kDiscussionCommentsQuery;
extern const std::string_view kAddDiscussionCommentMutation;
extern const std::string_view kUpdateDiscussionCommentMutation;
extern const std::string_view kDeleteDiscussionCommentMutation;

struct RemoteDiscussion {
  std::string node_id;
  std::uint64_t number = 0;
  std::string title;
  std::string body;
  bool is_closed = false;
};

struct DiscussionComment {
  std::optional<std::uint64_t> database_id;
  std::string node_id;
  std::optional<std::string> comment_id;  // the body's marker
};

struct DiscussionCommentIndex {
  std::map<std::string, DiscussionComment> by_comment_id;
  std::map<std::uint64_t, DiscussionComment> by_database_id;
};

// The repository's node id and the chosen category's node id.
struct DiscussionTarget {
  std::string repository_id;
  std::string category_id;
};

Result<DiscussionTarget> github_discussion_category(const HttpClient &client, const GithubSettings &settings,
                                                    std::string_view token, std::string_view owner,
                                                    std::string_view repo);
// Most recently updated first.
Result<std::vector<RemoteDiscussion>> github_list_discussions(const HttpClient &client, const GithubSettings &settings,
                                                              std::string_view token, std::string_view owner,
                                                              std::string_view repo);
Result<std::optional<RemoteDiscussion>> github_get_discussion(const HttpClient &client,
                                                              const GithubSettings &settings, std::string_view token,
                                                              std::string_view owner, std::string_view repo,
                                                              std::uint64_t number);
Result<RemoteDiscussion> github_create_discussion(const HttpClient &client, const GithubSettings &settings,
                                                  std::string_view token, std::string_view repository_id,
                                                  std::string_view category_id, std::string_view title,
                                                  std::string_view body);
Result<RemoteDiscussion> github_update_discussion(const HttpClient &client, const GithubSettings &settings,
                                                  std::string_view token, std::string_view discussion_id,
                                                  std::string_view title, std::string_view body);
Result<DiscussionCommentIndex> github_discussion_comments(const HttpClient &client, const GithubSettings &settings,
                                                          std::string_view token, std::string_view owner,
                                                          std::string_view repo, std::uint64_t number,
                                                          std::map<std::string, std::string> &node_id_by_comment_id);

std::optional<DiscussionComment> parse_discussion_comment(const OrderedJson &node);
void index_discussion_comment(DiscussionCommentIndex &index, std::map<std::string, std::string> &node_id_by_comment_id,
                              DiscussionComment comment);

// How each answer's `data` is read (no request).
Result<DiscussionTarget> discussion_category_answer(const OrderedJson &data);
struct DiscussionsPage {
  std::vector<RemoteDiscussion> discussions;
  std::optional<std::string> next_cursor;
};
Result<DiscussionsPage> discussions_page_answer(const OrderedJson &data);
std::optional<RemoteDiscussion> discussion_answer(const OrderedJson &data, std::uint64_t requested);
// `mutation` is "createDiscussion" or "updateDiscussion".
Result<RemoteDiscussion> discussion_mutation_answer(const OrderedJson &data, std::string_view mutation);
// Indexes one page; gives the next page's cursor, if any.
Result<std::optional<std::string>> discussion_comments_page_answer(
    const OrderedJson &data, DiscussionCommentIndex &index, std::map<std::string, std::string> &node_id_by_comment_id);

}  // namespace vc::sync::github
