#include "sync/github/issue_ops.h"

#include <map>

#include "base/text.h"
#include "sync/github/discussions.h"
#include "sync/github/preview.h"
#include "sync/text_rules.h"

namespace vc::sync::github {
namespace {

constexpr ListingMessages kIssueCommentListing{"GitHub issue comment listing", "Failed to list issue comments",
                                               "Failed to parse GitHub issue comments JSON response: ",
                                               "GitHub issue comments response was not an array"};

template <class Map, class Key>
auto lookup(const Map &map, const Key &key) -> std::optional<typename Map::mapped_type> {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

Json labels_json(const std::optional<std::vector<std::string>> &labels) {
  Json out = Json::array();
  if (labels) {
    for (std::string &label : normalize_labels(*labels)) out.push_back(std::move(label));
  }
  return out;
}

Result<std::uint64_t> u64_answer(const OrderedJson &answer, std::string_view member, std::string_view missing) {
  if (auto value = json_u64_member(answer, member)) return *value;
  return Error::unavailable(std::string(missing));
}

// The issues-mode phase. Besides the listed issues' markers it keeps, per
// issue, the comments' markers, read the first time a comment without a
// known id is written to that issue: a comment written by an earlier try
// whose answer was lost is then updated instead of posted twice.
class IssuesPhase {
 public:
  IssuesPhase(const HttpClient &client, const GithubSettings &settings, std::string_view token, std::string repo_part,
              IssueMappings &mappings)
      : client_(client), settings_(settings), token_(token), repo_part_(std::move(repo_part)), mappings_(mappings) {}

  Status list(std::string_view owner, std::string_view repo) {
    VC_TRY(const std::vector<RemoteIssue> issues, github_list_issues(client_, settings_, token_, owner, repo));
    for (const RemoteIssue &issue : issues) {
      if (auto document_id = marker_attribute(issue.body, "documentId")) {
        document_numbers_.emplace(std::move(*document_id), issue.number);
      }
    }
    return {};
  }

  Status run(const SyncIssueOperationInput &operation) {
    return std::visit([this](const auto &op) { return apply(op); }, operation);
  }

 private:
  std::string url(const std::string &tail) const { return settings_.api_base + repo_part_ + tail; }

  std::optional<std::uint64_t> issue_of(const std::optional<std::uint64_t> &given, const std::string &document_id) const {
    if (given) return given;
    return lookup(document_numbers_, document_id);
  }

  Status apply(const UpsertIssue &op) {
    const std::optional<std::uint64_t> number = issue_of(op.issue_number, op.document_id);
    Json body = Json::object();
    body["body"] = clamp_github_body(op.body);
    body["labels"] = labels_json(op.labels);
    body["title"] = clamp_github_title(op.title);
    std::uint64_t written = 0;
    if (number) {
      body["state"] = "open";
      VC_TRY(const OrderedJson answer,
             github_request_json(client_, token_, "PATCH", url("/issues/" + std::to_string(*number)), body));
      VC_TRY(written, u64_answer(answer, "number", "GitHub did not return updated issue number"));
    } else {
      VC_TRY(const OrderedJson answer, github_request_json(client_, token_, "POST", url("/issues"), body));
      VC_TRY(written, u64_answer(answer, "number", "GitHub did not return issue number"));
      // A new issue has no comments to look through.
      comment_markers_.emplace(written, std::map<std::string, std::uint64_t>());
    }
    document_numbers_[op.document_id] = written;
    mappings_.documents.push_back({op.document_id, written, std::nullopt});
    return {};
  }

  Status apply(const TombstoneIssue &op) {
    const std::optional<std::uint64_t> number = issue_of(op.issue_number, op.document_id);
    if (!number) return {};
    Json body = Json::object();
    body["body"] = clamp_github_body(op.body);
    body["state"] = "closed";
    VC_TRY(const OrderedJson answer,
           github_request_json(client_, token_, "PATCH", url("/issues/" + std::to_string(*number)), body));
    VC_TRY(const std::uint64_t written, u64_answer(answer, "number", "GitHub did not return closed issue number"));
    document_numbers_[op.document_id] = written;
    mappings_.documents.push_back({op.document_id, written, std::nullopt});
    return {};
  }

  // The id of the issue's comment whose marker names the comment, if any.
  Result<std::optional<std::uint64_t>> comment_by_marker(std::uint64_t issue, const std::string &comment_id) {
    auto known = comment_markers_.find(issue);
    if (known == comment_markers_.end()) {
      std::map<std::string, std::uint64_t> markers;
      const std::string base = url("/issues/" + std::to_string(issue) + "/comments?per_page=100&page=");
      VC_TRY_STATUS(walk_rest_listing(
          client_, token_, kIssueCommentListing, [&](std::size_t page) { return base + std::to_string(page); },
          [&](const OrderedJson &items) {
            for (const OrderedJson &item : items) {
              const auto id = json_u64_member(item, "id");
              auto marker = comment_marker(json_string_member(item, "body").value_or(""));
              if (id && marker) markers.emplace(std::move(*marker), *id);
            }
          }));
      known = comment_markers_.emplace(issue, std::move(markers)).first;
    }
    return lookup(known->second, comment_id);
  }

  Status apply(const UpsertComment &op) {
    const std::optional<std::uint64_t> issue = issue_of(op.issue_number, op.document_id);
    if (!issue) return {};
    std::optional<std::uint64_t> target = op.remote_comment_id;
    if (!target) {
      VC_TRY(target, comment_by_marker(*issue, op.comment_id));
    }
    Json body = Json::object();
    body["body"] = clamp_github_body(op.body);
    std::uint64_t written = 0;
    if (target) {
      VC_TRY(const OrderedJson answer,
             github_request_json(client_, token_, "PATCH", url("/issues/comments/" + std::to_string(*target)), body));
      VC_TRY(written, u64_answer(answer, "id", "GitHub did not return updated issue-comment id"));
    } else {
      VC_TRY(const OrderedJson answer, github_request_json(client_, token_, "POST",
                                                           url("/issues/" + std::to_string(*issue) + "/comments"), body));
      VC_TRY(written, u64_answer(answer, "id", "GitHub did not return issue-comment id"));
    }
    if (auto markers = comment_markers_.find(*issue); markers != comment_markers_.end()) {
      markers->second[op.comment_id] = written;
    }
    mappings_.comments.push_back({op.comment_id, *issue, std::nullopt, written, std::nullopt});
    return {};
  }

  // A comment already gone (404, 410) counts as deleted; any other refusal
  // is a failure, so that a comment that stays is never reported removed.
  Status apply(const TombstoneComment &op) {
    if (!op.remote_comment_id) return {};
    const std::string target = url("/issues/comments/" + std::to_string(*op.remote_comment_id));
    VC_TRY(const Answer answer, exchange(client_, github_request("DELETE", target, token_),
                                         "GitHub API request failed: ", "Failed to read GitHub API response: "));
    if ((answer.status >= 200 && answer.status <= 299) || answer.status == 404 || answer.status == 410) return {};
    auto refused = rest_answer_json("DELETE", target, answer.status, answer.body);
    if (!refused.ok()) return std::move(refused).take_error();
    return {};
  }

  const HttpClient &client_;
  const GithubSettings &settings_;
  std::string_view token_;
  std::string repo_part_;
  IssueMappings &mappings_;
  std::map<std::string, std::uint64_t> document_numbers_;
  std::map<std::uint64_t, std::map<std::string, std::uint64_t>> comment_markers_;
};

class DiscussionsPhase {
 public:
  DiscussionsPhase(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                   std::string_view owner, std::string_view repo, IssueMappings &mappings)
      : client_(client), settings_(settings), token_(token), owner_(owner), repo_(repo), mappings_(mappings) {}

  Status list() {
    VC_TRY(const auto discussions, github_list_discussions(client_, settings_, token_, owner_, repo_));
    for (const RemoteDiscussion &d : discussions) {
      node_ids_[d.number] = d.node_id;
      if (auto document_id = marker_attribute(d.body, "documentId")) document_numbers_.emplace(std::move(*document_id), d.number);
    }
    return {};
  }

  Status run(const SyncIssueOperationInput &operation) {
    return std::visit([this](const auto &op) { return apply(op); }, operation);
  }

 private:
  static std::optional<std::uint64_t> number_rule(const std::optional<std::uint64_t> &discussion,
                                                  const std::optional<std::uint64_t> &issue) {
    return discussion ? discussion : issue;
  }

  // The discussion's node id: known, else looked up (and recorded).
  Result<std::optional<std::string>> node_id_of(std::uint64_t number) {
    if (auto known = lookup(node_ids_, number)) return known;
    VC_TRY(const auto found, github_get_discussion(client_, settings_, token_, owner_, repo_, number));
    if (!found) return std::optional<std::string>();
    node_ids_[found->number] = found->node_id;
    return std::optional<std::string>(found->node_id);
  }

  Result<DiscussionCommentIndex *> index_of(std::uint64_t number) {
    auto it = indexes_.find(number);
    if (it == indexes_.end()) {
      VC_TRY(DiscussionCommentIndex index,
             github_discussion_comments(client_, settings_, token_, owner_, repo_, number, node_id_by_comment_id_));
      it = indexes_.emplace(number, std::move(index)).first;
    }
    return &it->second;
  }

  std::optional<std::string> target_of(const DiscussionCommentIndex &index, const std::string &comment_id,
                                       const std::optional<std::uint64_t> &remote_id,
                                       const std::optional<std::string> &remote_node_id) const {
    if (remote_node_id && !trim_unicode(*remote_node_id).empty()) return remote_node_id;
    if (auto known = lookup(node_id_by_comment_id_, comment_id)) return known;
    if (const auto c = index.by_comment_id.find(comment_id); c != index.by_comment_id.end()) return c->second.node_id;
    if (remote_id) {
      if (const auto c = index.by_database_id.find(*remote_id); c != index.by_database_id.end()) return c->second.node_id;
    }
    return std::nullopt;
  }

  Status apply(const UpsertIssue &op) {
    std::optional<std::uint64_t> number = number_rule(op.discussion_number, op.issue_number);
    if (!number) number = lookup(document_numbers_, op.document_id);
    std::optional<std::string> node_id;
    if (number) {
      VC_TRY(node_id, node_id_of(*number));
    }
    RemoteDiscussion written;
    if (node_id) {
      VC_TRY(written, github_update_discussion(client_, settings_, token_, *node_id, op.title, op.body));
    } else {
      if (!category_) {
        VC_TRY(category_, github_discussion_category(client_, settings_, token_, owner_, repo_));
      }
      VC_TRY(written, github_create_discussion(client_, settings_, token_, category_->repository_id,
                                               category_->category_id, op.title, op.body));
    }
    document_numbers_[op.document_id] = written.number;
    node_ids_[written.number] = written.node_id;
    mappings_.documents.push_back({op.document_id, std::nullopt, written.number});
    return {};
  }

  Status apply(const TombstoneIssue &op) {
    const std::optional<std::uint64_t> number = number_rule(op.discussion_number, op.issue_number);
    if (!number) return {};
    VC_TRY(const auto found, github_get_discussion(client_, settings_, token_, owner_, repo_, *number));
    if (!found) return {};
    VC_TRY([[maybe_unused]] const RemoteDiscussion updated,
           github_update_discussion(client_, settings_, token_, found->node_id, found->title, op.body));
    return {};
  }

  Status apply(const UpsertComment &op) {
    std::optional<std::uint64_t> number = number_rule(op.discussion_number, op.issue_number);
    if (!number) number = lookup(document_numbers_, op.document_id);
    if (!number) return {};
    VC_TRY(const std::optional<std::string> discussion, node_id_of(*number));
    if (!discussion) return {};
    VC_TRY(DiscussionCommentIndex *const index, index_of(*number));
    const auto target = target_of(*index, op.comment_id, op.remote_comment_id, op.remote_comment_node_id);
    std::optional<std::string> parent;
    if (op.parent_id) {
      parent = lookup(node_id_by_comment_id_, *op.parent_id);
      if (!parent) {
        if (const auto c = index->by_comment_id.find(*op.parent_id); c != index->by_comment_id.end()) parent = c->second.node_id;
      }
    }
    const std::string body = clamp_github_body(op.body);
    WrittenComment written;
    if (target) {
      VC_TRY(const OrderedJson data, github_graphql(client_, settings_.api_base, token_, kUpdateDiscussionCommentMutation,
                                                    Json{{"body", body}, {"commentId", *target}}));
      VC_TRY(written, comment_mutation_answer(data, "updateDiscussionComment"));
    } else {
      VC_TRY(const OrderedJson data,
             github_graphql(client_, settings_.api_base, token_, kAddDiscussionCommentMutation,
                            Json{{"body", body}, {"discussionId", *discussion}, {"replyToId", parent ? Json(*parent) : Json(nullptr)}}));
      VC_TRY(written, comment_mutation_answer(data, "addDiscussionComment"));
    }
    index_discussion_comment(*index, node_id_by_comment_id_, DiscussionComment{written.database_id, written.node_id, op.comment_id});
    mappings_.comments.push_back({op.comment_id, std::nullopt, *number, written.database_id, written.node_id});
    return {};
  }

  Status apply(const TombstoneComment &op) {
    const std::optional<std::uint64_t> number = number_rule(op.discussion_number, op.issue_number);
    if (!number) return {};
    VC_TRY(DiscussionCommentIndex *const index, index_of(*number));
    const auto target = target_of(*index, op.comment_id, op.remote_comment_id, op.remote_comment_node_id);
    if (!target) return {};
    VC_TRY([[maybe_unused]] const OrderedJson data,
           github_graphql(client_, settings_.api_base, token_, kDeleteDiscussionCommentMutation, Json{{"id", *target}}));
    return {};
  }

  const HttpClient &client_;
  const GithubSettings &settings_;
  std::string_view token_;
  std::string_view owner_;
  std::string_view repo_;
  IssueMappings &mappings_;
  std::map<std::string, std::uint64_t> document_numbers_;
  std::map<std::uint64_t, std::string> node_ids_;
  std::map<std::uint64_t, DiscussionCommentIndex> indexes_;
  std::map<std::string, std::string> node_id_by_comment_id_;
  std::optional<DiscussionTarget> category_;
};

}  // namespace

std::optional<std::string> comment_marker(std::string_view body) { return marker_attribute(body, "commentId"); }

Result<WrittenComment> comment_mutation_answer(const OrderedJson &data, std::string_view mutation) {
  const std::string name(mutation);
  const OrderedJson *comment = nullptr;
  if (data.is_object()) {
    const auto m = data.find(name);
    if (m != data.end() && m->is_object()) {
      const auto c = m->find("comment");
      if (c != m->end()) comment = &*c;
    }
  }
  if (comment == nullptr) return Error::unavailable("GitHub GraphQL " + name + " did not return comment");
  auto id = json_string_member(*comment, "id");
  if (!id || id->empty()) return Error::unavailable("GitHub GraphQL " + name + " missing comment id");
  WrittenComment out;
  out.node_id = std::move(*id);
  if (const auto db = comment->find("databaseId"); db != comment->end()) out.database_id = json_as_u64(*db);
  return out;
}

OrderedJson issue_mappings_json(const IssueMappings &mappings) {
  OrderedJson documents = OrderedJson::array();
  for (const DocumentIssueMapping &m : mappings.documents) {
    OrderedJson item = OrderedJson::object();
    item["documentId"] = m.document_id;
    if (m.issue_number) item["issueNumber"] = *m.issue_number;
    if (m.discussion_number) item["discussionNumber"] = *m.discussion_number;
    documents.push_back(std::move(item));
  }
  OrderedJson comments = OrderedJson::array();
  for (const CommentIssueMapping &m : mappings.comments) {
    OrderedJson item = OrderedJson::object();
    item["commentId"] = m.comment_id;
    if (m.issue_number) item["issueNumber"] = *m.issue_number;
    if (m.discussion_number) item["discussionNumber"] = *m.discussion_number;
    if (m.remote_comment_id) item["remoteCommentId"] = *m.remote_comment_id;
    if (m.remote_comment_node_id) item["remoteCommentNodeId"] = *m.remote_comment_node_id;
    comments.push_back(std::move(item));
  }
  OrderedJson out = OrderedJson::object();
  out["documents"] = std::move(documents);
  out["comments"] = std::move(comments);
  return out;
}

std::string mappings_written_note(const IssueMappings &mappings) {
  std::string items;
  const auto add = [&](const std::string &text) { items += (items.empty() ? "" : ", ") + text; };
  for (const DocumentIssueMapping &m : mappings.documents) {
    add("document `" + m.document_id + "` as " +
        (m.issue_number ? "issue #" + std::to_string(*m.issue_number)
                        : "discussion #" + std::to_string(m.discussion_number.value_or(0))));
  }
  for (const CommentIssueMapping &m : mappings.comments) {
    const std::string where = m.issue_number ? "issue #" + std::to_string(*m.issue_number)
                                             : "discussion #" + std::to_string(m.discussion_number.value_or(0));
    const std::string id = m.remote_comment_id ? std::to_string(*m.remote_comment_id) : m.remote_comment_node_id.value_or("");
    add("comment `" + m.comment_id + "` as comment " + id + " on " + where);
  }
  if (items.empty()) return {};
  return " (written before the failure: " + items + ")";
}

Status apply_issue_operations(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                              std::string_view owner, std::string_view repo, bool discussions,
                              const std::vector<SyncIssueOperationInput> &operations, IssueMappings &mappings) {
  if (discussions) {
    DiscussionsPhase phase(client, settings, token, owner, repo, mappings);
    VC_TRY_STATUS(phase.list());
    for (const SyncIssueOperationInput &op : operations) VC_TRY_STATUS(phase.run(op));
    return {};
  }
  VC_TRY(std::string repo_part, repo_path(owner, repo));
  IssuesPhase phase(client, settings, token, std::move(repo_part), mappings);
  VC_TRY_STATUS(phase.list(owner, repo));
  for (const SyncIssueOperationInput &op : operations) VC_TRY_STATUS(phase.run(op));
  return {};
}

}  // namespace vc::sync::github
