// Fuzzes GitHub's replies as the GitHub commands read them. The first byte
// picks the reader, the second an HTTP status (from a table), the rest is the
// body.
//
// Checked besides crashes and sanitizer reports:
//  - no message quotes what the JSON reader had read ("last read");
//  - excerpts and clamped bodies of valid UTF-8 stay valid UTF-8, within
//    their limits;
//  - an encoded repository path never holds a "." or ".." segment.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/text.h"
#include "sync/auth_records.h"
#include "sync/github/auth.h"
#include "sync/github/client.h"
#include "sync/github/repo_reads.h"
#include "sync/records.h"
#include "sync/text_rules.h"

namespace {

using namespace vc;
using namespace vc::sync;
using namespace vc::sync::github;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

template <class T>
void check_message(const Result<T> &r) {
  if (!r.ok()) check(r.error().find("last read") == std::string::npos);
}

std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const int mode = data[0] % 8;
  static constexpr int kStatuses[] = {200, 201, 204, 301, 400, 401, 403, 404, 409, 422, 429, 500, 502, 99};
  const int status = kStatuses[data[1] % std::size(kStatuses)];
  const std::string_view body(reinterpret_cast<const char *>(data + 2), size - 2);
  // Error messages may quote an excerpt of the answer: a body that itself
  // holds the reader's words says nothing about the reader.
  if (body.find("last read") != std::string_view::npos) return 0;
  switch (mode) {
    case 0: {
      auto parsed = parse_answer_json(body);
      check_message(parsed);
      if (!parsed.ok()) break;
      const GithubSettings settings{"http://api", "http://web", "client", "pages"};
      check_message(device_flow_start_answer(settings, *parsed));
      check_message(device_token_answer(*parsed));
      (void)json_u64_member(*parsed, "expires_in");
      (void)get_documents_member(*parsed);
      break;
    }
    case 1:
      check_message(rest_answer_json("GET", "http://api/x", status, body));
      break;
    case 2:
      check_message(graphql_answer_data(status, body));
      break;
    case 3:
      check_message(branch_ref_answer("main", status, body));
      break;
    case 4:
      check_message(file_answer_text("a.md", status, body));
      break;
    case 5:
      check_message(read_oauth_bundle(body));
      break;
    case 6: {
      auto parsed = parse_json(body);
      if (!parsed.ok()) break;
      (void)read_sync_issue_operation(*parsed);
      (void)read_repo_file_input(*parsed);
      break;
    }
    default: {
      const std::string excerpt = error_body_excerpt(body);
      check(excerpt.size() <= kErrorExcerptBytes + 3 || excerpt == "empty response");
      if (is_valid_utf8(body)) {
        check(is_valid_utf8(excerpt));
        const std::string clamped = clamp_github_body(body);
        check(chars(clamped) <= kGithubBodyChars);
        check(is_valid_utf8(clamped));
        check(is_valid_utf8(clamp_github_title(body)));
      }
      (void)marker_attribute(body, "documentId");
      (void)link_next(body);
      if (auto path = encode_repo_subpath(body, "path"); path.ok()) {
        for (std::string_view seg : {std::string_view("/./"), std::string_view("/../")}) {
          check(("/" + *path + "/").find(seg) == std::string::npos);
        }
      }
      break;
    }
  }
  return 0;
}
