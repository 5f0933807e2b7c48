// The GitLab sync apply: the workspace's files and deletions as one commit
// to a branch of a GitLab project, then its documents and comments as issues
// and issue notes. The payload is checked before anything is sent; a branch
// that moved since the page's preview is refused ("STALE_HEAD:"). A move
// between that check and the commit is refused only when it touched a file
// the commit writes or deletes: GitLab checks each file against the checked
// head, not the branch, so a collaborator's commit of other files stays and
// the sync's commit goes on top of it. Documents are found by the
// numbers the page stored and else by the hidden marker of the issues;
// notes by the ids the page stored and else by the comment marker of the
// issue's notes, so that a note written by a try whose answer was lost is
// updated rather than written twice.
#pragma once

#include <string_view>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/core/apply.h"
#include "sync/gitlab/client.h"
#include "sync/records.h"

namespace vc::sync::gitlab {

// "STALE_HEAD: Remote branch has moved (current: <head>, expected:
// <expected>). Please refresh preview."
Error branch_moved_error(std::string_view head, std::string_view expected);

// The checks that run before any request; gives the cleaned deletions.
// GitLab takes the paths inside one commit request, which it refuses whole,
// so the check of their form is left to GitLab.
Result<std::vector<std::string>> validate_gitlab_sync_payload(const SyncApplyRequest &request,
                                                              std::string_view remote_root);

// "Failed to delete GitLab note: <status> <reason phrase>".
Error note_delete_error(int status);

// Runs the issue operations in order against the project's issues and
// notes, appending to `mappings`; the first failure ends the phase.
Status apply_gitlab_issue_operations(const HttpClient &client, const GitlabSettings &settings,
                                     const GitlabToken &token, std::string_view project,
                                     const std::vector<SyncIssueOperationInput> &operations,
                                     IssueMappings &mappings);

Result<OrderedJson> apply_gitlab_sync(const GitlabSettings &settings, const SyncApplyRequest &request);

// The command: the engine's answer unchanged.
Result<OrderedJson> gitlab_sync_apply(const GitlabSettings &settings, const SyncApplyRequest &request);

}  // namespace vc::sync::gitlab
