// The collaboration feed: a repository's recent public events (issues, pull
// requests, issue comments and pushes) as flat feed items for the Sync
// Center's collaboration view.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sync/github/client.h"

namespace vc::sync::github {

struct CollabFeedItem {
  std::string id;
  std::string type_label;
  std::string actor;
  std::string title;
  std::string body;
  std::string url;
  std::string created_at;
};

// The items of an events answer, in its order; other kinds are skipped and
// anything that is not an array gives none.
std::vector<CollabFeedItem> collab_feed_items(const OrderedJson &answer);
OrderedJson collab_feed_json(const std::vector<CollabFeedItem> &items);

Result<OrderedJson> github_collab_feed(const GithubSettings &settings, const std::string &owner,
                                       const std::string &repo);

}  // namespace vc::sync::github
