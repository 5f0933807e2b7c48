// Fuzzes the reading of the AI command-line tools' output: the first input
// byte picks the exit code, the rest is split into standard output and
// standard error at the first NUL; the Gemini reply reader, the JSON object
// scan and the git error classifier run over it. A message quotes a long
// standard error by an excerpt only, and an excerpt of valid text is valid
// text within its size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/text.h"
#include "bridge/cli.h"
#include "bridge/git_clone.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t status = data[0] & 1u;
  const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
  const std::size_t nul = rest.find('\0');
  vc::bridge::ProcessOutput output;
  output.status = status;
  output.out = std::string(rest.substr(0, nul));
  output.err = nul == std::string_view::npos ? std::string() : std::string(rest.substr(nul + 1));
  if (auto reply = vc::bridge::read_gemini_reply(output); reply.ok()) {
    if (reply->content.empty()) __builtin_trap();  // a reply is never empty
    (void)vc::dump_json(vc::bridge::to_json(*reply));
  } else {
    const std::string_view err = vc::trim_unicode(output.err);
    if (err.size() > vc::bridge::kOutputExcerptBytes && reply.error().find(err) != std::string::npos) __builtin_trap();
  }
  const std::string excerpt = vc::bridge::output_excerpt(rest);
  if (excerpt.size() > vc::bridge::kOutputExcerptBytes + 5) __builtin_trap();
  if (vc::is_valid_utf8(rest) && !vc::is_valid_utf8(excerpt)) __builtin_trap();
  if (auto object = vc::bridge::first_json_object(rest)) {
    if (object->front() != '{' || object->back() != '}') __builtin_trap();
  }
  (void)vc::bridge::classify_git_error(rest);
  return 0;
}
