// IP addresses in URL hosts: the URL Standard's IPv4 parser (decimal, octal
// and hexadecimal parts, "127.1", "0x7f.1", "2130706433") and IPv6 parser
// (with "::" compression and a dotted IPv4 tail), and the canonical
// serialisation of both.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

// Whether a host's last dot-separated part (a trailing empty part aside) is a
// number, so that the whole host must parse as an IPv4 address.
bool ends_in_a_number(std::string_view host);

// The IPv4 parser: nullopt when the text is no address (a part that is no
// number, more than four parts, a part out of range).
std::optional<std::uint32_t> parse_ipv4(std::string_view text);

// IPv6 text (without brackets) to pieces, and the canonical serialisation
// (lower-case hex, the first longest run of two or more zero pieces as "::").
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view text);
std::string serialise_ipv6(const std::array<std::uint16_t, 8> &pieces);
// Dotted decimal; the address in host order.
std::string serialise_ipv4(std::uint32_t address);

}  // namespace vc
