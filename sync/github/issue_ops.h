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
#include "sync/github/client.h"
#include "sync/records.h"

namespace vc::sync::github {

struct DocumentIssueMapping {
  std::string document_id;
  std::optional<std::uint64_t> issue_number;
  std::optional<std::uint64_t> discussion_number;
};

struct CommentIssueMapping {
  std::string comment_id;
  std::optional<std::uint64_t> issue_number;
  std::optional<std::uint64_t> discussion_number;
  std::optional<std::uint64_t> remote_comment_id;
  std::optional<std::string> remote_comment_node_id;
};

struct IssueMappings {
  std::vector<DocumentIssueMapping> documents;
  std::vector<CommentIssueMapping> comments;
};

// {documents, comments}; absent members are left out.
OrderedJson issue_mappings_json(const IssueMappings &mappings);

// Runs the operations in order, appending to `mappings`. The first failure
// ends the phase; `mappings` then holds what the completed operations wrote,
// and the message names them (see mappings_written_note).
Status apply_issue_operations(const HttpClient &client, const GithubSettings &settings, std::string_view token,
                              std::string_view owner, std::string_view repo, bool discussions,
                              const std::vector<SyncIssueOperationInput> &operations, IssueMappings &mappings);

// The sentence added to a failure of the issue phase after some operations
// were written: " (written before the failure: documents d-1 -> issue #4,
// comments c-1 -> comment 99)"; empty when nothing was written.
std::string mappings_written_note(const IssueMappings &mappings);

// The comment marker a body carries, as the apply looks it up.
std::optional<std::string> comment_marker(std::string_view body);

// The add/update mutation answer: node id and database id, or the message.
struct WrittenComment {
  std::string node_id;
  std::optional<std::uint64_t> database_id;
};
Result<WrittenComment> comment_mutation_answer(const OrderedJson &data, std::string_view mutation);

}  // namespace vc::sync::github
