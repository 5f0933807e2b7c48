#include "sync/github/discussions.h"

#include "base/text.h"
#include "sync/text_rules.h"

namespace vc::sync::github {

// GitHub's Discussion type names its closed flag `closed`; the documents read
// it under the alias `isClosed`.
const std::string_view kDiscussionCategoryQuery = R"(query($owner: String!, $repo: String!) {
  repository(owner: $owner, name: $repo) {
    id
    discussionCategories(first: 20) { nodes { id name } }
  }
})";

const std::string_view kListDiscussionsQuery = R"(query($owner: String!, $repo: String!, $cursor: String) {
  repository(owner: $owner, name: $repo) {
    discussions(first: 100, after: $cursor, orderBy: { field: UPDATED_AT, direction: DESC }) {
      nodes { id number title body isClosed: closed }
      pageInfo { hasNextPage endCursor }
    }
  }
})";

const std::string_view kGetDiscussionQuery = R"(query($owner: String!, $repo: String!, $number: Int!) {
  repository(owner: $owner, name: $repo) {
    discussion(number: $number) { id number title body isClosed: closed }
  }
})";

const std::string_view kCreateDiscussionMutation =
    R"(mutation($repositoryId: ID!, $categoryId: ID!, $title: String!, $body: String!) {
  createDiscussion(input: { repositoryId: $repositoryId, categoryId: $categoryId, title: $title, body: $body }) {
    discussion { id number title body isClosed: closed }
  }
})";

const std::string_view kUpdateDiscussionMutation = R"(mutation($discussionId: ID!, $title: String!, $body: String!) {
  updateDiscussion(input: { discussionId: $discussionId, title: $title, body: $body }) {
    discussion { id number title body isClosed: closed }
  }
})";

const std::string_view kDiscussionCommentsQuery =
    R"(query($owner: String!, $repo: String!, $number: Int!, $cursor: String) {
  repository(owner: $owner, name: $repo) {
    discussion(number: $number) {
      comments(first: 100, after: $cursor) {
        nodes { id databaseId body replies(first: 100) { nodes { id databaseId body } } }
        pageInfo { hasNextPage endCursor }
      }
    }
  }
})";

const std::string_view kAddDiscussionCommentMutation = R"(mutation($discussionId: ID!, $body: String!, $replyToId: ID) {
  addDiscussionComment(input: { discussionId: $discussionId, body: $body, replyToId: $replyToId }) {
    comment { id databaseId }
  }
})";

const std::string_view kUpdateDiscussionCommentMutation = R"(mutation($commentId: ID!, $body: String!) {
  updateDiscussionComment(input: { commentId: $commentId, body: $body }) {
    comment { id databaseId }
  }
})";

const std::string_view kDeleteDiscussionCommentMutation = R"(mutation($id: ID!) {
  deleteDiscussionComment(input: { id: $id }) { clientMutationId }
})";

