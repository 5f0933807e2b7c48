// The collaboration feed: a repository's recent public events (issues, pull
// requests, issue comments and pushes) as flat feed items for the Sync
// Center's collaboration view.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sync/core/feed.h"
#include "sync/github/client.h"

namespace vc::sync::github {

// The items of an events answer, in its order; other kinds are skipped and
// anything that is not an array gives none.
std::vector<CollabFeedItem> collab_feed_items(const OrderedJson &answer);

Result<OrderedJson> github_collab_feed(const GithubSettings &settings, const std::string &owner,
                                       const std::string &repo);

}  // namespace vc::sync::github
