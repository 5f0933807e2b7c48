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
#include "sync/core/preview.h"
#include "sync/core/repo.h"
#include "sync/gitlab/client.h"

namespace vc::sync::gitlab {

using GitlabProjectInfo = RepoInfo;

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

// The reads of one project for the shared workspace listing and preview.
class GitlabProject final : public RepoReader {
 public:
  GitlabProject(const HttpClient &client, const GitlabSettings &settings, const GitlabToken &token,
                std::string project)
      : client_(client), settings_(settings), token_(token), project_(std::move(project)) {}
  Result<RepoInfo> info(const std::optional<std::string> &branch) const override {
    return gitlab_project_info(client_, settings_, token_, project_, branch);
  }
  Result<std::optional<std::string>> read_file(std::string_view ref, std::string_view path) const override {
    return gitlab_read_file(client_, settings_, token_, project_, path, ref);
  }

 private:
  const HttpClient &client_;
  const GitlabSettings &settings_;
  const GitlabToken &token_;
  std::string project_;
};

// How the answers become results (no request).
Result<std::string> branch_answer_head(std::string_view branch, int status, std::string_view body);
Result<std::optional<std::string>> file_answer_text(std::string_view path, int status, std::string_view body);

}  // namespace vc::sync::gitlab
