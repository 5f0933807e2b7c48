#include "sync/gitlab/apply.h"

#include <map>

#include "base/text.h"
#include "sync/gitlab/auth.h"
#include "sync/gitlab/commit.h"
#include "sync/gitlab/repo_commands.h"
#include "sync/gitlab/repo_reads.h"
#include "sync/gitlab/sync_preview.h"
#include "sync/text_rules.h"

namespace vc::sync::gitlab {
namespace {

constexpr ListingMessages kNoteListing{"GitLab issue note listing", "Failed to list GitLab issue notes",
                                       "Failed to parse GitLab notes JSON response: ",
                                       "GitLab notes response was not an array"};

template <class Map, class Key>
auto lookup(const Map &map, const Key &key) -> std::optional<typename Map::mapped_type> {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

std::string labels_text(const std::optional<std::vector<std::string>> &labels) {
  std::string out;
  if (!labels) return out;
  for (const std::string &label : gitlab_normalize_labels(*labels)) out += (out.empty() ? "" : ",") + label;
  return out;
}

Result<std::uint64_t> u64_answer(const OrderedJson &answer, std::string_view member, std::string_view missing) {
  if (auto value = json_u64_member(answer, member)) return *value;
  return Error::unavailable(std::string(missing));
}

class NotesPhase {
 public:
  NotesPhase(const HttpClient &client, const GitlabSettings &settings, const GitlabToken &token,
             std::string project_part, github::IssueMappings &mappings)
      : client_(client), token_(token), prefix_(settings.api_base + "/projects/" + std::move(project_part)),
        mappings_(mappings) {}

  // The document index: the first issue in list order that carries a
  // document's marker.
  void index(const std::vector<RemoteIssue> &issues) {
    for (const RemoteIssue &issue : issues) {
      if (auto document_id = gitlab_marker_attribute(issue.body)) document_numbers_.emplace(std::move(*document_id), issue.number);
    }
  }

  Status run(const SyncIssueOperationInput &operation) {
    return std::visit([this](const auto &op) { return apply(op); }, operation);
  }

 private:
  std::string issue_url(std::uint64_t number) const { return prefix_ + "/issues/" + std::to_string(number); }

  std::optional<std::uint64_t> issue_of(const std::optional<std::uint64_t> &given, const std::string &document_id) const {
    if (given) return given;
    return lookup(document_numbers_, document_id);
  }

  Status apply(const UpsertIssue &op) {
    const std::optional<std::uint64_t> number = issue_of(op.issue_number, op.document_id);
    Json body = Json::object();
    body["description"] = op.body;
    body["labels"] = labels_text(op.labels);
    body["title"] = op.title;
    std::uint64_t written = 0;
    if (number) {
      body["state_event"] = "reopen";
      VC_TRY(const OrderedJson answer, gitlab_request_json(client_, "PUT", issue_url(*number), token_, body));
      VC_TRY(written, u64_answer(answer, "iid", "GitLab did not return updated issue iid"));
    } else {
      VC_TRY(const OrderedJson answer, gitlab_request_json(client_, "POST", prefix_ + "/issues", token_, body));
      VC_TRY(written, u64_answer(answer, "iid", "GitLab did not return issue iid"));
      // A new issue has no notes to look through.
      note_markers_.emplace(written, std::map<std::string, std::uint64_t>());
    }
    document_numbers_[op.document_id] = written;
    mappings_.documents.push_back({op.document_id, written, std::nullopt});
    return {};
  }

  Status apply(const TombstoneIssue &op) {
    const std::optional<std::uint64_t> number = issue_of(op.issue_number, op.document_id);
    if (!number) return {};
    Json body = Json::object();
    body["description"] = op.body;
    body["state_event"] = "close";
    VC_TRY(const OrderedJson answer, gitlab_request_json(client_, "PUT", issue_url(*number), token_, body));
    VC_TRY(const std::uint64_t written, u64_answer(answer, "iid", "GitLab did not return closed issue iid"));
    document_numbers_[op.document_id] = written;
    mappings_.documents.push_back({op.document_id, written, std::nullopt});
    return {};
  }

  // The note of the issue whose comment marker names the comment, if any;
  // the issue's notes are read once per call.
  Result<std::optional<std::uint64_t>> note_by_marker(std::uint64_t issue, const std::string &comment_id) {
    auto known = note_markers_.find(issue);
    if (known == note_markers_.end()) {
      std::map<std::string, std::uint64_t> markers;
      const std::string base = issue_url(issue) + "/notes?per_page=100&page=";
      VC_TRY_STATUS(walk_listing(
          client_, token_, kNoteListing, [&](std::size_t page) { return base + std::to_string(page); },
          [&](const OrderedJson &items) {
            for (const OrderedJson &item : items) {
              const auto id = json_u64_member(item, "id");
              auto marker = github::comment_marker(json_string_member(item, "body").value_or(""));
              if (id && *id != 0 && marker) markers.emplace(std::move(*marker), *id);
            }
          }));
      known = note_markers_.emplace(issue, std::move(markers)).first;
    }
    return lookup(known->second, comment_id);
  }

  Status apply(const UpsertComment &op) {
    const std::optional<std::uint64_t> issue = issue_of(op.issue_number, op.document_id);
    if (!issue) return {};
    std::optional<std::uint64_t> target = op.remote_comment_id;
    if (!target) {
      VC_TRY(target, note_by_marker(*issue, op.comment_id));
    }
    Json body = Json::object();
    body["body"] = op.body;
    OrderedJson answer;
    if (target) {
      VC_TRY(answer, gitlab_request_json(client_, "PUT", issue_url(*issue) + "/notes/" + std::to_string(*target),
                                         token_, body));
    } else {
      VC_TRY(answer, gitlab_request_json(client_, "POST", issue_url(*issue) + "/notes", token_, body));
    }
    VC_TRY(const std::uint64_t written, u64_answer(answer, "id", "GitLab did not return note id"));
    if (auto markers = note_markers_.find(*issue); markers != note_markers_.end()) {
      markers->second[op.comment_id] = written;
    }
    mappings_.comments.push_back({op.comment_id, *issue, std::nullopt, written, std::nullopt});
    return {};
  }

  // A note already gone (404, 410) counts as deleted; any other refusal is
  // a failure, so that a note that stays is never reported removed.
  Status apply(const TombstoneComment &op) {
    if (!op.issue_number || !op.remote_comment_id) return {};
    const std::string url = issue_url(*op.issue_number) + "/notes/" + std::to_string(*op.remote_comment_id);
    VC_TRY(const GitlabAnswer answer,
           gitlab_send(client_, gitlab_headers("DELETE", url, token_), [](int) { return true; }));
    if ((answer.status >= 200 && answer.status <= 299) || answer.status == 404 || answer.status == 410) return {};
    return note_delete_error(answer.status);
  }

  const HttpClient &client_;
  const GitlabToken &token_;
  std::string prefix_;
  github::IssueMappings &mappings_;
  std::map<std::string, std::uint64_t> document_numbers_;
  std::map<std::uint64_t, std::map<std::string, std::uint64_t>> note_markers_;
};

}  // namespace

Error stale_head_error(std::string_view head, std::string_view expected) {
  return Error::failed_precondition(std::string(github::kStaleHeadPrefix) + " Remote branch has moved (current: " +
                                    std::string(head) + ", expected: " + std::string(expected) +
                                    "). Please refresh preview.");
}

Error note_delete_error(int status) {
  const std::string_view phrase = http_reason_phrase(status);
  return Error{http_status_error_code(status), "Failed to delete GitLab note: " + std::to_string(status) + " " +
                                                   (phrase.empty() ? "<unknown status code>" : std::string(phrase))};
}

Result<std::vector<std::string>> validate_gitlab_sync_payload(const SyncApplyRequest &request,
                                                              std::string_view remote_root) {
  return github::validate_sync_payload(request, remote_root, false);
}

Status apply_gitlab_issue_operations(const HttpClient &client, const GitlabSettings &settings,
                                     const GitlabToken &token, std::string_view project,
                                     const std::vector<SyncIssueOperationInput> &operations,
                                     github::IssueMappings &mappings) {
  VC_TRY(std::string project_part, path_segment(project, "project"));
  VC_TRY(const std::vector<RemoteIssue> issues, gitlab_list_issues(client, settings, token, project));
  NotesPhase phase(client, settings, token, std::move(project_part), mappings);
  phase.index(issues);
  for (const SyncIssueOperationInput &op : operations) VC_TRY_STATUS(phase.run(op));
  return {};
}

Result<OrderedJson> apply_gitlab_sync(const GitlabSettings &settings, const SyncApplyRequest &request) {
  const std::string_view owner = trim_unicode(request.owner);
  const std::string_view repo = trim_unicode(request.repo);
  if (owner.empty() || repo.empty()) return Error::invalid_argument(std::string(kOwnerAndRepoRequired));
  const std::string root = gitlab_remote_root(request.remote_root);
  VC_TRY(const std::vector<std::string> deletions, validate_gitlab_sync_payload(request, root));
  const bool file_changes = !request.files.empty() || !deletions.empty();
  const std::string project = join_remote_path(owner, repo);

  VC_TRY(const GitlabToken token, gitlab_access_token(settings));
  VC_TRY(const HttpClient client, gitlab_client());
  VC_TRY(const GitlabProjectInfo info, gitlab_project_info(client, settings, token, project, request.branch));
  const bool check_head = request.expected_head_sha && !request.expected_head_sha->empty();
  if (check_head && *request.expected_head_sha != info.head_sha) {
    return stale_head_error(info.head_sha, *request.expected_head_sha);
  }

  std::string head = info.head_sha;
  if (file_changes) {
    const auto trimmed = trim_optional_string(request.commit_message);
    const std::string message = trimmed && !trimmed->empty() ? *trimmed : default_sync_commit_message(std::nullopt);
    // The check above holds until GitLab takes the commit: a collaborator's
    // commit in between fails it as stale instead of being written over.
    std::optional<HeadGuard> guard;
    if (check_head) {
      const std::string expected = *request.expected_head_sha;
      guard = HeadGuard{info.head_sha, [expected](const std::string &current) { return stale_head_error(current, expected); }};
    }
    VC_TRY(head, gitlab_commit_files(client, settings, token, project, info.branch, message, request.files, deletions,
                                     guard));
  }

  github::IssueMappings mappings;
  if (request.issue_ops) {
    auto phase = apply_gitlab_issue_operations(client, settings, token, project, *request.issue_ops, mappings);
    if (!phase.ok()) {
      Error failure = std::move(phase).take_error();
      failure.message += github::mappings_written_note(mappings);
      return failure;
    }
  }

  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["defaultBranch"] = info.default_branch;
  out["headSha"] = head;
  out["issueMappings"] = github::issue_mappings_json(mappings);
  return out;
}

Result<OrderedJson> gitlab_sync_apply(const GitlabSettings &settings, const SyncApplyRequest &request) {
  return apply_gitlab_sync(settings, request);
}

}  // namespace vc::sync::gitlab
