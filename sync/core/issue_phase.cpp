/*
 * Carries out sync operations against a provider through IssueWire and notes the issues and
 * comments written in the caller's mappings. run_issue_phase lists the issues first, because the
 * operations look up issue numbers in the marker map which that listing fills; it then sends each
 * operation to the `apply` overload for its type. Numbers answered by a write go back into the
 * map, so a comment that follows its new document in the same run finds the issue.
 */
#include "sync/core/issue_phase.h"

#include <map>

#include "sync/text_rules.h"

namespace vc::sync {
namespace {

// State of one run. It holds references to the wire and the mappings, so both must outlive it.
class IssuePhase {
 public:
  IssuePhase(const IssueWire &wire, IssueMappings &mappings) : wire_(wire), mappings_(mappings) {}

  Status list() {
    VC_TRY(const std::vector<RemoteIssue> issues, wire_.list_issues());
    for (const RemoteIssue &issue : issues) {
      // emplace keeps the first entry: if issues 5 and 9, listed in that order, both carry the
      // marker `d1`, then `d1` stays with 5.
      if (auto document_id = document_marker(issue.body)) document_numbers_.emplace(std::move(*document_id), issue.number);
    }
    return {};
  }

  Status run(const SyncIssueOperationInput &operation) {
    return std::visit([this](const auto &op) { return apply(op); }, operation);
  }

 private:
  // A number given by the operation wins over one found by marker. With neither, an issue upsert
  // creates an issue, while the other callers do nothing.
  std::optional<std::uint64_t> issue_of(const std::optional<std::uint64_t> &given, const std::string &document_id) const {
    if (given) return given;
    return lookup(document_numbers_, document_id);
  }

  Status apply(const UpsertIssue &op) {
    const std::optional<std::uint64_t> number = issue_of(op.issue_number, op.document_id);
    VC_TRY(const std::uint64_t written, wire_.write_issue(op, number));
    // A new issue has no comments to look through.
    if (!number) comment_markers_.emplace(written, std::map<std::string, std::uint64_t>());
    // Assigned, not emplaced, so that the number just answered replaces one known from the
    // listing.
    document_numbers_[op.document_id] = written;
    mappings_.documents.push_back({op.document_id, written, std::nullopt});
    return {};
  }

  Status apply(const TombstoneIssue &op) {
    const std::optional<std::uint64_t> number = issue_of(op.issue_number, op.document_id);
    // With no issue known there is nothing to close: this counts as success and adds no mapping.
    if (!number) return {};
    VC_TRY(const std::uint64_t written, wire_.close_issue(op, *number));
    document_numbers_[op.document_id] = written;
    mappings_.documents.push_back({op.document_id, written, std::nullopt});
    return {};
  }

  // The id of the issue's comment whose marker names the comment, if any;
  // the issue's comments are read once per call.
  Result<std::optional<std::uint64_t>> comment_by_marker(std::uint64_t issue, const std::string &comment_id) {
    auto known = comment_markers_.find(issue);
    if (known == comment_markers_.end()) {
      std::map<std::string, std::uint64_t> markers;
      VC_TRY_STATUS(walk_listing(
          wire_.api(), wire_.comment_listing(), [&](std::size_t page) { return wire_.comments_page(issue, page); },
          [&](const OrderedJson &items) {
            for (const OrderedJson &item : items) {
              const auto id = json_u64_member(item, "id");
              auto marker = comment_marker(json_string_member(item, "body").value_or(""));
              // Comments without a marker or a nonzero id are passed over; of two with the same
              // marker the first listed is kept.
              if (id && *id != 0 && marker) markers.emplace(std::move(*marker), *id);
            }
          }));
      // Stored only once the walk has succeeded, so that a partly read listing is not taken for
      // the whole one.
      known = comment_markers_.emplace(issue, std::move(markers)).first;
    }
    return lookup(known->second, comment_id);
  }

  Status apply(const UpsertComment &op) {
    const std::optional<std::uint64_t> issue = issue_of(op.issue_number, op.document_id);
    // A comment whose document has no known issue is skipped as a success, without a mapping.
    if (!issue) return {};
    std::optional<std::uint64_t> target = op.remote_comment_id;
    if (!target) {
      VC_TRY(target, comment_by_marker(*issue, op.comment_id));
    }
    VC_TRY(const std::uint64_t written, wire_.write_comment(*issue, target, op.body));
    // Only a map that already exists is updated. Starting one here would make comment_by_marker
    // take this single marker for the issue's full listing, and other comments already there would
    // be posted again.
    if (auto markers = comment_markers_.find(*issue); markers != comment_markers_.end()) {
      markers->second[op.comment_id] = written;
    }
    mappings_.comments.push_back({op.comment_id, *issue, std::nullopt, written, std::nullopt});
    return {};
  }

  Status apply(const TombstoneComment &op) { return wire_.delete_comment(op); }

  const IssueWire &wire_;
  IssueMappings &mappings_;
  std::map<std::string, std::uint64_t> document_numbers_;
  // By issue number, the comment id under each marker. An entry means the comments are known, even
  // when it is empty; a missing entry means they have yet to be read.
  std::map<std::uint64_t, std::map<std::string, std::uint64_t>> comment_markers_;
};

}  // namespace

std::optional<std::string> document_marker(std::string_view body) { return marker_attribute(body, "documentId"); }

std::optional<std::string> comment_marker(std::string_view body) { return marker_attribute(body, "commentId"); }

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

Status delete_remote(const RestApi &api, const std::string &url, bool read_body,
                     const std::function<Error(const Answer &answer)> &refused) {
  // The empty function leaves the body to be read; the lambda says yes to skipping it whatever the
  // status, so `refused` then has only the status to go by.
  const std::function<bool(int)> skip = read_body ? std::function<bool(int)>() : [](int) { return true; };
  VC_TRY(const Answer answer, api.send(api.request("DELETE", url), skip));
  if ((answer.status >= 200 && answer.status <= 299) || answer.status == 404 || answer.status == 410) return {};
  return refused(answer);
}

Status run_issue_phase(const IssueWire &wire, const std::vector<SyncIssueOperationInput> &operations,
                       IssueMappings &mappings) {
  IssuePhase phase(wire, mappings);
  VC_TRY_STATUS(phase.list());
  for (const SyncIssueOperationInput &op : operations) VC_TRY_STATUS(phase.run(op));
  return {};
}

}  // namespace vc::sync
