/*
 * Gathers the GraphQL query and mutation texts used by the discussion and repository commands into
 * one read-only table of name and text pairs.
 */
#include "sync/github/graphql_documents.h"

#include <array>

#include "sync/github/discussions.h"
#include "sync/github/repo_commands.h"

namespace vc::sync::github {

std::span<const GraphqlDocument> graphql_documents() {
  // Static because the returned span only points at the array: a local one would be gone once the
  // call returns. The first call builds it and later calls share it.
  static const std::array documents{
      GraphqlDocument{"accessible repositories", kAccessibleReposQuery},
      GraphqlDocument{"discussion category", kDiscussionCategoryQuery},
      GraphqlDocument{"list discussions", kListDiscussionsQuery},
      GraphqlDocument{"get discussion", kGetDiscussionQuery},
      GraphqlDocument{"create discussion", kCreateDiscussionMutation},
      GraphqlDocument{"update discussion", kUpdateDiscussionMutation},
      GraphqlDocument{"discussion comments", kDiscussionCommentsQuery},
      GraphqlDocument{"add discussion comment", kAddDiscussionCommentMutation},
      GraphqlDocument{"update discussion comment", kUpdateDiscussionCommentMutation},
      GraphqlDocument{"delete discussion comment", kDeleteDiscussionCommentMutation},
  };
  return documents;
}

}  // namespace vc::sync::github
