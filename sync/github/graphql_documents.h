// Every GraphQL document the GitHub commands send, by name. A document is
// registered here where it is defined, so that the tests check each one
// against GitHub's published schema (sync/github/graphql_documents_test.cpp).
#pragma once

#include <span>
#include <string_view>

namespace vc::sync::github {

struct GraphqlDocument {
  std::string_view name;
  std::string_view text;
};

std::span<const GraphqlDocument> graphql_documents();

}  // namespace vc::sync::github
