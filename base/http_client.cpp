/*
 * Sends HTTP requests through a libcurl loaded at run time, streaming the response to callbacks or
 * collecting it up to a limit. Building a client opens the library; sending then validates the
 * request and runs one libcurl transfer per hop, with redirects followed here rather than by
 * libcurl. Each transfer picks its proxy, has the name to connect to resolved on a pool worker and
 * hands libcurl the addresses. The libcurl callbacks share one Hop, which gathers the response
 * head and records why a callback stopped the transfer; that record takes precedence over
 * libcurl's own result code.
 */
#include "base/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/http_test_hooks.h"
#include "base/task_pool.h"
#include "base/text.h"
#include "base/url.h"
#include "base/url_host.h"

namespace vc {
namespace {

// libcurl is opened by the first client, not when the program starts: with
// the libraries it brings (TLS, Kerberos, LDAP, SSH, RTMP...) it takes more
// than a third of the time any program of ours linked to it needs to start,
// and most runs never make a request.
struct Curl {
  // decltype does not evaluate its operand, so these types come from curl.h without a link to
  // libcurl. Another libcurl call needs a field here and a take() in opened_curl.
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// The library's functions, or why it could not be opened or set up. Opened
// once and never closed.
const Result<Curl> &opened_curl() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // global set-up below runs once too. A failure is stored the same way: later calls get the same
  // error and do not try again.
  static const Result<Curl> curl = []() -> Result<Curl> {
    // The library's name with its ABI version, which has been 4 since 2006.
    void *library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char *why = ::dlerror();
      return Error::internal(std::string("Failed to initialise libcurl: ") + (why ? why : "cannot open libcurl.so.4"));
    }
    Curl c;
    bool found = true;
    // Casts the symbol to the field's own type. found stays false after a miss, so one test after
    // the last lookup covers them all.
    const auto take = [&](auto &function, const char *name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
      found = found && function != nullptr;
    };
    take(c.global_init, "curl_global_init");
    take(c.easy_init, "curl_easy_init");
    take(c.easy_setopt, "curl_easy_setopt");
    take(c.easy_perform, "curl_easy_perform");
    take(c.easy_cleanup, "curl_easy_cleanup");
    take(c.easy_strerror, "curl_easy_strerror");
    take(c.slist_append, "curl_slist_append");
    take(c.slist_free_all, "curl_slist_free_all");
    if (!found) return Error::internal("Failed to initialise libcurl: libcurl.so.4 lacks a function it must have");
    if (const CURLcode code = c.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      // Uses c directly, since curl() would enter this static's initialisation again.
      return Error::internal(std::string("Failed to initialise libcurl: ") + c.easy_strerror(code));
    }
    return c;
  }();
  return curl;
}

// Only called once a client was built, which opened the library.
const Curl &curl() { return opened_curl().value(); }

bool is_tchar(unsigned char c) {
  if (is_ascii_alnum(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool has_header(const std::vector<HttpHeader> &headers, std::string_view lower_name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const HttpHeader &h) { return ascii_lower(h.name) == lower_name; });
}

// Removes repeated headers too. The listed names must be in lower case: an entry "Cookie" would
// match nothing, because it is compared with "cookie".
void remove_headers(std::vector<HttpHeader> &headers, const std::vector<std::string> &lower_names) {
  std::erase_if(headers, [&](const HttpHeader &h) {
    const std::string name = ascii_lower(h.name);
    return std::find(lower_names.begin(), lower_names.end(), name) != lower_names.end();
  });
}

// Cuts blanks at both ends and, at the back, the CR and LF with which libcurl hands over header
// lines. The result points into the argument's characters and lives no longer than they do.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// After trimming, anything but digits gives nullopt, as does an empty text. The limit of 19 digits
// rules out overflow without a test per step: 19 nines are still below 2^64, about 1.8 * 10^19.
std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  s = trim_ows(s);
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// An empty variable counts as unset, so callers go on to their next choice. The pointer belongs to
// the environment and must not be freed.
const char *env(const char *name) {
  const char *v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// True when no_proxy (or NO_PROXY) names the host: "*", the host itself, or
// a parent domain. Entries are separated by commas or blanks; a leading dot,
// a trailing dot, brackets around an IPv6 address and the case of letters do
// not matter. This is at least as wide as libcurl's own reading, and it is
// the only one: a host it names is reached directly, and every address of a
// direct connection meets the address check.
bool bypasses_proxy(const Url &url) {
  const char *list = env("no_proxy");
  if (list == nullptr) list = env("NO_PROXY");
  if (list == nullptr) return false;
  std::string host = url.hostname();
  if (url.host_kind() == UrlHostKind::IPv6 && host.size() >= 2) host = host.substr(1, host.size() - 2);
  while (host.size() > 1 && host.back() == '.') host.pop_back();
  std::string_view rest(list);
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(", \t\r\n");
    std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (entry == "*") return true;
    while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
    if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
    if (entry.empty()) continue;
    const std::string e = ascii_lower(entry);
    // The dot test keeps the match on a label boundary. With the entry example.com (11
    // characters), api.example.com (15) has a dot at index 15 - 11 - 1 = 3 and matches, while
    // myexample.com (13) has a y at index 1 and does not.
    if (host == e || (host.size() > e.size() && ends_with(host, e) && host[host.size() - e.size() - 1] == '.')) {
      return true;
    }
  }
  return false;
}

// The proxy libcurl would take from the environment for this URL; "" for a
// direct connection. Chosen here so that the client knows whether the
// connected address is the target's or the proxy's.
std::string proxy_for(const Url &url) {
  if (bypasses_proxy(url)) return std::string();
  const char *p = nullptr;
  if (url.scheme() == "http") {
    p = env("http_proxy");  // never HTTP_PROXY: CGI environments set it from a request header
  } else {
    p = env("https_proxy");
    if (p == nullptr) p = env("HTTPS_PROXY");
  }
  // Lower case wins over upper case, and the scheme's own variable over all_proxy, which is asked
  // only when no earlier one had a value.
  if (p == nullptr) p = env("all_proxy");
  if (p == nullptr) p = env("ALL_PROXY");
  return p != nullptr ? std::string(p) : std::string();
}

// Name resolution, done here rather than by libcurl so that it counts
// against the call's time-out: libcurl waits for its resolver thread when a
// transfer ends, so a name server that never answers would hold the call for
// as long as the system's resolver keeps retrying. The system resolver
// cannot be interrupted either; past the deadline (or once the call is
// cancelled) the call returns and leaves the lookup to end on its worker.
struct Resolution {
  // Guards done and addresses, which the worker writes and the waiting call reads.
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::vector<std::string> addresses;  // numeric; empty when the name did not resolve
};

// Asks for both IPv4 and IPv6 and returns numeric text in the resolver's order, without
// duplicates. A failed lookup gives an empty list, which the caller reports as unresolved.
std::vector<std::string> system_resolve(const std::string &host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  std::vector<std::string> out;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
  for (const addrinfo *a = list; a != nullptr; a = a->ai_next) {
    const void *raw = nullptr;
    if (a->ai_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr;
    if (a->ai_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6 *>(a->ai_addr)->sin6_addr;
    char text[INET6_ADDRSTRLEN] = {0};
    if (raw == nullptr || ::inet_ntop(a->ai_family, raw, text, sizeof text) == nullptr) continue;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  ::freeaddrinfo(list);
  return out;
}

Error timed_out(std::chrono::milliseconds total);

// The workers of name lookups; each lookup holds one until the system's
// resolver answers.
TaskPool &resolver_pool() {
  static TaskPool pool("vc-resolve", 16);
  return pool;
}

// Waits for a pool worker to look host up. what only names the role in the error text, and total
// is the full time-out to report, not the time left.
Result<std::vector<std::string>> resolve_until(const std::string &host, const char *what,
                                               std::chrono::steady_clock::time_point deadline,
                                               std::chrono::milliseconds total, const CancelToken &cancel) {
  // Shared ownership, because the worker may finish after this call has returned; for the same
  // reason the task holds its own copy of host and no reference to anything local.
  auto state = std::make_shared<Resolution>();
  try {
    resolver_pool().post([state, host] {
      std::vector<std::string> addresses;
      try {
        std::optional<std::vector<std::string>> stand_in;
        if (http_test::resolve_override) stand_in = http_test::resolve_override(host);
        addresses = stand_in ? std::move(*stand_in) : system_resolve(host);
      } catch (...) {
        // A throw turns into an empty list, so that done is still set and the waiter learns of the
        // failure instead of waiting out its deadline.
        addresses.clear();
      }
      std::lock_guard<std::mutex> lock(state->mutex);
      state->addresses = std::move(addresses);
      state->done = true;
      state->cv.notify_all();
    });
  } catch (const std::system_error &) {
    return Error::resource_exhausted("Failed to start resolving " + host);
  }
  std::unique_lock<std::mutex> lock(state->mutex);
  // Looked at in slices, so that a cancel ends the wait too.
  while (!state->done) {
    if (cancel.cancelled()) return Error::cancelled();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return timed_out(total);
    // Waiting releases the mutex, so the worker can store its result. The wait ends when the
    // worker notifies, after 50 ms, or at the deadline if that is nearer: with 20 ms left it lasts
    // at most about 20 ms.
    state->cv.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(50)));
  }
  if (state->addresses.empty()) return Error::unavailable(std::string("Could not resolve ") + what + ": " + host);
  return std::move(state->addresses);
}

bool is_ip_literal(const std::string &host) {
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The name libcurl resolves to reach a proxy, and the ports it may use: a
// proxy without a scheme is an http one, and without a port an http or
// socks proxy listens on 1080, an https one on 443.
struct NamedEndpoint {
  std::string host;
  std::vector<std::uint16_t> ports;
};

// Gives nullopt when there is no name to look up ahead: the text does not parse, has no host or
// names an IP address. libcurl then deals with the proxy text itself.
std::optional<NamedEndpoint> proxy_endpoint(const std::string &proxy) {
  auto parsed = Url::parse(proxy.find("://") == std::string::npos ? "http://" + proxy : proxy);
  if (!parsed || parsed->hostname().empty() || parsed->hostname().front() == '[') return std::nullopt;
  NamedEndpoint endpoint{ascii_lower(parsed->hostname()), {}};
  if (is_ip_literal(endpoint.host)) return std::nullopt;
  if (parsed->port()) {
    endpoint.ports.push_back(*parsed->port());
  } else {
    // The port is not given, so addresses are registered for each one libcurl might pick: 1080,
    // 443 and, if the parser knows one, the default of the scheme.
    endpoint.ports = {1080, 443};
    if (auto d = parsed->port_or_default()) endpoint.ports.push_back(*d);
  }
  return endpoint;
}

// The failure of a transfer libcurl ended on its own: connecting, resolving,
// TLS and transfer errors mean the peer could not be reached.
Error curl_failure(CURLcode code, std::string message) {
  // The listed codes are a bad URL, a limit reached or a fault on this side. Time-outs do not come
  // here, as perform_hop handles them first.
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return Error::invalid_argument(std::move(message));
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FILESIZE_EXCEEDED:
      return Error::resource_exhausted(std::move(message));
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_NOT_BUILT_IN:
      return Error::internal(std::move(message));
    default:
      return Error::unavailable(std::move(message));
  }
}

Error timed_out(std::chrono::milliseconds total) {
  return Error::deadline_exceeded("Request timed out after " + std::to_string(total.count()) + " ms");
}

constexpr std::string_view kBadRedirectLocation = "Redirect location is not a valid URL";

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Ports are compared after filling in the scheme's default, so an https URL that spells out port
// 443 and one that leaves it out have the same origin.
bool same_origin(const Url &a, const Url &b) {
  return a.scheme() == b.scheme() && a.hostname() == b.hostname() && a.port_or_default() == b.port_or_default();
}

struct CurlDeleter {
  void operator()(CURL *h) const { curl().easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist *l) const { curl().slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_slist_append returns the head of the list, which for a list with entries is the pointer
// already held. Without release() first, reset() would free the list just extended. On failure the
// old list stays owned.
bool slist_add(Slist &list, const std::string &line) {
  curl_slist *next = curl().slist_append(list.get(), line.c_str());
  if (next == nullptr) return false;
  list.release();
  list.reset(next);
  return true;
}

// One request of a chain of redirects.
struct Hop {
  const HttpClientOptions *options = nullptr;
  const HttpResponseHandler *handler = nullptr;
  std::string url;
  bool head_request = false;
  bool check_address = true;
  // Tests only: where a connection the address check admitted really goes
  // (127.0.0.1 and a port), see http_test::ConnectOverride.
  std::optional<std::pair<std::string, std::uint16_t>> test_route;

  // What the header lines gave so far; a new status line starts these three over. Names are stored
  // in lower case.
  int status = 0;
  std::vector<HttpHeader> headers;
  std::size_t header_bytes = 0;
  bool head_delivered = false;
  // Set only for a redirect to be followed; then no head or body reaches the handler.
  std::optional<std::string> redirect_location;
  std::optional<Error> failure;  // our own reason for aborting the transfer
  std::optional<HttpResponseHead> head;

  HttpResponseHead make_head() const {
    HttpResponseHead h;
    h.status = status;
    h.headers = headers;
    h.url = url;
    // These responses have no body whatever their headers say: a HEAD answer with Content-Length
    // 5000 still yields 0.
    if (head_request || status == 204 || status == 304 || (status >= 100 && status < 200)) {
      h.content_length = 0;
    } else if (h.header("transfer-encoding") == nullptr) {
      // Content-Length counts the bytes before decoding, and libcurl may hand over decoded ones,
      // so the number is used only without an encoding. An empty value or identity counts as none.
      bool encoded = false;
      for (const auto &hd : headers) {
        if (hd.name == "content-encoding" && ascii_lower(trim_ows(hd.value)) != "identity" &&
            !trim_ows(hd.value).empty()) {
          encoded = true;
        }
      }
      if (!encoded) {
        if (const std::string *cl = h.header("content-length")) h.content_length = parse_decimal(*cl);
      }
    }
    return h;
  }

  // Runs a caller's callback; a throw counts as a failure, never crosses libcurl.
  template <class F>
  bool guarded(F &&f) {
    try {
      Status s = f();
      if (!s.ok()) {
        failure = std::move(s).take_error();
        return false;
      }
      return true;
    } catch (const std::exception &e) {
      failure = Error::internal(std::string("HTTP response handler failed: ") + e.what());
    } catch (...) {
      failure = Error::internal("HTTP response handler failed");
    }
    return false;
  }

  bool deliver_head() {
    // Set before the handler runs, so a failing on_head is not called a second time.
    head_delivered = true;
    head = make_head();
    if (!handler->on_head) return true;
    return guarded([&] { return handler->on_head(*head); });
  }
};

// Receives one complete header line per call, end of line included. Returning anything but n makes
// libcurl abort the transfer, so each return of 0 leaves a reason in failure or redirect_location
// first.
size_t on_header_line(char *data, size_t size, size_t count, void *user) {
  auto *hop = static_cast<Hop *>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (hop->head_delivered) return n;  // trailers
  // A status line opens a new head: one after a 100 Continue drops what the interim response
  // brought.
  if (line.starts_with("HTTP/")) {
    const std::size_t sp = line.find(' ');
    hop->status = 0;
    if (sp != std::string_view::npos) {
      // Reads at most three digits. In "HTTP/1.1 200 OK" the blank is at index 8, so indexes 9 to
      // 11 are read and the status becomes 2, 20, 200. A line without a blank leaves status 0.
      for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9' && i < sp + 4; ++i) {
        hop->status = hop->status * 10 + (line[i] - '0');
      }
    }
    hop->headers.clear();
    hop->header_bytes = n;
    return n;
  }
  hop->header_bytes += n;
  if (hop->header_bytes > hop->options->max_header_bytes) {
    hop->failure = Error::resource_exhausted("Response headers exceed the limit of " +
                                             std::to_string(hop->options->max_header_bytes) + " bytes");
    return 0;
  }
  if (line == "\r\n" || line == "\n") {
    if (hop->status >= 100 && hop->status < 200) return n;  // interim response; the real one follows
    const std::string *location = nullptr;
    for (const auto &h : hop->headers) {
      if (h.name == "location") {
        location = &h.value;
        break;
      }
    }
    // A redirect without a usable Location, or with following switched off, falls through and
    // reaches the handler as a normal response.
    if (hop->options->follow_redirects && is_followed_redirect(hop->status) && location != nullptr &&
        !location->empty()) {
      hop->redirect_location = *location;
      return 0;  // the redirect's own body is not wanted
    }
    return hop->deliver_head() ? n : 0;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !hop->headers.empty()) {
    // An obsolete folded continuation line belongs to the previous header.
    hop->headers.back().value += ' ';
    hop->headers.back().value += trim_ows(line);
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  hop->headers.push_back(HttpHeader{ascii_lower(trim_ows(line.substr(0, colon))),
                                    std::string(trim_ows(line.substr(colon + 1)))});
  return n;
}

size_t on_body_data(char *data, size_t size, size_t count, void *user) {
  auto *hop = static_cast<Hop *>(user);
  const size_t n = size * count;
  if (!hop->head_delivered && !hop->deliver_head()) return 0;
  if (n == 0 || !hop->handler->on_data) return n;
  return hop->guarded([&] { return hop->handler->on_data(std::string_view(data, n)); }) ? n : 0;
}

// Runs before each connection attempt with the numeric address libcurl is about to use, so the
// check judges the address itself and not just a name. Of several addresses, each one tried is
// checked.
curl_socket_t on_open_socket(void *user, curlsocktype, curl_sockaddr *address) {
  auto *hop = static_cast<Hop *>(user);
  if (hop->check_address && hop->options->address_check) {
    if (!hop->guarded([&] { return hop->options->address_check(address->addr); })) return CURL_SOCKET_BAD;
  }
  if (hop->test_route) {
    // libcurl connects to the address as the callback leaves it.
    sockaddr_in local{};
    // The route is applied after the check, which has thus seen the original address.
    local.sin_family = AF_INET;
    local.sin_port = htons(hop->test_route->second);
    if (::inet_pton(AF_INET, hop->test_route->first.c_str(), &local.sin_addr) != 1) return CURL_SOCKET_BAD;
    static_assert(sizeof local <= sizeof address->addr);
    std::memcpy(&address->addr, &local, sizeof local);
    address->family = AF_INET;
    address->addrlen = sizeof local;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Called by libcurl about once a second and on every transfer step: a
// cancelled call ends here.
int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto *hop = static_cast<Hop *>(user);
  if (!hop->options->cancel.cancelled()) return 0;
  // Recorded first, so that the caller gets a cancelled error and not libcurl's code for an
  // aborted callback.
  hop->failure = Error::cancelled();
  return 1;
}

// Either redirect_location and redirect_status are set and head is left at its defaults, or the
// location is unset and head holds the final response.
struct HopOutcome {
  std::optional<std::string> redirect_location;
  int redirect_status = 0;
  HttpResponseHead head;
};

}  // namespace

// Compares exactly, so name must be in lower case like the names stored from the response. Of
// repeated headers the first is returned.
const std::string *HttpResponseHead::header(std::string_view name) const {
  for (const auto &h : headers) {
    if (h.name == name) return &h.value;
  }
  return nullptr;
}

std::size_t max_url_bytes() { return VC_SETTING_MAX_URL_BYTES; }

Status check_url_length(std::string_view url, std::string_view what) {
  const std::size_t limit = max_url_bytes();
  if (url.size() <= limit) return {};
  return Error::invalid_argument(std::string(what) + " is too long (" + std::to_string(url.size()) +
                                 " bytes; the limit is " + std::to_string(limit) + " bytes)");
}

bool is_http_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

// Tab is the one control character let through; bytes from 0x80 up pass as well. Without the cast,
// a signed char would make those negative and so below 0x20.
bool is_valid_http_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

Result<HttpClient> HttpClient::build(HttpClientOptions options) {
  if (const Result<Curl> &opened = opened_curl(); !opened.ok()) return opened.failure();
  if (options.timeout.count() <= 0) return Error::invalid_argument("HTTP client time-out must be positive");
  return HttpClient(std::move(options));
}

namespace {

// Runs one request and returns either the final head or the redirect it met. An error means that
// the handler, a check, a cancel or the transfer ended it.
Result<HopOutcome> perform_hop(const HttpClientOptions &options, const HttpResponseHandler &handler, const Url &url,
                               const std::string &method, const std::vector<HttpHeader> &headers,
                               const std::optional<std::string> &body, std::chrono::milliseconds remaining,
                               std::chrono::milliseconds total) {
  const Curl &api = curl();
  CurlHandle handle(api.easy_init());
  if (!handle) return Error::internal("Failed to create an HTTP request handle");
  CURL *h = handle.get();
  char errbuf[CURL_ERROR_SIZE] = {0};

  Hop hop;
  hop.options = &options;
  hop.handler = &handler;
  hop.url = url.href();
  hop.head_request = method == "HEAD";

  const std::string target = url.href_without_fragment();
  const std::string proxy = proxy_for(url);
  // Through a proxy the socket's address is the proxy's, which says nothing about the target, so
  // the address check is off.
  hop.check_address = proxy.empty();
  const auto port = url.port_or_default().value_or(0);

  // What libcurl connects to by name: the proxy, or the target's domain.
  std::optional<NamedEndpoint> named;
  if (!proxy.empty()) {
    named = proxy_endpoint(proxy);
  } else if (url.host_kind() == UrlHostKind::Domain) {
    named = NamedEndpoint{url.hostname(), {port}};
  }

  Slist connect_to;
  if (http_test::connect_overrides) {
    for (const auto &o : http_test::connect_overrides()) {
      if (o.host != url.hostname() || o.port != port) continue;
      // For a direct connection, check_address lets the resolved address be checked and then
      // swapped for the test one in on_open_socket. Without it libcurl connects elsewhere from the
      // start, and the real name need not resolve.
      if (o.check_address) {
        if (proxy.empty()) hop.test_route.emplace(o.address, o.to_port);
      } else {
        slist_add(connect_to, o.host + ":" + std::to_string(o.port) + ":" + o.address + ":" + std::to_string(o.to_port));
        if (proxy.empty()) named.reset();
      }
      hop.check_address = o.check_address && proxy.empty();
    }
  }

  Slist resolved;
  if (named) {
    const auto deadline = std::chrono::steady_clock::now() + remaining;
    VC_TRY(std::vector<std::string> addresses,
           resolve_until(named->host, proxy.empty() ? "host" : "proxy", deadline, total, options.cancel));
    // Builds libcurl's host:port:address,address entries, so that the transfer finds the name
    // already resolved. IPv6 addresses contain colons and go into brackets: an IPv4 address A and
    // an IPv6 address B for api.test on port 443 give api.test:443:A,[B].
    std::string list;
    for (const auto &a : addresses) list += (list.empty() ? "" : ",") + (a.find(':') != std::string::npos ? "[" + a + "]" : a);
    std::vector<std::string> names{named->host};
    // A name with a final dot is entered both ways, so an entry matches whether or not libcurl
    // drops the dot before looking it up.
    if (named->host.size() > 1 && named->host.back() == '.') names.push_back(named->host.substr(0, named->host.size() - 1));
    for (const auto &name : names) {
      for (std::uint16_t p : named->ports) {
        if (!slist_add(resolved, name + ":" + std::to_string(p) + ":" + list)) {
          return Error::resource_exhausted("Failed to build the request");
        }
      }
    }
  }

  Slist header_list;
  bool ok = true;
  for (const auto &hd : headers) {
    // libcurl reads a name followed by a semicolon as a header with an empty value; with a bare
    // colon it would leave the header out.
    ok = ok && slist_add(header_list, hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value);
  }
  const bool sends_body = body.has_value() && method != "GET" && method != "HEAD";
  // A name with nothing after the colon removes the header libcurl would add itself: here Expect,
  // which could cost a wait for 100 Continue, and below the form Content-Type it gives to POST
  // data.
  if (!has_header(headers, "expect")) ok = ok && slist_add(header_list, "Expect:");
  if (sends_body && !has_header(headers, "content-type")) ok = ok && slist_add(header_list, "Content-Type:");
  if (!ok) return Error::resource_exhausted("Failed to build the request headers");

  api.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  api.easy_setopt(h, CURLOPT_URL, target.c_str());
  api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects go back to send, which checks each target and drops credential headers when the
  // origin changes.
  api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  api.easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, remaining.count())));
  api.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  // The proxy decision is ours alone: libcurl must not read no_proxy again.
  api.easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  if (!proxy.empty()) api.easy_setopt(h, CURLOPT_NOPROXY, "");
  // A proxy's answer to CONNECT would otherwise reach on_header_line and be taken for the start of
  // the response.
  api.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!options.user_agent.empty()) api.easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  // libcurl keeps only pointers to these lists, so they must live until the transfer is over.
  if (header_list) api.easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  if (connect_to) api.easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
  if (resolved) api.easy_setopt(h, CURLOPT_RESOLVE, resolved.get());

  if (method == "GET") {
    api.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    api.easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (method == "POST") {
      api.easy_setopt(h, CURLOPT_POST, 1L);
    } else {
      api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (sends_body) {
      // The explicit size lets the body contain zero bytes. POSTFIELDS does not copy, so body must
      // stay unchanged until the transfer ends.
      api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      api.easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    } else if (method == "POST") {
      // Without a size and data libcurl would fetch a POST body through its read callback, which
      // reads standard input by default.
      api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      api.easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }
  }

  api.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
  // The callbacks get the same hop as their user pointer; easy_perform runs them on this thread,
  // so hop needs no lock.
  api.easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  api.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_data);
  api.easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  api.easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  api.easy_setopt(h, CURLOPT_OPENSOCKETDATA, &hop);
  // The progress callback runs only with NOPROGRESS off, and a cancel during the transfer is
  // noticed through it.
  api.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  api.easy_setopt(h, CURLOPT_XFERINFODATA, &hop);

  if (options.cancel.cancelled()) return Error::cancelled();
  const CURLcode code = api.easy_perform(h);
  // A refusal of ours wins over whatever libcurl made of it (an address
  // refused while another one connected still fails the call).
  if (hop.failure) return std::move(*hop.failure);
  // Comes before the test of code: on_header_line stopped this transfer on purpose, so libcurl
  // reports an error although the redirect was read in full.
  if (hop.redirect_location) return HopOutcome{hop.redirect_location, hop.status, {}};
  if (code != CURLE_OK) {
    if (code == CURLE_OPERATION_TIMEDOUT) return timed_out(total);
    return curl_failure(code, errbuf[0] != '\0' ? std::string(errbuf) : std::string(api.easy_strerror(code)));
  }
  if (!hop.head_delivered && !hop.deliver_head()) return std::move(*hop.failure);
  return HopOutcome{std::nullopt, 0, std::move(*hop.head)};
}

}  // namespace

// Validates first, then loops over hops until a response arrives that is not a redirect to follow.
// The deadline is fixed once, so a further hop does not start the time-out afresh.
Result<HttpResponseHead> HttpClient::send(const HttpRequest &request, const HttpResponseHandler &handler) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + options_.timeout;

