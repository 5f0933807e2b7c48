/*
 * Carries sync operations to GitHub, either as issues over REST or as discussions over GraphQL. In
 * issues mode an IssuesWire supplies the requests and the shared issue phase drives them. In
 * discussions mode a DiscussionsPhase first lists the existing discussions, then applies the
 * operations one by one, recording numbers and node ids as it goes so that later operations find
 * what earlier ones wrote. Both modes report what they wrote through the caller's mappings, and an
 * error from a step is passed straight up.
 */
#include "sync/github/issue_ops.h"

#include <map>

#include "base/text.h"
#include "sync/core/repo.h"
#include "sync/github/discussions.h"
#include "sync/github/preview.h"
#include "sync/text_rules.h"

namespace vc::sync::github {
namespace {

constexpr ListingMessages kIssueCommentListing{"GitHub issue comment listing", "Failed to list issue comments",
                                               "Failed to parse GitHub issue comments JSON response: ",
                                               "GitHub issue comments response was not an array"};

// Absent labels give an empty array, not a missing field. GitHub replaces an issue's whole label
// set with the one sent, so an update without labels clears those on the issue.
Json labels_json(const std::optional<std::vector<std::string>> &labels) {
  Json out = Json::array();
  if (labels) {
    for (std::string &label : normalize_labels(*labels)) out.push_back(std::move(label));
  }
  return out;
}

// Issues and issue comments through the REST API, titles and bodies clamped
// to GitHub's limits.
class IssuesWire final : public IssueWire {
 public:
  // The client and settings are kept by reference and the token, owner and repo as views, so the
  // caller's objects must outlive this one. Only base_ is an own copy, the prefix of the request
  // addresses built below.
  IssuesWire(const HttpClient &client, const GithubSettings &settings, std::string_view token, std::string_view owner,
             std::string_view repo, const std::string &repo_part)
      : client_(client), settings_(settings), token_(token), owner_(owner), repo_(repo),
        api_(github_api(client, token)), base_(settings.api_base + repo_part) {}

  const RestApi &api() const override { return api_; }

  Result<std::vector<RemoteIssue>> list_issues() const override {
    return github_list_issues(client_, settings_, token_, owner_, repo_);
  }

  Result<std::uint64_t> write_issue(const UpsertIssue &op, const std::optional<std::uint64_t> &number) const override {
    Json body{{"body", clamp_github_body(op.body)}, {"labels", labels_json(op.labels)}, {"title", clamp_github_title(op.title)}};
    if (!number) return u64_answer(api_.json("POST", base_ + "/issues", body), "number", "GitHub did not return issue number");
    // Set only on update: a new issue starts open, while an existing one may have been closed by
    // an earlier tombstone and has to be reopened.
    body["state"] = "open";
    return u64_answer(api_.json("PATCH", issue(*number), body), "number", "GitHub did not return updated issue number");
  }

  // PATCH changes only the fields sent, so the issue keeps its title and labels while its body is
  // replaced and its state becomes closed.
  Result<std::uint64_t> close_issue(const TombstoneIssue &op, std::uint64_t number) const override {
    const Json body{{"body", clamp_github_body(op.body)}, {"state", "closed"}};
    return u64_answer(api_.json("PATCH", issue(number), body), "number", "GitHub did not return closed issue number");
  }

  const ListingMessages &comment_listing() const override { return kIssueCommentListing; }

  // Pages count from 1 and 100 is the largest page GitHub serves. Issue 5, page 2 gives
  // "<base>/issues/5/comments?per_page=100&page=2".
  std::string comments_page(std::uint64_t issue_number, std::size_t page) const override {
    return issue(issue_number) + "/comments?per_page=100&page=" + std::to_string(page);
  }

  // The issue number matters only when creating. GitHub addresses an existing comment by its id
  // alone, so an update ignores the number.
  Result<std::uint64_t> write_comment(std::uint64_t issue_number, const std::optional<std::uint64_t> &id,
                                      std::string_view text) const override {
    const Json body{{"body", clamp_github_body(text)}};
    if (id) return u64_answer(api_.json("PATCH", comment(*id), body), "id", "GitHub did not return updated issue-comment id");
    return u64_answer(api_.json("POST", issue(issue_number) + "/comments", body), "id", "GitHub did not return issue-comment id");
  }

