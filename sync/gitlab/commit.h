// One commit of text files and deletions to a branch of a GitLab project,
// through GitLab's commits API: the branch's tree is listed, each file
// becomes a "create" or an "update" action and each deletion of a file the
// branch has a "delete" action, all posted in one request.
//
// With a head guard, the caller has checked the branch's head: the tree is
// read at that commit and every update and delete carries the file's last
// commit as of that head (`last_commit_id`), so GitLab refuses the commit
// when a collaborator changed, added or removed one of those files after
// the check. The refusal becomes the caller's stale-head failure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/gitlab/client.h"
#include "sync/records.h"

namespace vc::sync::gitlab {

struct HeadGuard {
  std::string head;  // the head commit the caller checked
  // The caller's failure for a branch whose head is now `current`.
  std::function<Error(const std::string &current)> moved;
};

// The paths of every "blob" entry of one tree listing page.
void add_tree_blobs(const OrderedJson &page, std::unordered_set<std::string> &paths);

// The actions of one commit; empty when there is nothing to commit.
OrderedJson build_file_actions(const std::vector<RepoFileInput> &files, const std::vector<std::string> &deletions,
                               const std::unordered_set<std::string> &existing);

// The id of the commit GitLab answered, or "GitLab did not return commit SHA".
Result<std::string> commit_answer_id(const OrderedJson &answer);

// Writes the files and deletions to the branch as one commit; gives the new
// commit's id.
Result<std::string> gitlab_commit_files(const HttpClient &client, const GitlabSettings &settings,
                                        const GitlabToken &token, std::string_view project, std::string_view branch,
                                        std::string_view message, const std::vector<RepoFileInput> &files,
                                        const std::vector<std::string> &deletions,
                                        const std::optional<HeadGuard> &guard = std::nullopt);

}  // namespace vc::sync::gitlab