  if (!is_http_token(request.method)) {
    return Error::invalid_argument("HTTP method `" + request.method + "` is not a valid token");
  }
  for (const auto &h : request.headers) {
    if (!is_http_token(h.name)) return Error::invalid_argument("Header name `" + h.name + "` is not a valid HTTP token");
    // CR or LF in a value would start another header line on the wire.
    if (!is_valid_http_header_value(h.value)) {
      return Error::invalid_argument("Header `" + h.name + "` value contains a control character");
    }
  }
  VC_TRY_STATUS(check_url_length(request.url));
  auto parsed = Url::parse(request.url);
  if (!parsed) return Error::invalid_argument(std::string(kInvalidUrlMessage));
  if (parsed->scheme() != "http" && parsed->scheme() != "https") {
    return Error::invalid_argument("URL scheme `" + parsed->scheme() + "` is not supported");
  }

  Url url = std::move(*parsed);
  // Working copies, since a redirect may rewrite them while the caller's request stays as it was.
  std::string method = request.method;
  std::vector<HttpHeader> headers = request.headers;
  std::optional<std::string> body = request.body;
  for (int redirects = 0;; ++redirects) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so less than one millisecond left counts as expired.
    if (remaining.count() <= 0) return timed_out(options_.timeout);
    VC_TRY(HopOutcome outcome, perform_hop(options_, handler, url, method, headers, body, remaining, options_.timeout));
    if (!outcome.redirect_location) return std::move(outcome.head);

