/*
 * Turns failure kinds into readable names and system error numbers into failure kinds.
 * from_errno() groups many errno values under the few kinds that callers branch on and leaves the
 * message exactly as the caller wrote it. The stream operator goes through error_code_name(), so
 * printed output and names agree.
 */
#include "base/result.h"

#include <cerrno>
#include <ostream>

namespace vc {

std::string_view error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::kCancelled: return "cancelled";
    case ErrorCode::kInvalidArgument: return "invalid argument";
    case ErrorCode::kNotFound: return "not found";
    case ErrorCode::kAlreadyExists: return "already exists";
    case ErrorCode::kUnauthenticated: return "unauthenticated";
    case ErrorCode::kPermissionDenied: return "permission denied";
    case ErrorCode::kFailedPrecondition: return "failed precondition";
    case ErrorCode::kResourceExhausted: return "resource exhausted";
    case ErrorCode::kDeadlineExceeded: return "deadline exceeded";
    case ErrorCode::kUnavailable: return "unavailable";
    case ErrorCode::kInternal: return "internal";
  }
  // The switch has no default, so compilers that check enum switches can report a kind left out;
  // only a value outside the enumerators gets here.
  return "unknown";
}

std::ostream &operator<<(std::ostream &out, ErrorCode code) { return out << error_code_name(code); }

Error Error::from_errno(int error_number, std::string m) {
  // Errno values not listed below, such as EBADF, keep this kind.
  ErrorCode code = ErrorCode::kInternal;
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      code = ErrorCode::kNotFound;
      break;
    case EEXIST:
      code = ErrorCode::kAlreadyExists;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      code = ErrorCode::kPermissionDenied;
      break;
    case EINVAL:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
      code = ErrorCode::kInvalidArgument;
      break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
      code = ErrorCode::kResourceExhausted;
      break;
    case ETIMEDOUT:
      code = ErrorCode::kDeadlineExceeded;
      break;
    case ECANCELED:
      code = ErrorCode::kCancelled;
      break;
    case EIO:
    case EAGAIN:
    case EBUSY:
    case ENODEV:
    case ENXIO:
    case ESTALE:
      code = ErrorCode::kUnavailable;
      break;
    default:
      break;
  }
  // The errno number is not stored, so a caller that wants it shown must put it into the message.
  return {code, std::move(m)};
}

}  // namespace vc
