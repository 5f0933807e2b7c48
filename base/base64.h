// Base64 with the standard RFC 4648 alphabet and "=" padding. Decoding is
// strict: wrong length, characters outside the alphabet, bad padding and
// non-zero trailing bits are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vc {

std::string base64_encode(std::string_view bytes);
std::string base64_encode(const std::vector<std::uint8_t> &bytes);
Result<std::string> base64_decode(std::string_view text);

}  // namespace vc
