#include "sync/gitlab/apply.h"

#include "sync/gitlab/auth.h"
#include "sync/gitlab/commit.h"
#include "sync/gitlab/repo_reads.h"
#include "sync/gitlab/sync_preview.h"

namespace vc::sync::gitlab {
namespace {

constexpr ListingMessages kNoteListing{"GitLab issue note listing", "Failed to list GitLab issue notes",
                                       "Failed to parse GitLab notes JSON response: ",
                                       "GitLab notes response was not an array"};

std::string labels_text(const std::optional<std::vector<std::string>> &labels) {
  std::string out;
  if (!labels) return out;
  for (const std::string &label : gitlab_normalize_labels(*labels)) out += (out.empty() ? "" : ",") + label;
  return out;
}

// Issues and their notes, texts sent as given.
class NotesWire final : public IssueWire {
 public:
  NotesWire(const HttpClient &client, const GitlabSettings &settings, const GitlabToken &token, std::string_view project,
            std::string base)
      : client_(client), settings_(settings), token_(token), project_(project), api_(gitlab_api(client, token)),
        base_(std::move(base)) {}

  const RestApi &api() const override { return api_; }

  Result<std::vector<RemoteIssue>> list_issues() const override {
    return gitlab_list_issues(client_, settings_, token_, project_);
  }

  // An existing issue is reopened by the update.
  Result<std::uint64_t> write_issue(const UpsertIssue &op, const std::optional<std::uint64_t> &number) const override {
    Json body{{"description", op.body}, {"labels", labels_text(op.labels)}, {"title", op.title}};
    if (number) body["state_event"] = "reopen";
    auto answer = number ? api_.json("PUT", issue(*number), body) : api_.json("POST", base_ + "/issues", body);
    return u64_answer(std::move(answer), "iid",
                      number ? "GitLab did not return updated issue iid" : "GitLab did not return issue iid");
  }

  Result<std::uint64_t> close_issue(const TombstoneIssue &op, std::uint64_t number) const override {
    return u64_answer(api_.json("PUT", issue(number), Json{{"description", op.body}, {"state_event", "close"}}), "iid",
                      "GitLab did not return closed issue iid");
  }

  std::string comments_page(std::uint64_t issue_number, std::size_t page) const override {
    return issue(issue_number) + "/notes?per_page=100&page=" + std::to_string(page);
  }
  const ListingMessages &comment_listing() const override { return kNoteListing; }

  Result<std::uint64_t> write_comment(std::uint64_t issue_number, const std::optional<std::uint64_t> &id,
                                      std::string_view text) const override {
    const Json body{{"body", std::string(text)}};
    const std::string notes = issue(issue_number) + "/notes";
    auto answer = id ? api_.json("PUT", notes + "/" + std::to_string(*id), body) : api_.json("POST", notes, body);
    return u64_answer(std::move(answer), "id", "GitLab did not return note id");
  }

  // A note is named by its issue and its id; the refusal's body is not read.
  Status delete_comment(const TombstoneComment &op) const override {
    if (!op.issue_number || !op.remote_comment_id) return {};
    const std::string url = issue(*op.issue_number) + "/notes/" + std::to_string(*op.remote_comment_id);
    return delete_remote(api_, url, false, [](const Answer &answer) { return note_delete_error(answer.status); });
  }

 private:
  std::string issue(std::uint64_t number) const { return base_ + "/issues/" + std::to_string(number); }

  const HttpClient &client_;
  const GitlabSettings &settings_;
  const GitlabToken &token_;
  std::string_view project_;
  RestApi api_;
  std::string base_;
};

class GitlabSyncTarget final : public SyncTarget {
 public:
  GitlabSyncTarget(const GitlabSettings &settings, const GitlabSession &session, const std::string &project)
      : settings_(settings), session_(session), project_(project) {}

  // The head is compared exactly, and only with an expected head that is
  // not empty.
  Result<RepoInfo> checked_head(const SyncApplyRequest &request) const override {
    VC_TRY(const RepoInfo info,
           gitlab_project_info(session_.client, settings_, session_.token, project_, request.branch));
    if (checks_head(request) && *request.expected_head_sha != info.head_sha) {
      return branch_moved_error(info.head_sha, *request.expected_head_sha);
    }
    return info;
  }

  // Between the check above and the commit, GitLab refuses only an action on
  // a file that changed since the checked head (each update and deletion
  // names that file's last commit): such a refusal is stale, while a
  // collaborator's commit of other files stays under ours.
  Result<std::string> commit(const RepoInfo &info, const SyncApplyRequest &request, const std::string &message,
                             const std::vector<std::string> &deletions) const override {
    std::optional<HeadGuard> guard;
    if (checks_head(request)) {
      const std::string expected = *request.expected_head_sha;
      guard = HeadGuard{info.head_sha, [expected](const std::string &current) { return branch_moved_error(current, expected); }};
    }
    return gitlab_commit_files(session_.client, settings_, session_.token, project_, info.branch, message,
                               request.files, deletions, guard);
  }

  Status issue_phase(const std::vector<SyncIssueOperationInput> &operations, IssueMappings &mappings) const override {
    return apply_gitlab_issue_operations(session_.client, settings_, session_.token, project_, operations, mappings);
  }

 private:
  static bool checks_head(const SyncApplyRequest &request) {
    return request.expected_head_sha && !request.expected_head_sha->empty();
  }

  const GitlabSettings &settings_;
  const GitlabSession &session_;
  const std::string &project_;
};

}  // namespace

Error branch_moved_error(std::string_view head, std::string_view expected) {
  return Error::failed_precondition(std::string(kStaleHeadPrefix) + " Remote branch has moved (current: " +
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
  return validate_sync_payload(request, remote_root, false);
}

Status apply_gitlab_issue_operations(const HttpClient &client, const GitlabSettings &settings,
                                     const GitlabToken &token, std::string_view project,
                                     const std::vector<SyncIssueOperationInput> &operations,
                                     IssueMappings &mappings) {
  VC_TRY(std::string base, project_url(settings, project));
  return run_issue_phase(NotesWire(client, settings, token, project, std::move(base)), operations, mappings);
}

Result<OrderedJson> apply_gitlab_sync(const GitlabSettings &settings, const SyncApplyRequest &request) {
  VC_TRY(const OwnerRepo names, owner_and_repo(request.owner, request.repo));
  const std::string root = gitlab_remote_root(request.remote_root);
  VC_TRY(const std::vector<std::string> deletions, validate_gitlab_sync_payload(request, root));
  const std::string project = join_remote_path(names.owner, names.repo);
  VC_TRY(const GitlabSession session, open_gitlab_session(settings));
  return run_sync_apply(GitlabSyncTarget(settings, session, project), request, deletions);
}

Result<OrderedJson> gitlab_sync_apply(const GitlabSettings &settings, const SyncApplyRequest &request) {
  return apply_gitlab_sync(settings, request);
}

}  // namespace vc::sync::gitlab
