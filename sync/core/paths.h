// Path and form encoding of provider API addresses: every value placed into
// a path travels percent-encoded, segment by segment, so that no owner,
// project, branch or file path can move a request to another repository or
// endpoint; query values and token-endpoint forms are form-encoded.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vc::sync {

// RFC 3986 percent-encoding of one path segment: A-Z a-z 0-9 and "-._~"
// kept, every other byte "%XX" ("/" becomes "%2F", a blank "%20").
std::string encode_path_component(std::string_view text);

// One encoded path segment, refused when it is empty, "." or ".." (a client
// would fold such a segment into its neighbours and send the request to
// another endpoint): "Invalid <what> `<text>`: empty, `.` and `..` are not
// allowed".
Result<std::string> path_segment(std::string_view text, std::string_view what);

// A branch or file path: each "/"-separated segment encoded; empty, "." and
// ".." segments are refused ("Invalid <what> `<path>`: empty, `.` and `..`
// segments are not allowed").
Result<std::string> encode_subpath(std::string_view path, std::string_view what);

// One value in the application/x-www-form-urlencoded form: letters, digits
// and "*-._" kept, a blank as "+", every other byte as "%XX".
std::string form_encode(std::string_view text);
// application/x-www-form-urlencoded, fields in the given order.
std::string form_encode(const std::vector<std::pair<std::string, std::string>> &fields);

// The query component "name=value" with the value form-encoded.
std::string query_pair(std::string_view name, std::string_view value);

// The text trimmed, then every leading and trailing "/" taken off.
std::string_view strip_slashes(std::string_view text);

// Both parts stripped of white space and slashes at their ends, joined with
// "/" (the second part alone when the first is empty).
std::string join_remote_path(std::string_view a, std::string_view b);

}  // namespace vc::sync
