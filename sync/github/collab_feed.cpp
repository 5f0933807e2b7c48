#include "sync/github/collab_feed.h"

#include <cstdint>

#include "sync/github/auth.h"
#include "sync/text_rules.h"

namespace vc::sync::github {
namespace {

const OrderedJson *object_member(const OrderedJson &value, const char *name) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

std::string string_of(const OrderedJson *value, const char *name) {
  return value == nullptr ? std::string() : json_string_member(*value, name).value_or("");
}

// "size" as a signed 64-bit integer; anything else counts 0.
std::int64_t push_size(const OrderedJson *payload) {
  const OrderedJson *size = payload == nullptr ? nullptr : object_member(*payload, "size");
  if (size == nullptr) return 0;
  if (size->is_number_unsigned()) {
    const std::uint64_t value = size->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(value);
  }
  if (size->is_number_integer()) return size->get<std::int64_t>();
  return 0;
}

// GitHub's events name a push's commits ("size", "commits") no longer: a
// push without either names its branch instead.
std::string push_title(const OrderedJson *payload) {
  const bool counted = payload != nullptr && (object_member(*payload, "size") != nullptr ||
                                              object_member(*payload, "commits") != nullptr);
  const std::string ref = string_of(payload, "ref");
  if (!counted && !ref.empty()) {
    constexpr std::string_view kHeads = "refs/heads/";
    return "Pushed to " + (ref.starts_with(kHeads) ? ref.substr(kHeads.size()) : ref);
  }
  return "Pushed " + std::to_string(push_size(payload)) + " commits";
}

}  // namespace

std::vector<CollabFeedItem> collab_feed_items(const OrderedJson &answer) {
  std::vector<CollabFeedItem> items;
  if (!answer.is_array()) return items;
  for (const OrderedJson &event : answer) {
    const std::string kind = json_string_member(event, "type").value_or("");
    if (kind != "IssuesEvent" && kind != "PullRequestEvent" && kind != "IssueCommentEvent" && kind != "PushEvent") {
      continue;
    }
    CollabFeedItem item;
    item.id = json_string_member(event, "id").value_or("");
    item.actor = string_of(object_member(event, "actor"), "login");
    item.created_at = json_string_member(event, "created_at").value_or("");
    item.type_label = kind;
    const OrderedJson *payload = object_member(event, "payload");
    if (kind == "IssuesEvent") {
      item.title = string_of(payload, "action") + " issue";
      const OrderedJson *issue = payload == nullptr ? nullptr : object_member(*payload, "issue");
      item.body = string_of(issue, "title");
      item.url = string_of(issue, "html_url");
    } else if (kind == "PullRequestEvent") {
      item.title = kind;
    } else if (kind == "IssueCommentEvent") {
      item.title = "Commented on issue";
      const OrderedJson *comment = payload == nullptr ? nullptr : object_member(*payload, "comment");
      item.body = string_of(comment, "body");
      item.url = string_of(comment, "html_url");
    } else {
      item.title = push_title(payload);
      const OrderedJson *commits = payload == nullptr ? nullptr : object_member(*payload, "commits");
      if (commits != nullptr && commits->is_array() && !commits->empty()) {
        item.body = json_string_member(commits->front(), "message").value_or("");
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

Result<OrderedJson> github_collab_feed(const GithubSettings &settings, const std::string &owner,
                                       const std::string &repo) {
  VC_TRY(const GithubSession session, open_github_session());
  // "." and ".." would move the request to another address once the path's
  // dot segments are resolved; an empty name is left for GitHub to refuse.
  const auto dots = [](const std::string &name) { return name == "." || name == ".."; };
  if (dots(owner) || dots(repo)) {
    VC_TRY([[maybe_unused]] const std::string refused, repo_path(owner, repo));
  }
  const std::string url =
      settings.api_base + "/repos/" + encode_path_component(owner) + "/" + encode_path_component(repo) + "/events";
  VC_TRY(const OrderedJson answer, github_api(session.client, session.token).json("GET", url));
  return collab_feed_json(collab_feed_items(answer));
}

}  // namespace vc::sync::github
