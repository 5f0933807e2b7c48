// The collaboration feed both providers answer with: flat feed items of a
// repository's recent activity for the Sync Center's collaboration view.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace vc::sync {

struct CollabFeedItem {
  std::string id;
  std::string type_label;
  std::string actor;
  std::string title;
  std::string body;
  std::string url;
  std::string created_at;
};

// {events: [{id, typeLabel, actor, title, body, url, createdAt}]}.
OrderedJson collab_feed_json(const std::vector<CollabFeedItem> &items);

}  // namespace vc::sync
