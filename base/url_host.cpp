#include "base/url_host.h"

#include <unicode/uidna.h>

#include <limits>

#include "base/percent_coding.h"
#include "base/text.h"
#include "base/url_ip.h"

namespace vc {
namespace {

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::optional<UrlHost> parse_opaque_host(std::string_view input) {
  for (unsigned char c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  }
  UrlHost host;
  host.kind = input.empty() ? UrlHostKind::Empty : UrlHostKind::Opaque;
  host.text = percent_encode_bytes(input, PercentEncodeSet::C0Control);
  return host;
}

}  // namespace

std::optional<UrlHost> parse_url_host(std::string_view input, bool is_opaque) {
  UrlHost host;
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
    if (!pieces) return std::nullopt;
    host.kind = UrlHostKind::IPv6;
    host.ipv6 = *pieces;
    host.text = "[" + serialise_ipv6(*pieces) + "]";
    return host;
  }
  if (is_opaque) return parse_opaque_host(input);
  const std::string domain = decode_utf8_lenient(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    host.kind = UrlHostKind::IPv4;
    host.ipv4 = *address;
    host.text = serialise_ipv4(*address);
    return host;
  }
  host.kind = UrlHostKind::Domain;
  host.text = std::move(*ascii);
  return host;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // ASCII input without a Punycode label: UTS #46 amounts to lower-casing.
  bool fast = true;
  for (unsigned char c : domain) {
    if (c >= 0x80) {
      fast = false;
      break;
    }
  }
  std::string result;
  if (fast) {
    std::string lower = ascii_lower(domain);
    // A Punycode label ("xn--" at the start or after a dot) needs checking.
    if (lower.starts_with("xn--") || lower.find(".xn--") != std::string::npos) {
      fast = false;
    } else {
      result = std::move(lower);
    }
  }
  if (!fast) {
    static UIDNA *idna = [] {
      UErrorCode status = U_ZERO_ERROR;
      UIDNA *p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
      return U_SUCCESS(status) ? p : nullptr;
    }();
    if (idna == nullptr || domain.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4)) {
      return std::nullopt;
    }
    result.resize(domain.size() * 4 + 64);
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), result.data(),
                                            static_cast<int32_t>(result.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      result.resize(static_cast<std::size_t>(length));
      status = U_ZERO_ERROR;
      info = UIDNA_INFO_INITIALIZER;
      length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), result.data(),
                                      static_cast<int32_t>(result.size()), &info, &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    result.resize(static_cast<std::size_t>(length));
    // CheckHyphens and VerifyDnsLength are off for URLs.
    constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if ((info.errors & ~kIgnored) != 0) return std::nullopt;
  }
  if (result.empty()) return std::nullopt;
  for (unsigned char c : result) {
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  return result;
}

bool host_in_domain(std::string_view host, std::string_view domain) {
  return host == domain ||
         (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

}  // namespace vc
