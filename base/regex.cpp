/*
 * Compiles patterns with PCRE2 and runs searches and replacements with them. Regex::compile() puts
 * the compiled pattern, its work limits and the JIT stack hook into one Code block, which searches
 * only read. What a search writes goes into the caller's RegexMatch: find() stores the subject,
 * the outcome and the group offsets there, and the accessors read them back. replace_all() is a
 * loop over find(). A RegexMatch borrows pointers from the Regex it was made with, so that Regex
 * has to outlive its use in searches and in set_match_limit().
 */
#include "base/regex.h"

// Has to come before the include: pcre2.h uses it to map names such as pcre2_compile to the 8-bit
// functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vc {
namespace {

constexpr std::string_view kCompileOutOfMemory = "Out of memory compiling a regular expression";

// JIT matching runs on a stack of its own; each thread gets one on first
// use, grown on demand up to 8 MiB. When it cannot be made PCRE2 falls back
// to a small stack on the machine stack.
pcre2_jit_stack *thread_jit_stack(void *) {
  struct Holder {
    pcre2_jit_stack *stack = nullptr;
    ~Holder() {
      if (stack != nullptr) pcre2_jit_stack_free(stack);
    }
  };
  // The holder's destructor frees the stack when its thread ends.
  thread_local Holder holder;
  // A failed creation returns null and is tried again on the next call.
  if (holder.stack == nullptr) holder.stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
  return holder.stack;
}

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  // A negative result means that PCRE2 gave no complete message, so the bare number is reported.
  if (n < 0) return "regular expression error " + std::to_string(code);
  return std::string(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(n));
}

}  // namespace

// Owns both PCRE2 objects. The context is still null when compile() fails to create it, hence the
// checks.
struct Regex::Code {
  pcre2_code *code = nullptr;
  pcre2_match_context *context = nullptr;
  bool jit = false;
  ~Code() {
    if (context != nullptr) pcre2_match_context_free(context);
    if (code != nullptr) pcre2_code_free(code);
  }
};

struct RegexMatch::Data {
  pcre2_match_data *data = nullptr;
  pcre2_match_context *context = nullptr;  // own limits; else the Regex's
  // Only compared by address in find(), never followed.
  const void *owner = nullptr;                 // the Regex's compiled code
  // Borrowed from the Regex; set_match_limit() copies it.
  const pcre2_match_context *owner_context = nullptr;
  // A view of the caller's bytes: group() cuts its results out of it, so they are valid only as
  // long as the subject is.
  std::string_view subject;
  bool found = false;
  ~Data() {
    if (context != nullptr) pcre2_match_context_free(context);
    if (data != nullptr) pcre2_match_data_free(data);
  }
};

// ---- Regex ----

Regex::Regex(std::unique_ptr<Code> code) : code_(std::move(code)) {}
// Defaulted here and not in the header, because deleting a Code needs its full definition.
Regex::~Regex() = default;
Regex::Regex(Regex &&other) noexcept = default;
Regex &Regex::operator=(Regex &&other) noexcept = default;

Result<Regex> Regex::compile(std::string_view pattern, const RegexOptions &options) {
  pcre2_compile_context *cctx = pcre2_compile_context_create(nullptr);
  if (cctx == nullptr) return Error::resource_exhausted(std::string(kCompileOutOfMemory));
  // PCRE2's defaults for newlines and \R are chosen when the library is built, so both are set
  // here to behave alike everywhere. \R still matches every Unicode line ending.
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  pcre2_set_bsr(cctx, PCRE2_BSR_UNICODE);

  // PCRE2_NEVER_BACKSLASH_C rejects \C, which matches a single code unit and could end a match
  // inside a character.
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY |
                        PCRE2_NEVER_BACKSLASH_C;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.dotall) flags |= PCRE2_DOTALL;

  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  // The length is passed, so the pattern needs no terminator and may contain a NUL.
  pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                                   &error_code, &error_offset, cctx);
  // Freed before the result is checked, so that success and failure both release it.
  pcre2_compile_context_free(cctx);
  if (code == nullptr) {
    // For the pattern "a(b" this reads "missing closing parenthesis at offset 3".
    return Error::invalid_argument(pcre2_message(error_code) + " at offset " + std::to_string(error_offset));
  }

  auto compiled = std::make_unique<Code>();
  // From here on the Code owns the pattern, so the early return below frees it.
  compiled->code = code;
  // JIT is an optimisation only: when the platform refuses it the
  // interpreter gives the same results.
  compiled->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  compiled->context = pcre2_match_context_create(nullptr);
  if (compiled->context == nullptr) return Error::resource_exhausted(std::string(kCompileOutOfMemory));
  // PCRE2 would take 0 as a limit of zero, so 0 is turned into the largest 32-bit value. The two
  // limits below work the same way.
  pcre2_set_match_limit(compiled->context,
                        options.match_limit == 0 ? std::numeric_limits<std::uint32_t>::max() : options.match_limit);
  pcre2_set_depth_limit(compiled->context,
                        options.depth_limit == 0 ? std::numeric_limits<std::uint32_t>::max() : options.depth_limit);
  // Counted in KiB: the default 64 * 1024 is 64 MiB.
  pcre2_set_heap_limit(compiled->context, options.heap_limit_kib == 0 ? std::numeric_limits<std::uint32_t>::max()
                                                                      : options.heap_limit_kib);
  // A callback is registered and not one stack, because threads share this context while a JIT
  // stack can serve only one match at a time.
  if (compiled->jit) pcre2_jit_stack_assign(compiled->context, thread_jit_stack, nullptr);
  return Regex(std::move(compiled));
}

