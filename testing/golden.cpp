#include "testing/golden.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/temp_dir.h"
#include "testing/test_data.h"

namespace vc::testing {
namespace {

// Up to `count` bytes from `at`, with line ends, quotes and other
// unprintable bytes escaped.
std::string excerpt(std::string_view text, std::size_t at, std::size_t count) {
  std::string out = "\"";
  for (std::size_t i = at; i < text.size() && i < at + count; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '"' || c == '\\') out += {'\\', static_cast<char>(c)};
    else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (at + count < text.size()) out += "...";
  return out + "\"";
}

}  // namespace

std::string digest_line(std::string_view name, std::string_view output) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const unsigned char c : output) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(h));
  return std::string(name) + " " + std::to_string(output.size()) + " " + digest + "\n";
}

bool updating_golden() {
  const char *value = std::getenv("VC_UPDATE_GOLDEN");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

::testing::AssertionResult matches_golden(std::string_view relative_path, std::string_view actual) {
  const std::filesystem::path path = test_data_path(relative_path);
  if (updating_golden()) write_file(path, actual);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return ::testing::AssertionFailure() << "missing golden file " << path.string()
                                         << " (run with VC_UPDATE_GOLDEN=1 to write it)";
  }
  const std::string expected = read_file(path);
  if (expected == actual) return ::testing::AssertionSuccess();

  const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const std::size_t at = static_cast<std::size_t>(mismatch.first - expected.begin());
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(expected.begin(), mismatch.first, '\n'));
  // Up to 40 bytes before the difference, from the start of its line.
  std::size_t from = at < 40 ? 0 : at - 40;
  if (at > 0) {
    const std::size_t line_end = expected.rfind('\n', at - 1);
    if (line_end != std::string::npos && line_end + 1 > from) from = line_end + 1;
  }
  return ::testing::AssertionFailure()
         << "the output differs from golden file " << path.string() << " at byte " << at << " (line " << line
         << "); the file has " << expected.size() << " bytes, the output " << actual.size() << "\n"
         << "  file:   " << excerpt(expected, from, at - from + 60) << "\n"
         << "  output: " << excerpt(actual, from, at - from + 60) << "\n"
         << "Run with VC_UPDATE_GOLDEN=1 to rewrite the file if the change is intended.";
}

}  // namespace vc::testing