namespace {

const OrderedJson *member(const OrderedJson &object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

const OrderedJson *object_member(const OrderedJson &object, std::string_view name) {
  const OrderedJson *m = member(object, name);
  return m != nullptr && m->is_object() ? m : nullptr;
}

bool usable_id(const std::optional<std::string> &id) { return id && !trim_unicode(*id).empty(); }

RemoteDiscussion discussion_of(const OrderedJson &node, std::string node_id, std::uint64_t number) {
  RemoteDiscussion d;
  d.node_id = std::move(node_id);
  d.number = number;
  d.title = json_string_member(node, "title").value_or("");
  d.body = json_string_member(node, "body").value_or("");
  const OrderedJson *closed = member(node, "isClosed");
  d.is_closed = closed != nullptr && closed->is_boolean() && closed->get<bool>();
  return d;
}

// The next cursor of a connection: endCursor when hasNextPage is true.
std::optional<std::string> next_cursor(const OrderedJson &connection) {
  const OrderedJson *info = object_member(connection, "pageInfo");
  if (info == nullptr) return std::nullopt;
  const OrderedJson *more = member(*info, "hasNextPage");
  if (more == nullptr || !more->is_boolean() || !more->get<bool>()) return std::nullopt;
  return json_string_member(*info, "endCursor");
}

// The nodes of the connection at `path` below a listing's data, or an empty
// array: what the page guard checks for elements it has seen.
const OrderedJson &connection_nodes(const OrderedJson &data, std::initializer_list<std::string_view> path) {
  static const OrderedJson kNone = OrderedJson::array();
  const OrderedJson *at = &data;
  for (const std::string_view name : path) {
    at = object_member(*at, name);
    if (at == nullptr) return kNone;
  }
  const OrderedJson *nodes = member(*at, "nodes");
  return nodes != nullptr && nodes->is_array() ? *nodes : kNone;
}

Error number_out_of_range(std::uint64_t number) {
  return Error::invalid_argument("Discussion number out of range for GraphQL Int: " + std::to_string(number));
}

Json cursor_json(const std::optional<std::string> &cursor) { return cursor ? Json(*cursor) : Json(nullptr); }

}  // namespace

Result<DiscussionTarget> discussion_category_answer(const OrderedJson &data) {
  const OrderedJson *repository = member(data, "repository");
  if (repository == nullptr) return Error::unavailable("GitHub GraphQL response missing repository");
  const auto repository_id = json_string_member(*repository, "id");
  if (!repository->is_object() || !repository_id || repository_id->empty()) {
    return Error::unavailable("GitHub GraphQL response missing repository id");
  }
  const OrderedJson *categories = object_member(*repository, "discussionCategories");
  const OrderedJson *nodes = categories != nullptr ? member(*categories, "nodes") : nullptr;
  if (nodes == nullptr || !nodes->is_array()) {
    return Error::failed_precondition("Repository has no discussion categories available");
  }
  for (const OrderedJson &node : *nodes) {
    const std::string name = json_string_member(node, "name").value_or("");
    const auto id = json_string_member(node, "id");
    if (ascii_lower(trim_unicode(name)) == "general" && usable_id(id)) return DiscussionTarget{*repository_id, *id};
  }
  for (const OrderedJson &node : *nodes) {
    const auto id = json_string_member(node, "id");
    if (usable_id(id)) return DiscussionTarget{*repository_id, *id};
  }
  return Error::failed_precondition("Could not resolve a discussion category in the repository");
}

Result<DiscussionTarget> github_discussion_category(const HttpClient &client, const GithubSettings &settings,
                                                    std::string_view token, std::string_view owner,
                                                    std::string_view repo) {
  const Json variables = {{"owner", std::string(owner)}, {"repo", std::string(repo)}};
  VC_TRY(const OrderedJson data, github_graphql(client, settings.api_base, token, kDiscussionCategoryQuery, variables));
  return discussion_category_answer(data);
}

Result<DiscussionsPage> discussions_page_answer(const OrderedJson &data) {
  const OrderedJson *repository = object_member(data, "repository");
  const OrderedJson *discussions = repository != nullptr ? member(*repository, "discussions") : nullptr;
  if (discussions == nullptr) return Error::unavailable("GitHub GraphQL response missing discussions");
  DiscussionsPage page;
  if (!discussions->is_object()) return page;
  if (const OrderedJson *nodes = member(*discussions, "nodes"); nodes != nullptr && nodes->is_array()) {
    for (const OrderedJson &node : *nodes) {
      const std::uint64_t number = json_u64_member(node, "number").value_or(0);
      std::string id = json_string_member(node, "id").value_or("");
      if (number == 0 || id.empty()) continue;
      page.discussions.push_back(discussion_of(node, std::move(id), number));
    }
  }
  page.next_cursor = next_cursor(*discussions);
  return page;
}

Result<std::vector<RemoteDiscussion>> github_list_discussions(const HttpClient &client, const GithubSettings &settings,
                                                              std::string_view token, std::string_view owner,
                                                              std::string_view repo) {
  std::vector<RemoteDiscussion> out;
  std::optional<std::string> cursor;
  PageGuard guard("GitHub discussion listing");
  while (true) {
    VC_TRY_STATUS(guard.next(cursor.value_or("")));
    const Json variables = {{"owner", std::string(owner)}, {"repo", std::string(repo)}, {"cursor", cursor_json(cursor)}};
    VC_TRY(const OrderedJson data, github_graphql(client, settings.api_base, token, kListDiscussionsQuery, variables));
    VC_TRY(DiscussionsPage page, discussions_page_answer(data));
    VC_TRY_STATUS(guard.fresh(connection_nodes(data, {"repository", "discussions"})));
    for (RemoteDiscussion &d : page.discussions) out.push_back(std::move(d));
    if (!page.next_cursor) return out;
    cursor = std::move(page.next_cursor);
  }
}

std::optional<RemoteDiscussion> discussion_answer(const OrderedJson &data, std::uint64_t requested) {
  const OrderedJson *repository = object_member(data, "repository");
  const OrderedJson *discussion = repository != nullptr ? object_member(*repository, "discussion") : nullptr;
  if (discussion == nullptr) return std::nullopt;
  std::string id = json_string_member(*discussion, "id").value_or("");
  if (id.empty()) return std::nullopt;
  return discussion_of(*discussion, std::move(id), json_u64_member(*discussion, "number").value_or(requested));
}

Result<std::optional<RemoteDiscussion>> github_get_discussion(const HttpClient &client,
                                                              const GithubSettings &settings, std::string_view token,
                                                              std::string_view owner, std::string_view repo,
                                                              std::uint64_t number) {
  if (number > kGraphqlIntMax) return number_out_of_range(number);
  const Json variables = {{"owner", std::string(owner)}, {"repo", std::string(repo)}, {"number", number}};
  VC_TRY(const OrderedJson data, github_graphql(client, settings.api_base, token, kGetDiscussionQuery, variables));
  return discussion_answer(data, number);
}

Result<RemoteDiscussion> discussion_mutation_answer(const OrderedJson &data, std::string_view mutation) {
  const std::string name(mutation);
  const OrderedJson *payload = object_member(data, name);
  const OrderedJson *discussion = payload != nullptr ? member(*payload, "discussion") : nullptr;
  if (discussion == nullptr) return Error::unavailable("GitHub GraphQL " + name + " did not return discussion");
  const auto number = json_u64_member(*discussion, "number");
  if (!discussion->is_object() || !number) {
    return Error::unavailable("GitHub GraphQL " + name + " missing discussion number");
  }
  std::string id = json_string_member(*discussion, "id").value_or("");
  if (id.empty()) return Error::unavailable("GitHub GraphQL " + name + " missing discussion id");
  return discussion_of(*discussion, std::move(id), *number);
}

Result<RemoteDiscussion> github_create_discussion(const HttpClient &client, const GithubSettings &settings,
                                                  std::string_view token, std::string_view repository_id,
                                                  std::string_view category_id, std::string_view title,
                                                  std::string_view body) {
  const Json variables = {{"repositoryId", std::string(repository_id)},
                          {"categoryId", std::string(category_id)},
                          {"title", clamp_github_title(title)},
                          {"body", clamp_github_body(body)}};
  VC_TRY(const OrderedJson data,
         github_graphql(client, settings.api_base, token, kCreateDiscussionMutation, variables));
  return discussion_mutation_answer(data, "createDiscussion");
}

Result<RemoteDiscussion> github_update_discussion(const HttpClient &client, const GithubSettings &settings,
                                                  std::string_view token, std::string_view discussion_id,
                                                  std::string_view title, std::string_view body) {
  const Json variables = {{"discussionId", std::string(discussion_id)},
                          {"title", clamp_github_title(title)},
                          {"body", clamp_github_body(body)}};
  VC_TRY(const OrderedJson data,
         github_graphql(client, settings.api_base, token, kUpdateDiscussionMutation, variables));
  return discussion_mutation_answer(data, "updateDiscussion");
}

std::optional<DiscussionComment> parse_discussion_comment(const OrderedJson &node) {
  std::string id = json_string_member(node, "id").value_or("");
  if (id.empty()) return std::nullopt;
  DiscussionComment comment;
  comment.database_id = json_u64_member(node, "databaseId");
  comment.node_id = std::move(id);
  comment.comment_id = marker_attribute(json_string_member(node, "body").value_or(""), "commentId");
  return comment;
}

void index_discussion_comment(DiscussionCommentIndex &index, std::map<std::string, std::string> &node_id_by_comment_id,
                              DiscussionComment comment) {
  if (comment.comment_id) {
    node_id_by_comment_id[*comment.comment_id] = comment.node_id;
    index.by_comment_id[*comment.comment_id] = comment;
  }
  if (comment.database_id) index.by_database_id[*comment.database_id] = std::move(comment);
}

Result<std::optional<std::string>> discussion_comments_page_answer(
    const OrderedJson &data, DiscussionCommentIndex &index, std::map<std::string, std::string> &node_id_by_comment_id) {
  const OrderedJson *repository = object_member(data, "repository");
  const OrderedJson *discussion = repository != nullptr ? object_member(*repository, "discussion") : nullptr;
  const OrderedJson *comments = discussion != nullptr ? member(*discussion, "comments") : nullptr;
  if (comments == nullptr) return Error::unavailable("GitHub GraphQL response missing discussion comments");
  if (!comments->is_object()) return std::optional<std::string>();
  const auto take = [&](const OrderedJson &node) {
    if (auto comment = parse_discussion_comment(node)) {
      index_discussion_comment(index, node_id_by_comment_id, std::move(*comment));
    }
  };
  if (const OrderedJson *nodes = member(*comments, "nodes"); nodes != nullptr && nodes->is_array()) {
    for (const OrderedJson &node : *nodes) {
      take(node);
      const OrderedJson *replies = object_member(node, "replies");
      const OrderedJson *reply_nodes = replies != nullptr ? member(*replies, "nodes") : nullptr;
      if (reply_nodes == nullptr || !reply_nodes->is_array()) continue;
      for (const OrderedJson &reply : *reply_nodes) take(reply);
    }
  }
  return next_cursor(*comments);
}

Result<DiscussionCommentIndex> github_discussion_comments(const HttpClient &client, const GithubSettings &settings,
                                                          std::string_view token, std::string_view owner,
                                                          std::string_view repo, std::uint64_t number,
                                                          std::map<std::string, std::string> &node_id_by_comment_id) {
  if (number > kGraphqlIntMax) return number_out_of_range(number);
  DiscussionCommentIndex index;
  std::optional<std::string> cursor;
  PageGuard guard("GitHub discussion comment listing");
  while (true) {
    VC_TRY_STATUS(guard.next(cursor.value_or("")));
    const Json variables = {
        {"owner", std::string(owner)}, {"repo", std::string(repo)}, {"number", number}, {"cursor", cursor_json(cursor)}};
    VC_TRY(const OrderedJson data,
           github_graphql(client, settings.api_base, token, kDiscussionCommentsQuery, variables));
    VC_TRY_STATUS(guard.fresh(connection_nodes(data, {"repository", "discussion", "comments"})));
    VC_TRY(cursor, discussion_comments_page_answer(data, index, node_id_by_comment_id));
    if (!cursor) return index;
  }
}

}  // namespace vc::sync::github
