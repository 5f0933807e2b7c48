// Fuzzes GitHub's replies as the GitHub commands read them. The first byte
// picks the reader, the second an HTTP status (from a table), the rest is the
// body.
//
// Checked besides crashes and sanitizer reports:
//  - no message quotes what the JSON reader had read ("last read"), nor the
//    whole of a long answer;
//  - excerpts and clamped bodies of valid UTF-8 stay valid UTF-8, within
//    their limits;
//  - an encoded repository path never holds a "." or ".." segment;
//  - listed branches, organisations and issues keep the listing rules (no
//    blank names, no issue 0, labels normalised);
//  - a repository or workspace folder that is accepted, from an argument or
//    from a registry entry, is a relative folder without ".", ".." or empty
//    segments and without backslashes;
//  - a SHA read from a Git database answer is never empty;
//  - the file and deletion paths a sync apply or a Pages publish accepts are
//    plain relative paths, within the publish size limit;
//  - collaboration feed items come only from the four event kinds, and a
//    comment written by a mutation always has a node id.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/text.h"
#include "sync/auth_records.h"
#include "sync/core/fuzz_support.h"
#include "sync/core/preview.h"
#include "sync/github/apply.h"
#include "sync/github/auth.h"
#include "sync/github/client.h"
#include "sync/github/collab_feed.h"
#include "sync/github/discussions.h"
#include "sync/github/git_data.h"
#include "sync/github/issue_ops.h"
#include "sync/github/pages.h"
#include "sync/github/preview.h"
#include "sync/github/repo_commands.h"
#include "sync/github/repo_reads.h"
#include "sync/records.h"
#include "sync/text_rules.h"
#include "sync/workspace_registry.h"

