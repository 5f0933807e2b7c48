// The issue phase of a sync apply: the workspace's documents and comments
// carried over as issues and their comments (GitHub's issue comments,
// GitLab's notes), one operation after another, with the mappings of what
// was written. Remote objects are found by the numbers and ids the page
// stored from earlier syncs, else by the hidden marker of their bodies, never
// by title. The provider's adapter supplies the addresses, bodies and answer
// members (IssueWire).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sync/core/paging.h"
#include "sync/core/rest.h"
#include "sync/records.h"

namespace vc::sync {

struct DocumentIssueMapping {
  std::string document_id;
  std::optional<std::uint64_t> issue_number;
  std::optional<std::uint64_t> discussion_number;
};

struct CommentIssueMapping {
  std::string comment_id;
  std::optional<std::uint64_t> issue_number;
  std::optional<std::uint64_t> discussion_number;
  std::optional<std::uint64_t> remote_comment_id;
  std::optional<std::string> remote_comment_node_id;
};

struct IssueMappings {
  std::vector<DocumentIssueMapping> documents;
  std::vector<CommentIssueMapping> comments;
};

// {documents, comments}; absent members are left out.
OrderedJson issue_mappings_json(const IssueMappings &mappings);

// The document marker of an issue body, and the comment marker of a comment's.
std::optional<std::string> document_marker(std::string_view body);
std::optional<std::string> comment_marker(std::string_view body);

// The value under the key, or none.
template <class Map, class Key>
auto lookup(const Map &map, const Key &key) -> std::optional<typename Map::mapped_type> {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// One repository's issues and their comments at a provider, as the issue
// phase writes them.
class IssueWire {
 public:
  virtual ~IssueWire() = default;
  virtual const RestApi &api() const = 0;
  // Every issue of the repository, in the provider's listing order.
  virtual Result<std::vector<RemoteIssue>> list_issues() const = 0;
  // With a number, updates (and reopens) that issue; without, creates one.
  // Gives the issue number of the answer.
  virtual Result<std::uint64_t> write_issue(const UpsertIssue &op,
                                            const std::optional<std::uint64_t> &number) const = 0;
  // Closes the issue with the tombstone's body; gives the number answered.
  virtual Result<std::uint64_t> close_issue(const TombstoneIssue &op, std::uint64_t number) const = 0;
  // The listing of one issue's comments: its texts and the address of a page.
  virtual const ListingMessages &comment_listing() const = 0;
  virtual std::string comments_page(std::uint64_t issue, std::size_t page) const = 0;
  // With an id, updates that comment; without, adds one to the issue. Gives
  // the comment id of the answer.
  virtual Result<std::uint64_t> write_comment(std::uint64_t issue, const std::optional<std::uint64_t> &id,
                                              std::string_view body) const = 0;
  // Deletes the comment the tombstone names; nothing when it names none.
  virtual Status delete_comment(const TombstoneComment &op) const = 0;
};

// Sends a DELETE of one remote object. A 2xx answer or one saying the object
// is already gone (404, 410) counts as deleted; any other status is a
// failure, so that an object that stays is never reported removed: `refused`
// gives its message (with the body read when `read_body`).
Status delete_remote(const RestApi &api, const std::string &url, bool read_body,
                     const std::function<Error(const Answer &answer)> &refused);

// Lists the issues, then runs the operations in order, appending to
// `mappings`. The first failure ends the phase; `mappings` then holds what
// the completed operations wrote. Besides the listed issues' markers it
// keeps, per issue, the comments' markers, read the first time a comment
// without a known id is written to that issue: a comment written by an
// earlier try whose answer was lost is then updated instead of posted twice.
Status run_issue_phase(const IssueWire &wire, const std::vector<SyncIssueOperationInput> &operations,
                       IssueMappings &mappings);

}  // namespace vc::sync
