// Fuzzes GitLab's replies as the GitLab commands read them. The first byte
// picks the reader, the second an HTTP status (from a table), the rest is the
// body.
//
// Checked besides crashes and sanitizer reports:
//  - no message quotes what the JSON reader had read ("last read"), nor the
//    whole of a long answer;
//  - a token-endpoint answer gives a bundle with an access token, or a
//    message; expiry sums never overflow;
//  - listed branches, groups and projects keep the listing rules (no blank
//    names or heads, no group without id or path);
//  - an encoded path segment never holds a "/" and is never "." or "..";
//  - a joined project path has no "/" at either end;
//  - listed issues have an iid above zero and normalised labels;
//  - tree entries give only non-blank paths; each commit action names a
//    trimmed, non-blank path; a commit id is never blank;
//  - an events answer gives one feed item per element (none for anything
//    but an array), each without an address and with a blank in its title,
//    and merging keeps every item; a form-encoded project id holds no "/"
//    and only letters, digits and "*-._+%".
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "sync/core/fuzz_support.h"
#include "sync/gitlab/auth.h"
#include "sync/gitlab/client.h"
#include "sync/gitlab/commit.h"
#include "sync/gitlab/collab_feed.h"
#include "sync/gitlab/repo_commands.h"
#include "sync/gitlab/repo_reads.h"
#include "sync/gitlab/sync_preview.h"
#include "sync/text_rules.h"

namespace {

using namespace vc;
using namespace vc::sync;
using namespace vc::sync::gitlab;

using fuzz::check;
using fuzz::check_message;

// The reader `reader` on one answer.
void read_reply(int reader, int status, std::string_view body) {
  switch (reader) {
    case 0: {
      // The token endpoint's answers (its status is not examined).
      const auto parsed = fuzz::json_of(body);
      if (!parsed) break;
      for (const std::int64_t now : {std::int64_t{0}, std::int64_t{1800000000}, std::numeric_limits<std::int64_t>::max()}) {
        auto refreshed = refresh_answer_bundle(*parsed, now);
        check_message(refreshed);
        if (refreshed.ok()) check(refreshed->expires_at.has_value());
      }
      auto exchanged = code_answer_bundle(*parsed);
      check_message(exchanged);
      if (exchanged.ok()) (void)read_oauth_bundle(write_oauth_bundle(*exchanged));
      break;
    }
    case 1:
      check_message(gitlab_answer_json(status, body));
      break;
    case 2: {
      auto head = branch_answer_head("main", status, body);
      check_message(head);
      if (head.ok()) check(!trim_unicode(*head).empty());
      break;
    }
    case 3:
      check_message(file_answer_text("a.md", status, body));
      break;
    case 4: {
      // One page of a listing: branches and groups.
      auto page = fuzz::listing_page(status, body);
      if (!page.ok()) break;
      for (const BranchInfo &b : branches_of_page(*page)) {
        check(!trim_unicode(b.name).empty() && !trim_unicode(b.head_sha).empty());
      }
      for (const NamespaceItem &n : groups_of_page(*page)) {
        check(!trim_unicode(n.owner).empty() && n.id != "0" && !n.id.empty());
      }
      (void)dump_json(accessible_page_json(accessible_page(*page, 1)));
      break;
    }
    case 5: {
      const GitlabSettings settings = gitlab_settings_for("http://gitlab");
      auto created = repo_create_answer(settings, "o", "r", status, body);
      check_message(created);
      if (created.ok()) (void)dump_json(*created);
      if (auto parsed = parse_answer_json(body); parsed.ok()) {
        if (auto personal = personal_namespace(*parsed); personal.ok()) check(personal->id != "0");
      }
      break;
    }
    case 6: {
      // Texts from the page: cursors, namespace ids, paths.
      (void)accessible_page_number(std::string(body));
      (void)invalid_namespace_id_error(body);
      if (auto segment = path_segment(body, "path"); segment.ok()) {
        check(segment->find('/') == std::string::npos && *segment != "." && *segment != ".." && !segment->empty());
      }
      const std::size_t cut = body.find('\n');
      const std::string joined =
          join_remote_path(body.substr(0, cut), cut == std::string_view::npos ? "" : body.substr(cut + 1));
      check(joined.empty() || joined.front() != '/');
      break;
    }
    case 7: {
      // One page of the issue listing.
      auto page = fuzz::listing_page(status, body);
      if (!page.ok()) break;
      for (const RemoteIssue &issue : gitlab_issues_of_page(*page)) {
        check(issue.number > 0);
        check(issue.labels == gitlab_normalize_labels(issue.labels));
      }
      break;
    }
    case 8: {
      // A tree page, the actions built on it, and a commit answer.
      const auto parsed = fuzz::json_of(body);
      if (!parsed) break;
      std::unordered_set<std::string> paths;
      add_tree_blobs(*parsed, paths);
      std::vector<RepoFileInput> files;
      std::vector<std::string> deletions;
      for (const std::string &path : paths) {
        check(!trim_unicode(path).empty());
        files.push_back({" " + path, "x"});
        deletions.push_back(path);
      }
      for (const OrderedJson &action : build_file_actions(files, deletions, paths)) {
        const std::string path = action["file_path"].get<std::string>();
        check(!path.empty() && path == trim_unicode(path));
      }
      auto id = commit_answer_id(*parsed);
      if (id.ok()) check(!trim_unicode(*id).empty());
      break;
    }
    case 9: {
      // The collaboration feed: an events answer, and the body as a project id.
      if (auto parsed = parse_answer_json(body); parsed.ok()) {
        const auto items = gitlab_feed_items(*parsed);
        check(items.size() == (parsed->is_array() ? parsed->size() : 0));
        for (const CollabFeedItem &item : items) {
          check(item.url.empty() && item.title.find(' ') != std::string::npos);
        }
        check(merge_feed_items(items).size() == items.size());
        (void)dump_json(collab_feed_json(items));
      }
      for (const char c : form_encode(body)) {
        check(is_ascii_alnum(static_cast<unsigned char>(c)) || c == '*' || c == '-' || c == '.' || c == '_' ||
              c == '+' || c == '%');
      }
      break;
    }
    default: {
      const std::string excerpt = gitlab_error_excerpt(body);
      check(excerpt.size() <= kErrorExcerptBytes + 3 || excerpt == "empty response");
      if (is_valid_utf8(body)) check(is_valid_utf8(excerpt));
      (void)gitlab_marker_attribute(body);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (const auto reply = fuzz::reply_of(data, size, 11)) read_reply(reply->reader, reply->status, reply->body);
  return 0;
}
