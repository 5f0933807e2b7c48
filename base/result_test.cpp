/*
 * Checks that an Error keeps its kind and message when it is built, rewrapped with a prefix or
 * stored in a Result, and that kinds map to the expected names and errno values.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vc {
namespace {

TEST(Error, NamedConstructorsCarryTheirKindAndMessage) {
  const Error e = Error::not_found("no such window");
  EXPECT_EQ(e.code, ErrorCode::kNotFound);
  EXPECT_EQ(e.message, "no such window");
  EXPECT_EQ(Error::cancelled().message, "Cancelled");

  // A caller's prefix keeps the kind of the failure it wraps.
  const Error wrapped = e.with_message("Failed to focus: " + e.message);
  EXPECT_EQ(wrapped.code, ErrorCode::kNotFound);
  EXPECT_EQ(wrapped.message, "Failed to focus: no such window");

  // The Error converts implicitly to a failed Result, which is what lets a function simply return
  // one.
  Result<int> r = Error::permission_denied("refused");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.code(), ErrorCode::kPermissionDenied);
  EXPECT_EQ(r.error(), "refused");
}

TEST(Error, KindNamesAndSystemErrors) {
  EXPECT_EQ(error_code_name(ErrorCode::kInvalidArgument), "invalid argument");
  EXPECT_EQ(error_code_name(ErrorCode::kDeadlineExceeded), "deadline exceeded");
  // EBADF stands for the numbers without a mapping of their own and must fall back to the internal
  // kind.
  const std::pair<int, ErrorCode> cases[] = {
      {ENOENT, ErrorCode::kNotFound},          {EACCES, ErrorCode::kPermissionDenied},
      {EEXIST, ErrorCode::kAlreadyExists},     {ENOSPC, ErrorCode::kResourceExhausted},
      {ETIMEDOUT, ErrorCode::kDeadlineExceeded}, {EIO, ErrorCode::kUnavailable},
      {EBADF, ErrorCode::kInternal},
  };
  for (const auto &[number, code] : cases) {
    const Error e = Error::from_errno(number, "text");
    // The number is printed on failure because the loop would otherwise hide which case broke.
    EXPECT_EQ(e.code, code) << number;
    EXPECT_EQ(e.message, "text");
  }
}

}  // namespace
}  // namespace vc
