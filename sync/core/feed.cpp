/*
 * Copies each feed item's strings, in input order, into an `events` array inside one JSON object;
 * with no items the array is still there, only empty.
 */
#include "sync/core/feed.h"

namespace vc::sync {

OrderedJson collab_feed_json(const std::vector<CollabFeedItem> &items) {
  OrderedJson events = OrderedJson::array();
  for (const CollabFeedItem &item : items) {
    OrderedJson e = OrderedJson::object();
    e["id"] = item.id;
    e["typeLabel"] = item.type_label;
    e["actor"] = item.actor;
    e["title"] = item.title;
    e["body"] = item.body;
    e["url"] = item.url;
    e["createdAt"] = item.created_at;
    events.push_back(std::move(e));
  }
  OrderedJson out = OrderedJson::object();
  out["events"] = std::move(events);
  return out;
}

}  // namespace vc::sync