Regex Regex::fixed(std::string_view pattern, RegexOptions options) {
  // These zeros override limits the caller put into the options.
  options.match_limit = 0;
  options.heap_limit_kib = 0;
  options.depth_limit = 0;
  auto compiled = compile(pattern, options);
  if (!compiled.ok()) {
    std::fprintf(stderr, "fixed regular expression /%.*s/ does not compile: %s\n", static_cast<int>(pattern.size()),
                 pattern.data(), compiled.error().c_str());
    std::abort();
  }
  return std::move(compiled).value();
}

std::size_t Regex::group_count() const {
  std::uint32_t n = 0;
  pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &n);
  return n;
}

int Regex::group_index(std::string_view name) const {
  // The lookup needs a terminated string, which a view does not promise.
  const std::string key(name);
  const int n = pcre2_substring_number_from_name(code_->code, reinterpret_cast<PCRE2_SPTR>(key.c_str()));
  return n < 0 ? -1 : n;
}

Result<bool> Regex::find(std::string_view subject, std::size_t offset, RegexMatch &match) const {
  RegexMatch::Data &m = *match.data_;
  // Cleared first, so that after a miss or an error the match reports no groups instead of those
  // of an earlier search.
  m.found = false;
  m.subject = subject;
  // An offset equal to the size is let through, since an empty match can still sit at the very
  // end.
  if (offset > subject.size()) return false;
  // A subject of length 0 may have a null data pointer, which PCRE2 refuses.
  static const char kEmpty = '\0';
  const char *data = subject.empty() ? &kEmpty : subject.data();
  // A limit set on the scratch space counts only for the Regex it was made from; with another
  // Regex that one's own limits apply.
  pcre2_match_context *context = m.context != nullptr && m.owner == code_.get() ? m.context : code_->context;
  // The whole subject is passed along with the offset, so that lookbehind, \b and ^ see the text
  // before it: "^a" finds nothing in "ba" from offset 1.
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(data), subject.size(), offset, 0, m.data,
                             context);
  if (rc >= 0) {
    m.found = true;
    return true;
  }
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  std::string message = "Regular expression search failed: " + pcre2_message(rc);
  // Running into a limit or out of memory is reported apart from other engine errors, so callers
  // can tell a costly search from an internal failure.
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
      rc == PCRE2_ERROR_NOMEMORY || rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    return Error::resource_exhausted(std::move(message));
  }
  return Error::internal(std::move(message));
}

Result<bool> Regex::matches(std::string_view subject) const {
  RegexMatch match(*this);
  return find(subject, 0, match);
}

