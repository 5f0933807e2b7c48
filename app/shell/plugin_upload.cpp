// The "upload" plugin: moving files over HTTP.
//
// Commands and their arguments:
//   download {url, path, headers?}  GETs `url` and saves the body as the file
//                                   `path`; resolves null
//   upload {url, path, headers?}    POSTs the file `path` as the request body;
//                                   resolves the response body as text
// `url`: an http or https address. `path`: an absolute file path (the page
// takes it from the open or save dialog). `headers`: an object of header
// name -> value, sent as given.
// A response status outside 200..299 fails the call with the status and
// saves nothing. A download goes to a temporary file next to `path` that
// replaces `path` only once the whole body has arrived, so a failed download
// never leaves a partial file or damages the file it would have replaced.
// The transfers run on the asynchronous pool, never on the main thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/args.h"
#include "app/context.h"
#include "app/shell/plugins.h"
#include "base/http_client.h"
#include "base/task_pool.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "base/url.h"

namespace vc::app::shell {
namespace {

// Whole transfers of large files take their time; this bounds a stalled one.
constexpr std::chrono::minutes kTransferTimeout{60};

struct Transfer {
  std::string url;
  std::string path;
  std::vector<HttpHeader> headers;
};

// A failed system call on the transferred file: `what` and the system's text.
Error file_failure(int error, const std::string &what) { return Error::from_errno(error, what + os_error_text(error)); }

Error write_failure(int error) { return file_failure(error, "Failed to write the file: "); }

Error read_failure(int error, const std::string &path) {
  return file_failure(error, "Failed to read the file `" + path + "`: ");
}

Result<Transfer> read_transfer(const Args &args) {
  Transfer t;
  VC_TRY(t.url, args.string("url"));
  VC_TRY(t.path, args.string("path"));
  VC_TRY(const auto headers, args.optional_string_map("headers"));
  VC_TRY_STATUS(check_url_length(t.url));
  const auto url = Url::parse(t.url);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
    return Error::permission_denied("Only http and https addresses can be used; refused `" + t.url + "`");
  }
  t.url = url->href();
  if (t.path.empty() || t.path.front() != '/') {
    return Error::invalid_argument("The file path must be absolute: `" + t.path + "`");
  }
  if (headers) {
    for (const auto &[name, value] : *headers) t.headers.push_back(HttpHeader{name, value});
  }
  return t;
}

Result<HttpClient> client() {
  HttpClientOptions options;
  options.timeout = kTransferTimeout;
  options.user_agent = std::string(kProductName) + "/" + kAppVersion;
  return HttpClient::build(options);
}

Error status_failure(const char *what, int status) {
  std::string text = std::string(what) + " failed with status code " + std::to_string(status);
  const std::string_view reason = http_reason_phrase(status);
  if (!reason.empty()) text += " " + std::string(reason);
  return Error{http_status_error_code(status), std::move(text)};
}

// The process's file mode mask, read without changing it (umask() would,
// for every thread at once).
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return write_failure(errno);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status download(const Transfer &t) {
  VC_TRY(HttpClient http, client());
  std::string temp = t.path + ".part-XXXXXX";
  UniqueFd out(mkstemp(temp.data()));
  if (!out) return file_failure(errno, "Failed to create the file `" + t.path + "`: ");
  // The finished file keeps the permissions of the file it replaces, or gets
  // those of a newly created file.
  struct stat existing {};
  fchmod(out.get(), ::stat(t.path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~process_umask()));
  HttpRequest request;
  request.url = t.url;
  request.headers = t.headers;
  HttpResponseHandler handler;
  handler.on_head = [](const HttpResponseHead &head) -> Status {
    if (head.status < 200 || head.status > 299) return status_failure("Download", head.status);
    return {};
  };
  handler.on_data = [&](std::string_view chunk) { return write_all(out.get(), chunk); };
  Status done = [&]() -> Status {
    VC_TRY(const HttpResponseHead head, http.send(request, handler));
    (void)head;
    if (::fsync(out.get()) != 0) return write_failure(errno);
    if (::close(out.release()) != 0) return write_failure(errno);
    if (::rename(temp.c_str(), t.path.c_str()) != 0) {
      return file_failure(errno, "Failed to save the file `" + t.path + "`: ");
    }
    return {};
  }();
  if (!done.ok()) ::unlink(temp.c_str());
  return done;
}

Result<std::string> upload(const Transfer &t) {
  std::ifstream in(t.path, std::ios::binary);
  if (!in) return read_failure(errno, t.path);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return read_failure(errno, t.path);
  VC_TRY(HttpClient http, client());
  HttpRequest request;
  request.method = "POST";
  request.url = t.url;
  request.headers = t.headers;
  request.body = std::move(body);
  VC_TRY(HttpResponse response, http.fetch(request));
  if (response.status < 200 || response.status > 299) {
    const Error failure = status_failure("Upload", response.status);
    constexpr std::size_t kShown = 1024;
    if (response.body.empty()) return failure;
    return failure.with_message(failure.message + ": " + response.body.substr(0, kShown) +
                                (response.body.size() > kShown ? "..." : ""));
  }
  return std::move(response.body);
}

// Reads the transfer, then runs `run` on the asynchronous pool.
template <auto run>
void transfer_command(Invoke &inv) {
  const Args args(inv);
  VC_ARG(Transfer transfer, inv, read_transfer(args));
  auto owned = std::make_shared<Invoke>(std::move(inv));
  async_pool().post([owned, transfer = std::move(transfer)] { owned->reply.finish(run(transfer)); });
}

constexpr PluginCommand kCommands[] = {
    {"upload", transfer_command<upload>},
    {"download", transfer_command<download>},
};

}  // namespace

std::span<const PluginCommand> upload_commands() { return kCommands; }

}  // namespace vc::app::shell