    // redirects counts those already followed. With max_redirects 3 the loop sends up to four
    // requests and fails when the fourth answers with another redirect; with 0 the first redirect
    // fails.
    if (redirects >= options_.max_redirects) {
      return Error::resource_exhausted("Too many redirects (more than " + std::to_string(options_.max_redirects) + ")");
    }
    // The length check's own error is an invalid argument, but here the server sent the text, so
    // it is reported as unavailable.
    if (Status length = check_url_length(*outcome.redirect_location, "Redirect location"); !length.ok()) {
      return Error::unavailable(length.error());
    }
    // A relative Location is resolved against the URL of the hop that sent it, not the first one.
    auto next = url.resolve(*outcome.redirect_location);
    if (!next) return Error::unavailable(std::string(kBadRedirectLocation));
    if (next->scheme() != "http" && next->scheme() != "https") {
      return Error::permission_denied("Redirect to a `" + next->scheme() + "` URL is not allowed");
    }
    if (!next->fragment() && url.fragment()) {
      // The fragment carries over a redirect whose target has none.
      next = Url::parse(next->href() + "#" + *url.fragment());
      if (!next) return Error::unavailable(std::string(kBadRedirectLocation));
    }
    if (options_.redirect_check) {
      // The check may refuse the target or return another URL in its place; the steps below work
      // with the one returned.
      VC_TRY(Url checked, options_.redirect_check(*next));
      next = std::move(checked);
    }
    // Compares with the previous hop. Since headers is the loop's own copy, credentials dropped on
    // the way from A to B stay dropped when B leads back to A.
    if (!same_origin(url, *next)) remove_headers(headers, options_.credential_headers);
    // As browsers do: 301/302 after POST, and 303 after anything but GET or
    // HEAD, continue as GET without the body and its headers.
    const int status = outcome.redirect_status;
    // Thus a POST answered by 302 goes on as GET, a DELETE answered by 303 too, while a PUT
    // answered by 301 and anything answered by 307 or 308 keep method and body.
    if (((status == 301 || status == 302) && method == "POST") ||
        (status == 303 && method != "GET" && method != "HEAD")) {
      method = "GET";
      body.reset();
      remove_headers(headers, {"content-type", "content-length", "content-encoding", "content-language",
                               "content-location"});
    }
    url = std::move(*next);
  }
}