Result<bool> Regex::replace_all(std::string &text, const Replacer &replace) const {
  RegexMatch match(*this);
  std::string out;
  std::size_t copied = 0;  // text[0, copied) is already in out
  std::size_t pos = 0;
  bool any = false;
  // Uses <= so that an empty match at the end of the text is found too; the step after it moves
  // pos past the size and ends the loop.
  while (pos <= text.size()) {
    VC_TRY(const bool found, find(text, pos, match));
    if (!found) break;
    if (!any) {
      out.reserve(text.size() + text.size() / 8);
      any = true;
    }
    // Replacing "b" with "X" in "abcb": the first round adds "a" and "X" and sets copied to 2, the
    // second adds "c" and "X", giving "aXcX".
    out.append(text, copied, match.start() - copied);
    replace(match, out);
    copied = match.end();
    // An empty match must still move pos on, or the same one would be found forever. Replacing
    // "x*" with "-" in "aé" (3 bytes) matches at 0, 1 and 3, as the step from 1 skips the second
    // byte of "é"; the result is "-a-é-".
    if (match.end() > match.start()) {
      pos = match.end();
    } else {
      // Step over one whole character after an empty match.
      pos = match.end() + 1;
      while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    }
  }
  if (!any) return false;
  out.append(text, copied, std::string::npos);
  // Assigned only after the last search: until then the match's subject is a view of text, and a
  // failed search has to leave it unchanged.
  text = std::move(out);
  return true;
}

// ---- RegexMatch ----

RegexMatch::RegexMatch(const Regex &regex) : data_(std::make_unique<Data>()) {
  // These pointers lead into the heap block behind the Regex, so they stay valid when the Regex is
  // moved.
  data_->owner = regex.code_.get();
  data_->owner_context = regex.code_->context;
  // Sized from the pattern: one offset pair for the whole match and one for each capturing group.
  data_->data = pcre2_match_data_create_from_pattern(regex.code_->code, nullptr);
  if (data_->data == nullptr) {
    std::fputs("out of memory creating regular expression match data\n", stderr);
    std::abort();
  }
}
RegexMatch::~RegexMatch() = default;
RegexMatch::RegexMatch(RegexMatch &&other) noexcept = default;
RegexMatch &RegexMatch::operator=(RegexMatch &&other) noexcept = default;

void RegexMatch::set_match_limit(std::uint32_t match_limit) {
  // The first call copies the Regex's context, which carries over the other limits and the JIT
  // stack hook; later calls only change the copy. The Regex itself is not altered, so other
  // searches keep their limit.
  if (data_->context == nullptr) {
    data_->context = pcre2_match_context_copy(const_cast<pcre2_match_context *>(data_->owner_context));
    if (data_->context == nullptr) {
      std::fputs("out of memory creating regular expression match context\n", stderr);
      std::abort();
    }
  }
  pcre2_set_match_limit(data_->context, match_limit == 0 ? std::numeric_limits<std::uint32_t>::max() : match_limit);
}

bool RegexMatch::matched(std::size_t group) const {
  // The count includes group 0, so a pattern with two groups accepts 0 to 2.
  if (!data_->found || group >= pcre2_get_ovector_count(data_->data)) return false;
  const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(data_->data);
  // Offsets come in pairs, the start at 2 * group and the end right after it. For "(a)|(b)" on
  // "b", group 1 is unset and group 2 is 0 to 1.
  return ov[2 * group] != PCRE2_UNSET;
}

std::size_t RegexMatch::start(std::size_t group) const {
  // 0 also stands for a group that took no part; matched() tells that from a match at the start.
  return matched(group) ? pcre2_get_ovector_pointer(data_->data)[2 * group] : 0;
}

std::size_t RegexMatch::end(std::size_t group) const {
  return matched(group) ? pcre2_get_ovector_pointer(data_->data)[2 * group + 1] : 0;
}

std::string_view RegexMatch::group(std::size_t group) const {
  if (!matched(group)) return {};
  const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(data_->data);
  return data_->subject.substr(ov[2 * group], ov[2 * group + 1] - ov[2 * group]);
}

// ---- escaping ----

std::string regex_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char c : text) {
    // PCRE2 reads a backslash before ASCII punctuation as that character itself, so "a.b" becomes
    // "a\.b" and matches only a real dot.
    switch (c) {
      case '\\': case '.': case '+': case '*': case '?': case '(': case ')': case '|': case '[': case ']':
      case '{': case '}': case '^': case '$': case '#': case '&': case '-': case '~':
        out.push_back('\\');
        out.push_back(c);
        break;
      case '\0':
        // Written as an escape with braces, so that a digit following in the text is not read as
        // part of the number.
        out += "\\x{0}";
        break;
      // Bytes of multi-byte UTF-8 characters are all 0x80 or above and match no case, so they pass
      // through whole.
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace vc
