/*
 * Pins the exact JSON text of the mappings, member order included: optionals without a value must
 * vanish instead of showing as null, for documents and comments alike.
 */
#include "sync/core/issue_phase.h"

#include <gtest/gtest.h>

namespace vc::sync {
namespace {

TEST(IssueOps, MappingsLeaveAbsentMembersOut) {
  IssueMappings m;
  m.documents.push_back({"d1", 4, std::nullopt});
  m.documents.push_back({"d2", std::nullopt, 9});
  m.comments.push_back({"c1", std::nullopt, 9, std::nullopt, std::string("DC_x")});
  EXPECT_EQ(dump_json(issue_mappings_json(m)),
            R"({"documents":[{"documentId":"d1","issueNumber":4},{"documentId":"d2","discussionNumber":9}],)"
            R"("comments":[{"commentId":"c1","discussionNumber":9,"remoteCommentNodeId":"DC_x"}]})");
}

}  // namespace
}  // namespace vc::sync
