// Reads of one GitLab project that the GitLab commands share: the head of a
// branch, the project record (default branch, private flag, head of the
// branch in use) and one text file at a ref. The project is named by its
// full path ("group/sub/project"), sent as one path segment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "base/result.h"
#include "sync/gitlab/client.h"

namespace vc::sync::gitlab {

struct GitlabProjectInfo {
  std::string default_branch;  // as GitLab sent it
  std::string branch;          // the branch whose head was read
  std::string head_sha;
  bool is_private = false;
};

Result<std::string> gitlab_branch_head(const HttpClient &client, const GitlabSettings &settings,
                                       const GitlabToken &token, std::string_view project,
                                       std::string_view branch);

Result<GitlabProjectInfo> gitlab_project_info(const HttpClient &client, const GitlabSettings &settings,
                                              const GitlabToken &token, std::string_view project,
                                              const std::optional<std::string> &branch);

// The file's text; none for a missing file (404) or an empty one.
Result<std::optional<std::string>> gitlab_read_file(const HttpClient &client, const GitlabSettings &settings,
                                                    const GitlabToken &token, std::string_view project,
                                                    std::string_view path, std::string_view ref);

// How the answers become results (no request).
Result<std::string> branch_answer_head(std::string_view branch, int status, std::string_view body);
Result<std::optional<std::string>> file_answer_text(std::string_view path, int status, std::string_view body);

}  // namespace vc::sync::gitlab
