// The collaboration feed of a GitLab project: the issues and merge requests
// opened and the comments written, from the project's event stream, as the
// shared feed items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sync/core/feed.h"
#include "sync/gitlab/client.h"

namespace vc::sync::gitlab {

// The event kinds the feed asks for, one request each: GitLab filters the
// event stream by one target type at a time (a list is refused), and a
// comment is recorded as "commented", not "created".
struct FeedQuery {
  std::string_view action;
  std::string_view target_type;
};
inline constexpr FeedQuery kFeedQueries[] = {
    {"created", "issue"}, {"created", "merge_request"}, {"commented", "note"}};

// The feed items of one events answer, one per element, in its order;
// anything but an array gives none.
std::vector<CollabFeedItem> gitlab_feed_items(const OrderedJson &answer);

// The items of the answers together, newest first by "created_at" (items
// of equal time keep the order they came in).
std::vector<CollabFeedItem> merge_feed_items(std::vector<CollabFeedItem> items);

Result<OrderedJson> gitlab_collab_feed(const GitlabSettings &settings, const std::string &owner,
                                       const std::string &repo);

}  // namespace vc::sync::gitlab
