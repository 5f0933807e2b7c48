// The issue phase of the GitHub sync apply: the workspace's documents and
// comments carried over as issues and issue comments (REST), or as
// discussions, discussion comments and replies (GraphQL). Remote objects are
// found by the numbers and ids the page stored from earlier syncs, else by
// the hidden marker of their bodies, never by title.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/core/issue_phase.h"
#include "sync/github/client.h"
#include "sync/records.h"

namespace vc::sync::github {

// Runs the operations in order, appending to `mappings`: in issues mode
// through the shared issue phase, in discussions mode as discussions,
// discussion comments and replies. The first failure ends the phase;
// `mappings` then holds what the completed operations wrote.
Status apply_issue_operations(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                              std::string_view owner, std::string_view repo, bool discussions,
                              const std::vector<SyncIssueOperationInput> &operations, IssueMappings &mappings);

// The add/update mutation answer: node id and database id, or the message.
struct WrittenComment {
  std::string node_id;
  std::optional<std::uint64_t> database_id;
};
Result<WrittenComment> comment_mutation_answer(const OrderedJson &data, std::string_view mutation);

}  // namespace vc::sync::github