// Collects the body through send's callbacks, which refer to locals here and run only while send
// does. An error from send discards what was collected. A body of exactly max_body_bytes is
// accepted.
Result<HttpResponse> HttpClient::fetch(const HttpRequest &request, std::uint64_t max_body_bytes) const {
  HttpResponse response;
  const Error over_limit =
      Error::resource_exhausted("Response body exceeds the limit of " + std::to_string(max_body_bytes) + " bytes");
  HttpResponseHandler handler;
  handler.on_head = [&](const HttpResponseHead &head) -> Status {
    // An announced length over the limit fails before any body is collected. It may be absent, so
    // on_data counts too.
    if (head.content_length && *head.content_length > max_body_bytes) return over_limit;
    return {};
  };
  handler.on_data = [&](std::string_view chunk) -> Status {
    if (response.body.size() + chunk.size() > max_body_bytes) return over_limit;
    response.body.append(chunk);
    return {};
  };
  VC_TRY(HttpResponseHead head, send(request, handler));
  // Assigns only the base part, leaving the collected body in place.
  static_cast<HttpResponseHead &>(response) = std::move(head);
  return response;
}

// Expects an error status: the default sorts other 4xx codes, such as 400 or 422, under invalid
// argument and everything else, 500 as well as 200, under unavailable.
ErrorCode http_status_error_code(int status) {
  switch (status) {
    case 404:
    case 410:
      return ErrorCode::kNotFound;
    case 401:
      return ErrorCode::kUnauthenticated;
    case 403:
      return ErrorCode::kPermissionDenied;
    case 409:
    case 412:
      return ErrorCode::kFailedPrecondition;
    case 408:
    case 504:
      return ErrorCode::kDeadlineExceeded;
    case 413:
    case 429:
      return ErrorCode::kResourceExhausted;
    default:
      return status >= 400 && status < 500 ? ErrorCode::kInvalidArgument : ErrorCode::kUnavailable;
  }
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view http_reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace vc
