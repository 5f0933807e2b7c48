#include "sync/gitlab/collab_feed.h"

#include <algorithm>

#include "sync/gitlab/auth.h"
#include "sync/text_rules.h"

namespace vc::sync::gitlab {

std::vector<CollabFeedItem> gitlab_feed_items(const OrderedJson &answer) {
  std::vector<CollabFeedItem> items;
  if (!answer.is_array()) return items;
  items.reserve(answer.size());
  const auto text = [](const OrderedJson &value, std::string_view name) {
    return json_string_member(value, name).value_or("");
  };
  for (const OrderedJson &event : answer) {
    CollabFeedItem item;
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

std::vector<CollabFeedItem> merge_feed_items(std::vector<CollabFeedItem> items) {
  std::stable_sort(items.begin(), items.end(), [](const CollabFeedItem &a, const CollabFeedItem &b) {
    return a.created_at > b.created_at;
  });
  return items;
}

Result<OrderedJson> gitlab_collab_feed(const GitlabSettings &settings, const std::string &owner,
                                       const std::string &repo) {
  VC_TRY(const GitlabSession session, open_gitlab_session(settings));
  const RestApi api = gitlab_api(session.client, session.token);
  const std::string events = settings.api_base + "/projects/" + form_encode(owner + "/" + repo) + "/events";
  std::vector<CollabFeedItem> items;
  for (const FeedQuery &query : kFeedQueries) {
    const std::string url = events + "?action=" + std::string(query.action) +
                            "&target_type=" + std::string(query.target_type);
    VC_TRY(const OrderedJson answer, api.json("GET", url));
    std::vector<CollabFeedItem> some = gitlab_feed_items(answer);
    items.insert(items.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
  }
  return collab_feed_json(merge_feed_items(std::move(items)));
}

}  // namespace vc::sync::gitlab
