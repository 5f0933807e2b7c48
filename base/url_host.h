// Hosts of URLs: the host parser of the URL Standard (domains through
// UTS #46, IPv4 and IPv6 addresses, opaque hosts) and the name tests that
// allow and proxy lists make.
#pragma once

#include <string_view>

namespace vc {

// Whether `host` is `domain` itself or a name below it: "docs.example.com"
// and "example.com" are in "example.com", "badexample.com" is not. Both are
// compared as they are (callers bring them to one case).
bool host_in_domain(std::string_view host, std::string_view domain);

}  // namespace vc
