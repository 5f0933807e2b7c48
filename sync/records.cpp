#include "sync/records.h"

#include <string_view>

namespace vc::sync {
namespace {

// Members of one record, read by exact name. Null counts as absent for the
// optional members and as a wrong type for the required ones.
class Fields {
 public:
  explicit Fields(const Json &object) : object_(object) {}

  Result<std::string> string(std::string_view name) const {
    VC_TRY(const Json *v, required(name));
    return reason(read_string(*v));
  }
  Result<std::optional<std::string>> optional_string(std::string_view name) const {
    const Json *v = optional(name);
    if (v == nullptr) return std::optional<std::string>();
    VC_TRY(std::string s, reason(read_string(*v)));
    return std::optional<std::string>(std::move(s));
  }
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view name) const {
    const Json *v = optional(name);
    if (v == nullptr) return std::optional<std::uint64_t>();
    VC_TRY(std::uint64_t n, reason(read_u64(*v)));
    return std::optional<std::uint64_t>(n);
  }
  Result<std::optional<std::vector<std::string>>> optional_strings(std::string_view name) const {
    const Json *v = optional(name);
    if (v == nullptr) return std::optional<std::vector<std::string>>();
    if (!v->is_array()) return Error::invalid_argument(invalid_type(*v, "a sequence"));
    std::vector<std::string> out;
    for (const Json &item : *v) {
      VC_TRY(std::string s, reason(read_string(item)));
      out.push_back(std::move(s));
    }
    return std::optional<std::vector<std::string>>(std::move(out));
  }

