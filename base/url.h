// URLs as web browsers read them: a parser and serialiser that follows the
// WHATWG URL Standard for every scheme (special schemes http, https, ws, wss,
// ftp and file, and opaque ones such as mailto: or blob:), with relative
// references resolved against a base URL.
//
// Hosts of special URLs are percent-decoded and run through UTS #46
// (non-transitional, ICU) to their ASCII form; the numeric IPv4 forms
// ("0x7f.1", "2130706433", "127.1") and IPv6 literals are read as addresses
// and written back in their canonical form (base/url_host.h, base/url_ip.h).
// Components are percent-encoded as the Standard's encode sets say
// (base/percent_coding.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url_host.h"

namespace vc {

// The message of a refused call whose URL does not parse.
inline constexpr std::string_view kInvalidUrlMessage = "Invalid URL";

class Url {
 public:
  // Parses `input` as an absolute URL, or as a reference relative to `base`
  // when one is given. nullopt: the input is no valid URL.
  // Input that is not valid UTF-8 is read with each bad sequence as U+FFFD.
  static std::optional<Url> parse(std::string_view input, const Url *base = nullptr);

  // Resolves a reference against this URL (parse(ref, this)).
  std::optional<Url> resolve(std::string_view reference) const { return parse(reference, this); }

  // The serialised URL.
  const std::string &href() const { return href_; }
  // The scheme, lower case, without the colon ("https").
  const std::string &scheme() const { return scheme_; }
  const std::string &username() const { return username_; }
  const std::string &password() const { return password_; }
  UrlHostKind host_kind() const { return host_.kind; }
  bool has_host() const { return host_.kind != UrlHostKind::None; }
  // The serialised host: a domain, dotted IPv4, bracketed IPv6, an opaque
  // host, or "" (no host or an empty host).
  const std::string &hostname() const { return host_.text; }
  // The explicit port; nullopt when absent or equal to the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  // The explicit port, else the default port of a special scheme.
  std::optional<std::uint16_t> port_or_default() const;
  // IPv4 address (host order) when host_kind() is IPv4.
  std::uint32_t ipv4() const { return host_.ipv4; }
  // IPv6 address as eight 16-bit pieces when host_kind() is IPv6.
  const std::array<std::uint16_t, 8> &ipv6() const { return host_.ipv6; }
  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_; }
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }
  const std::optional<std::string> &query() const { return query_; }
  const std::optional<std::string> &fragment() const { return fragment_; }

  // The getters of the web URL interface.
  std::string protocol() const { return scheme_ + ":"; }
  std::string host() const;      // hostname plus ":port" when a port is set
  std::string port_text() const;  // "" or the decimal port
  std::string pathname() const;
  std::string search() const;  // "" or "?query"
  std::string hash() const;    // "" or "#fragment"
  // The ASCII serialisation of the URL's origin, "null" for opaque origins.
  std::string origin() const;
  // The serialisation without the fragment.
  std::string href_without_fragment() const;

  friend bool operator==(const Url &a, const Url &b) { return a.href_ == b.href_; }

 private:
  friend class UrlParser;
  void serialise();

  std::string scheme_;
  std::string username_;
  std::string password_;
  UrlHost host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // segments; one element holding the opaque path
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

// The default port of a special scheme (http 80, https 443, ws 80, wss 443,
// ftp 21); nullopt for file and every other scheme.
std::optional<std::uint16_t> default_port_for_scheme(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace vc