  Status delete_comment(const TombstoneComment &op) const override {
    // Without a stored id there is nothing to address, so the tombstone succeeds with no request
    // sent.
    if (!op.remote_comment_id) return {};
    const std::string target = comment(*op.remote_comment_id);
    return delete_remote(api_, target, true, [&](const Answer &answer) {
      return rest_answer_json("DELETE", target, answer.status, answer.body).take_error();
    });
  }

 private:
  std::string issue(std::uint64_t number) const { return base_ + "/issues/" + std::to_string(number); }
  std::string comment(std::uint64_t id) const { return base_ + "/issues/comments/" + std::to_string(id); }

  const HttpClient &client_;
  const GithubSettings &settings_;
  std::string_view token_;
  std::string_view owner_;
  std::string_view repo_;
  RestApi api_;
  std::string base_;
};

// Applies operations as discussions. Call list() once before the first run(): without it,
// documents lacking a stored number are not matched to their existing discussions and would be
// created again. The maps live as long as the phase and act as its memory between operations,
// which is why the order of operations matters.
class DiscussionsPhase {
 public:
  DiscussionsPhase(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                   std::string_view owner, std::string_view repo, IssueMappings &mappings)
      : client_(client), settings_(settings), token_(token), owner_(owner), repo_(repo), mappings_(mappings) {}

  Status list() {
    VC_TRY(const auto discussions, github_list_discussions(client_, settings_, token_, owner_, repo_));
    for (const RemoteDiscussion &d : discussions) {
      node_ids_[d.number] = d.node_id;
      // emplace keeps the first entry, so if two discussions carry the same document marker, the
      // one listed earlier wins.
      if (auto document_id = document_marker(d.body)) document_numbers_.emplace(std::move(*document_id), d.number);
    }
    return {};
  }

  Status run(const SyncIssueOperationInput &operation) {
    return std::visit([this](const auto &op) { return apply(op); }, operation);
  }

 private:
  // The discussion number wins and the issue number is the fallback: 12 and 5 give 12, none and 5
  // give 5, none and none give nothing.
  static std::optional<std::uint64_t> number_rule(const std::optional<std::uint64_t> &discussion,
                                                  const std::optional<std::uint64_t> &issue) {
    return discussion ? discussion : issue;
  }

  // The discussion's node id: known, else looked up (and recorded).
  Result<std::optional<std::string>> node_id_of(std::uint64_t number) {
    if (auto known = lookup(node_ids_, number)) return known;
    VC_TRY(const auto found, github_get_discussion(client_, settings_, token_, owner_, repo_, number));
    // An absent discussion is not an error here. The caller decides: a document upsert creates a
    // new discussion, a comment upsert does nothing.
    if (!found) return std::optional<std::string>();
    node_ids_[found->number] = found->node_id;
    return std::optional<std::string>(found->node_id);
  }

  // Loads a discussion's comments on first use and keeps them, so many comment operations on one
  // discussion share a single listing. The returned pointer stays valid while other discussions
  // are added, because std::map never moves its elements.
  Result<DiscussionCommentIndex *> index_of(std::uint64_t number) {
    auto it = indexes_.find(number);
    if (it == indexes_.end()) {
      VC_TRY(DiscussionCommentIndex index,
             github_discussion_comments(client_, settings_, token_, owner_, repo_, number, node_id_by_comment_id_));
      it = indexes_.emplace(number, std::move(index)).first;
    }
    return &it->second;
  }

  // Finds the existing comment to change, from the most direct evidence to the least: the stored
  // node id unless blank, the ids known to this phase, the comment id in the listing, and last the
  // stored database id. Nothing found means that an upsert adds a comment and a delete has no
  // work.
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