 private:
  Result<const Json *> required(std::string_view name) const {
    const auto it = object_.find(name);
    if (it == object_.end()) return Error::invalid_argument(missing_field(name));
    return &*it;
  }
  const Json *optional(std::string_view name) const {
    const auto it = object_.find(name);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  template <class T>
  static Result<T> reason(Result<T> r) {
    if (r.ok()) return r;
    return Error::invalid_argument(r.error());
  }

  const Json &object_;
};

constexpr std::string_view kKinds[] = {"upsert_issue", "tombstone_issue", "upsert_comment", "tombstone_comment"};

Result<SyncIssueOperationInput> read_variant(std::string_view kind, const Fields &f) {
  if (kind == "upsert_issue") {
    UpsertIssue op;
    VC_TRY(op.document_id, f.string("documentId"));
    VC_TRY(op.issue_number, f.optional_u64("issueNumber"));
    VC_TRY(op.discussion_number, f.optional_u64("discussionNumber"));
    VC_TRY(op.title, f.string("title"));
    VC_TRY(op.body, f.string("body"));
    VC_TRY(op.labels, f.optional_strings("labels"));
    return SyncIssueOperationInput(std::move(op));
  }
  if (kind == "tombstone_issue") {
    TombstoneIssue op;
    VC_TRY(op.document_id, f.string("documentId"));
    VC_TRY(op.issue_number, f.optional_u64("issueNumber"));
    VC_TRY(op.discussion_number, f.optional_u64("discussionNumber"));
    VC_TRY(op.body, f.string("body"));
    return SyncIssueOperationInput(std::move(op));
  }
  if (kind == "upsert_comment") {
    UpsertComment op;
    VC_TRY(op.comment_id, f.string("commentId"));
    VC_TRY(op.document_id, f.string("documentId"));
    VC_TRY(op.parent_id, f.optional_string("parentId"));
    VC_TRY(op.issue_number, f.optional_u64("issueNumber"));
    VC_TRY(op.discussion_number, f.optional_u64("discussionNumber"));
    VC_TRY(op.remote_comment_id, f.optional_u64("remoteCommentId"));
    VC_TRY(op.remote_comment_node_id, f.optional_string("remoteCommentNodeId"));
    VC_TRY(op.body, f.string("body"));
    return SyncIssueOperationInput(std::move(op));
  }
  TombstoneComment op;
  VC_TRY(op.comment_id, f.string("commentId"));
  VC_TRY(op.issue_number, f.optional_u64("issueNumber"));
  VC_TRY(op.discussion_number, f.optional_u64("discussionNumber"));
  VC_TRY(op.remote_comment_id, f.optional_u64("remoteCommentId"));
  VC_TRY(op.remote_comment_node_id, f.optional_string("remoteCommentNodeId"));
  VC_TRY(op.body, f.string("body"));
  return SyncIssueOperationInput(std::move(op));
}

}  // namespace

Result<RepoFileInput> read_repo_file_input(const Json &value) {
  if (!value.is_object()) return Error::invalid_argument(invalid_type(value, "struct RepoFileInput"));
  const Fields f(value);
  RepoFileInput file;
  VC_TRY(file.path, f.string("path"));
  VC_TRY(file.content, f.string("content"));
  return file;
}

Result<SyncIssueOperationInput> read_sync_issue_operation(const Json &value) {
  if (!value.is_object()) {
    return Error::invalid_argument(invalid_type(value, "internally tagged enum SyncIssueOperationInput"));
  }
  const auto tag = value.find("kind");
  if (tag == value.end()) return Error::invalid_argument(missing_field("kind"));
  if (!tag->is_string()) return Error::invalid_argument(invalid_type(*tag, "variant identifier"));
  const std::string kind = tag->get<std::string>();
  bool known = false;
  for (std::string_view k : kKinds) known = known || k == kind;
  if (!known) {
    return Error::invalid_argument("unknown variant `" + kind +
                                   "`, expected one of `upsert_issue`, `tombstone_issue`, `upsert_comment`, "
                                   "`tombstone_comment`");
  }
  return read_variant(kind, Fields(value));
}

void write_workspace_registry(OrderedJson &record, const std::optional<WorkspaceRegistry> &registry) {
  if (!registry) {
    record["registry"] = nullptr;
    return;
  }
  OrderedJson entries = OrderedJson::array();
  for (const RemoteWorkspaceEntry &e : registry->workspaces) {
    OrderedJson entry = OrderedJson::object();
    entry["key"] = e.key;
    entry["name"] = e.name;
    entry["remoteRoot"] = e.remote_root;
    if (e.created_at) entry["createdAt"] = *e.created_at;
    if (e.updated_at) entry["updatedAt"] = *e.updated_at;
    if (e.archived) entry["archived"] = *e.archived;
    if (e.legacy) entry["legacy"] = *e.legacy;
    if (e.refused) entry["refused"] = *e.refused;
    entries.push_back(std::move(entry));
  }
  OrderedJson out = OrderedJson::object();
  out["version"] = registry->version;
  out["updatedAt"] = registry->updated_at;
  out["workspaces"] = std::move(entries);
  record["registry"] = std::move(out);
}

void write_remote_workspace(OrderedJson &record, const std::optional<OrderedJson> &workspace) {
  record["remoteWorkspace"] = workspace ? *workspace : OrderedJson(nullptr);
}

void write_remote_issues(OrderedJson &record, const std::vector<RemoteIssue> &issues) {
  OrderedJson out = OrderedJson::array();
  for (const RemoteIssue &issue : issues) {
    OrderedJson item = OrderedJson::object();
    item["number"] = issue.number;
    item["title"] = issue.title;
    item["body"] = issue.body;
    item["state"] = issue.state;
    item["labels"] = issue.labels;
    out.push_back(std::move(item));
  }
  record["remoteIssues"] = std::move(out);
}

const OrderedJson *get_documents_member(const OrderedJson &value) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find("documents");
  return it == value.end() ? nullptr : &*it;
}

namespace {
template <class J>
J &description_of(J &value) {
  if (value.is_null()) value = J::object();
  if (!value.contains("description")) value["description"] = nullptr;
  return value["description"];
}
}  // namespace

OrderedJson &description_member_mut(OrderedJson &value) { return description_of(value); }
Json &description_member_mut(Json &value) { return description_of(value); }

}  // namespace vc::sync
