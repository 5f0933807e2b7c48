#include "sync/github/graphql_documents.h"

namespace vc::sync::github {

// The commands of sign-in and repository reads send no GraphQL; the
// repository, discussion and feed commands add theirs here.
std::span<const GraphqlDocument> graphql_documents() { return {}; }

}  // namespace vc::sync::github