  // The number comes from the operation, else from document_numbers_. It leads to an update only
  // if the discussion still resolves to a node id; a stored number whose discussion is gone falls
  // through to creation, and the mapping then carries the new number.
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
      // Creation alone needs the repository and category ids, so they are fetched at the first
      // create and reused for the rest of the phase.
      if (!category_) {
        VC_TRY(category_, github_discussion_category(client_, settings_, token_, owner_, repo_));
      }
      VC_TRY(written, github_create_discussion(client_, settings_, token_, category_->repository_id,
                                               category_->category_id, op.title, op.body));
    }
    // Overwrites an older number, so that comments later in the run that carry no number of their
    // own land on the discussion just written.
    document_numbers_[op.document_id] = written.number;
    node_ids_[written.number] = written.node_id;
    mappings_.documents.push_back({op.document_id, std::nullopt, written.number});
    return {};
  }

  // The discussion is not deleted or closed: its body is replaced by the tombstone text. It is
  // fetched even when its node id is known, because the update also sends a title and the current
  // one must be kept.
  Status apply(const TombstoneIssue &op) {
    const std::optional<std::uint64_t> number = number_rule(op.discussion_number, op.issue_number);
    if (!number) return {};
    VC_TRY(const auto found, github_get_discussion(client_, settings_, token_, owner_, repo_, *number));
    if (!found) return {};
    VC_TRY([[maybe_unused]] const RemoteDiscussion updated,
           github_update_discussion(client_, settings_, token_, found->node_id, found->title, op.body));
    return {};
  }

  // Without a number or a discussion that can be found there is no place for the comment, so the
  // operation succeeds without writing or mapping anything.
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
      // A parent written earlier in this run is found here, one from an earlier sync possibly only
      // in the listing. If neither knows it, replyToId is sent as null and the comment becomes a
      // top-level one. Parents should therefore precede their replies. An update sends no parent,
      // so it never moves a comment.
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
    // Records the comment in the index and the id map that the target and parent lookups read, so
    // a later reply or a second upsert of the same comment can find it.
    index_discussion_comment(*index, node_id_by_comment_id_, DiscussionComment{written.database_id, written.node_id, op.comment_id});
    mappings_.comments.push_back({op.comment_id, std::nullopt, *number, written.database_id, written.node_id});
    return {};
  }

  Status apply(const TombstoneComment &op) {
    const std::optional<std::uint64_t> number = number_rule(op.discussion_number, op.issue_number);
    if (!number) return {};
    VC_TRY(DiscussionCommentIndex *const index, index_of(*number));
    const auto target = target_of(*index, op.comment_id, op.remote_comment_id, op.remote_comment_node_id);
    // A comment that neither the operation, the id map nor the listing can identify counts as
    // already deleted.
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

// Expects {"<mutation>":{"comment":{"id":...,"databaseId":...}}}. The node id is required and must
// not be empty, since later updates and replies address the comment by it.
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
  // Only a missing member ends here. A "comment" that is present but null passes on and fails
  // below for its missing id.
  if (comment == nullptr) return Error::unavailable("GitHub GraphQL " + name + " did not return comment");
  auto id = json_string_member(*comment, "id");
  if (!id || id->empty()) return Error::unavailable("GitHub GraphQL " + name + " missing comment id");
  WrittenComment out;
  out.node_id = std::move(*id);
  // The database id is optional: one that is absent or not an unsigned number, such as -7, leaves
  // the field empty without failing the answer.
  if (const auto db = comment->find("databaseId"); db != comment->end()) out.database_id = json_as_u64(*db);
  return out;
}

Status apply_issue_operations(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                              std::string_view owner, std::string_view repo, bool discussions,
                              const std::vector<SyncIssueOperationInput> &operations, IssueMappings &mappings) {
  if (discussions) {
    DiscussionsPhase phase(client, settings, token, owner, repo, mappings);
    // Must finish before the loop, which relies on the numbers and node ids it collects.
    VC_TRY_STATUS(phase.list());
    for (const SyncIssueOperationInput &op : operations) VC_TRY_STATUS(phase.run(op));
    return {};
  }
  VC_TRY(const std::string repo_part, repo_path(owner, repo));
  // The temporary wire lives until the call returns, which covers the whole phase.
  return run_issue_phase(IssuesWire(client, settings, token, owner, repo, repo_part), operations, mappings);
}

}  // namespace vc::sync::github
