// Fuzzes the analyser's routines over file contents and names: the fence
// chosen for a file can never be closed by the file's own text, and a
// section marker's title can never end the comment it sits in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analyzer/classify.h"
#include "analyzer/text_routines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  const std::string text = vc::analyzer::lossy_text(bytes);

  (void)vc::analyzer::looks_binary(bytes);
  (void)vc::analyzer::looks_minified(text);
  if (vc::analyzer::estimate_tokens(text) < 1) __builtin_trap();
  (void)vc::analyzer::take_chars(text, size / 2);
  (void)vc::analyzer::is_blank(text);

  const std::string fence = vc::analyzer::code_fence(text);
  if (fence.size() < 3 || text.find(fence) != std::string::npos) __builtin_trap();

  const std::string marker = vc::analyzer::write_section_marker(text);
  if (marker.find("-->") != marker.size() - 3) __builtin_trap();

  (void)vc::analyzer::language_for_path(text);
  (void)vc::analyzer::is_candidate_file(text);
  (void)vc::analyzer::relative_display_path(text, "/work/project");
  return 0;
}
