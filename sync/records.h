// The records that cross the command boundary between the front end and the
// sync commands of both providers, with their readers and writers. Readers
// check shape and JSON types only; the commands check the values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vc::sync {

struct RepoFileInput {
  std::string path;
  std::string content;
};

struct UpsertIssue {
  std::string document_id;
  std::optional<std::uint64_t> issue_number;
  std::optional<std::uint64_t> discussion_number;
  std::string title;
  std::string body;
  std::optional<std::vector<std::string>> labels;
};

struct TombstoneIssue {
  std::string document_id;
  std::optional<std::uint64_t> issue_number;
  std::optional<std::uint64_t> discussion_number;
  std::string body;
};

struct UpsertComment {
  std::string comment_id;
  std::string document_id;
  std::optional<std::string> parent_id;
  std::optional<std::uint64_t> issue_number;
  std::optional<std::uint64_t> discussion_number;
  std::optional<std::uint64_t> remote_comment_id;
  std::optional<std::string> remote_comment_node_id;
  std::string body;
};

struct TombstoneComment {
  std::string comment_id;
  std::optional<std::uint64_t> issue_number;
  std::optional<std::uint64_t> discussion_number;
  std::optional<std::uint64_t> remote_comment_id;
  std::optional<std::string> remote_comment_node_id;
  std::string body;
};

// Tagged by the member `kind`: "upsert_issue", "tombstone_issue",
// "upsert_comment", "tombstone_comment" (in this order).
using SyncIssueOperationInput = std::variant<UpsertIssue, TombstoneIssue, UpsertComment, TombstoneComment>;

struct RemoteWorkspaceEntry {
  std::string key;
  std::string name;
  std::string remote_root;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::optional<bool> archived;
  std::optional<bool> legacy;
  // Why the entry's folder cannot be synced (a folder outside the
  // repository's folders); the entry is listed all the same.
  std::optional<std::string> refused;
};

struct WorkspaceRegistry {
  std::uint32_t version = 0;
  std::string updated_at;
  std::vector<RemoteWorkspaceEntry> workspaces;
};

struct RemoteIssue {
  std::uint64_t number = 0;
  std::string title;
  std::string body;
  std::string state;
  std::vector<std::string> labels;
};

// One element of `files`; the error is the reader's description
// ("missing field `content`", "invalid type: ...").
Result<RepoFileInput> read_repo_file_input(const Json &value);

// One element of `issueOps`.
Result<SyncIssueOperationInput> read_sync_issue_operation(const Json &value);

// The member `registry`: the registry, or null when absent.
void write_workspace_registry(OrderedJson &record, const std::optional<WorkspaceRegistry> &registry);
// The member `remoteWorkspace`: the value unchanged, or null when absent.
void write_remote_workspace(OrderedJson &record, const std::optional<OrderedJson> &workspace);
// The member `remoteIssues`: one object per issue, all five members.
void write_remote_issues(OrderedJson &record, const std::vector<RemoteIssue> &issues);

// The member `documents` of an object, whatever its type; nothing otherwise.
const OrderedJson *get_documents_member(const OrderedJson &value);
// The member `description` of an object (added as null when missing); null
// first becomes an empty object.
OrderedJson &description_member_mut(OrderedJson &value);
Json &description_member_mut(Json &value);

}  // namespace vc::sync