namespace {

using namespace vc;
using namespace vc::sync;
using namespace vc::sync::github;

using fuzz::check;
using fuzz::check_message;
using fuzz::normalised;
using fuzz::safe_folder;

std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

const GithubSettings kSettings{"http://api", "http://web", "client", "pages"};

// The reader `reader` on one answer.
void read_reply(int reader, int status, std::string_view body) {
  switch (reader) {
    case 0: {
      const auto parsed = fuzz::json_of(body);
      if (!parsed) break;
      const GithubSettings settings{"http://api", "http://web", "client", "pages"};
      check_message(device_flow_start_answer(settings, *parsed));
      check_message(device_token_answer(*parsed));
      (void)json_u64_member(*parsed, "expires_in");
      (void)get_documents_member(*parsed);
      break;
    }
    case 1:
      check_message(rest_answer_json("GET", "http://api/x", status, body));
      break;
    case 2:
      check_message(graphql_answer_data(status, body));
      break;
    case 3:
      check_message(branch_ref_answer("main", status, body));
      break;
    case 4:
      check_message(contents_answer("a.md", status, body));
      check_message(blob_answer_text("a.md", status, body));
      break;
    case 5:
      check_message(read_oauth_bundle(body));
      break;
    case 6: {
      auto parsed = parse_json(body);
      if (!parsed.ok()) break;
      (void)read_sync_issue_operation(*parsed);
      (void)read_repo_file_input(*parsed);
      break;
    }
    case 16: {
      // The Git database answers (through the REST reader), then the body's
      // lines as the paths of a sync apply and of a Pages publish.
      auto answer = rest_answer_json("POST", "http://api/x", status, body);
      check_message(answer);
      if (answer.ok()) {
        if (auto tree = base_tree_answer(*answer); tree.ok()) check(!tree->empty());
        if (auto sha = sha_answer(*answer, "none"); sha.ok()) check(!sha->empty());
      }
      check_message(update_ref_answer("main", status, body));
      SyncApplyRequest request;
      const std::vector<std::string_view> lines = fuzz::lines_of(body);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i % 2 == 0) request.files.push_back({std::string(lines[i]), "x"});
        else {
          if (!request.delete_paths) request.delete_paths.emplace();
          request.delete_paths->emplace_back(lines[i]);
        }
      }
      request.files.push_back({"r/manifest.json", "{}"});
      request.files.push_back({"r/workspace.json", "{}"});
      if (auto deletions = validate_sync_payload(request, "r"); deletions.ok()) {
        for (const RepoFileInput &f : request.files) check(safe_folder(trim_unicode(f.path)));
        for (const std::string &d : *deletions) check(safe_folder(d));
      }
      if (auto files = normalize_publish_files(request.files); files.ok()) {
        for (const RepoFileInput &f : *files) check(safe_folder(f.path));
      }
      break;
    }
    case 17: {
      auto parsed = parse_answer_json(body);
      if (!parsed.ok()) break;
      for (const CollabFeedItem &item : collab_feed_items(*parsed)) {
        check(item.type_label == "IssuesEvent" || item.type_label == "PullRequestEvent" ||
              item.type_label == "IssueCommentEvent" || item.type_label == "PushEvent");
      }
      (void)dump_json(collab_feed_json(collab_feed_items(*parsed)));
      for (std::string_view mutation : {std::string_view("addDiscussionComment"), std::string_view("updateDiscussionComment")}) {
        if (auto written = comment_mutation_answer(*parsed, mutation); written.ok()) check(!written->node_id.empty());
      }
      break;
    }
    case 8: {
      // One page of a REST listing: branches, organisations, issues.
      auto page = fuzz::listing_page(status, body);
      if (!page.ok()) break;
      for (const BranchInfo &b : branches_of_page(*page)) {
        check(!trim_unicode(b.name).empty() && !trim_unicode(b.head_sha).empty());
      }
      for (const NamespaceItem &n : organizations_of_page(*page)) check(!trim_unicode(n.owner).empty());
      std::vector<RemoteIssue> issues = issues_of_page(*page);
      for (const RemoteIssue &i : issues) check(i.number != 0 && normalised(i.labels));
      OrderedJson record = OrderedJson::object();
      write_remote_issues(record, issues);
      (void)dump_json(record);
      break;
    }
    case 9: {
      auto created = repo_create_answer(kSettings, "o", "r", status, body);
      check_message(created);
      if (created.ok()) (void)dump_json(*created);
      if (auto parsed = parse_answer_json(body); parsed.ok()) (void)personal_namespace(*parsed, "o");
      break;
    }
    case 10: {
      auto data_value = graphql_answer_data(status, body);
      check_message(data_value);
      if (!data_value.ok()) break;
      if (auto page = accessible_repo_page(*data_value); page.ok()) (void)dump_json(accessible_page_json(*page));
      break;
    }
    case 11: {
      auto data_value = graphql_answer_data(status, body);
      if (!data_value.ok()) break;
      const OrderedJson &d = *data_value;
      if (auto target = discussion_category_answer(d); target.ok()) {
        check(!target->repository_id.empty() && !trim_unicode(target->category_id).empty());
      }
      if (auto page = discussions_page_answer(d); page.ok()) {
        for (const RemoteDiscussion &item : page->discussions) check(item.number != 0 && !item.node_id.empty());
      }
      if (auto one = discussion_answer(d, 7)) check(!one->node_id.empty());
      for (std::string_view mutation : {std::string_view("createDiscussion"), std::string_view("updateDiscussion")}) {
        if (auto made = discussion_mutation_answer(d, mutation); made.ok()) check(!made->node_id.empty());
      }
      DiscussionCommentIndex index;
      std::map<std::string, std::string> nodes;
      (void)discussion_comments_page_answer(d, index, nodes);
      for (const auto &[id, comment] : index.by_comment_id) check(comment.comment_id == id && !comment.node_id.empty());
      break;
    }
    case 12: {
      // A registry file as a collaborator may have written it.
      const auto read = read_workspace_registry(body, kDefaultRepoRoot);
      if (!read.ok()) {
        // Only nesting past the limit fails, with a short message.
        check(is_json_too_deep(read.failure()) && read.error().size() < 200);
        break;
      }
      const std::optional<WorkspaceRegistry> &registry = *read;
      if (!registry) break;
      for (const RemoteWorkspaceEntry &e : registry->workspaces) {
        check(!e.key.empty() && e.key == ascii_lower(e.key) && !e.name.empty());
        // An unsafe folder is listed, refused with its reason.
        check(e.refused.has_value() != safe_folder(e.remote_root));
      }
      OrderedJson record = OrderedJson::object();
      write_workspace_registry(record, registry);
      (void)dump_json(record);
      break;
    }
    case 13: {
      const std::optional<std::string> given{std::string(body)};
      if (auto root = normalize_repo_root(given); root.ok()) check(safe_folder(*root));
      if (auto root = normalize_remote_root(given); root.ok()) check(safe_folder(*root));
      if (auto root = normalize_repo_root(given); root.ok()) {
        if (auto registry = read_workspace_registry(R"({"workspaces":[{"key":"k"}]})", *root).value()) {
          for (const RemoteWorkspaceEntry &e : registry->workspaces) check(safe_folder(e.remote_root));
        }
      }
      break;
    }
    case 14: {
      // A remote workspace record annotated by issues whose bodies are the
      // input's lines.
      const std::size_t cut = body.find('\n');
      const std::string_view file = body.substr(0, cut);
      auto read = read_remote_sync_json(std::string(file), "workspace.json");
      if (!read.ok() || !*read) break;
      std::optional<Json> workspace = std::move(read).value();
      std::vector<RemoteIssue> issues;
      std::uint64_t number = 1;
      for (std::string_view line : fuzz::lines_of(cut == std::string_view::npos ? std::string_view() : body.substr(cut + 1))) {
        issues.push_back({number++, "t", std::string(line), "open", {"a"}});
      }
      annotate_remote_workspace(*workspace, issues);
      OrderedJson record = OrderedJson::object();
      write_remote_workspace(record, OrderedJson(*workspace));
      (void)dump_json(record);
      break;
    }
    default: {
      const std::string excerpt = error_body_excerpt(body);
      check(excerpt.size() <= kErrorExcerptBytes + 3 || excerpt == "empty response");
      if (is_valid_utf8(body)) {
        check(is_valid_utf8(excerpt));
        const std::string clamped = clamp_github_body(body);
        check(chars(clamped) <= kGithubBodyChars);
        check(is_valid_utf8(clamped));
        check(is_valid_utf8(clamp_github_title(body)));
      }
      (void)marker_attribute(body, "documentId");
      (void)link_next(body);
      if (auto path = encode_subpath(body, "path"); path.ok()) {
        for (std::string_view seg : {std::string_view("/./"), std::string_view("/../")}) {
          check(("/" + *path + "/").find(seg) == std::string::npos);
        }
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (const auto reply = fuzz::reply_of(data, size, 18)) read_reply(reply->reader, reply->status, reply->body);
  return 0;
}
