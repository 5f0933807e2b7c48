#include "sync/gitlab/collab_feed.h"

#include <algorithm>

#include "sync/github/client.h"
#include "sync/gitlab/auth.h"
#include "sync/text_rules.h"

namespace vc::sync::gitlab {

std::vector<github::CollabFeedItem> gitlab_feed_items(const OrderedJson &answer) {
  std::vector<github::CollabFeedItem> items;
  if (!answer.is_array()) return items;
  items.reserve(answer.size());
  const auto text = [](const OrderedJson &value, std::string_view name) {
    return json_string_member(value, name).value_or("");
  };
  for (const OrderedJson &event : answer) {
    github::CollabFeedItem item;
    if (event.is_object()) {
      if (const auto id = event.find("id"); id != event.end()) item.id = dump_json(*id);
      if (const auto author = event.find("author"); author != event.end()) item.actor = text(*author, "username");
      if (const auto note = event.find("note"); note != event.end()) item.body = text(*note, "body");
    }
    item.type_label = text(event, "target_type");
    item.title = text(event, "action_name") + " " + item.type_label;
    if (item.body.empty()) item.body = text(event, "target_title");
    item.created_at = text(event, "created_at");
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<github::CollabFeedItem> merge_feed_items(std::vector<github::CollabFeedItem> items) {
  std::stable_sort(items.begin(), items.end(), [](const github::CollabFeedItem &a, const github::CollabFeedItem &b) {
    return a.created_at > b.created_at;
  });
  return items;
}

Result<OrderedJson> gitlab_collab_feed(const GitlabSettings &settings, const std::string &owner,
                                       const std::string &repo) {
  VC_TRY(const GitlabToken token, gitlab_access_token(settings));
  VC_TRY(const HttpClient client, gitlab_client());
  const std::string events = settings.api_base + "/projects/" + github::form_encode(owner + "/" + repo) + "/events";
  std::vector<github::CollabFeedItem> items;
  for (const FeedQuery &query : kFeedQueries) {
    const std::string url = events + "?action=" + std::string(query.action) +
                            "&target_type=" + std::string(query.target_type);
    VC_TRY(const OrderedJson answer, gitlab_request_json(client, "GET", url, token, std::nullopt));
    std::vector<github::CollabFeedItem> some = gitlab_feed_items(answer);
    items.insert(items.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
  }
  return github::collab_feed_json(merge_feed_items(std::move(items)));
}

}  // namespace vc::sync::gitlab
