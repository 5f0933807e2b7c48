// The worst inputs known for each reader of outside input, built at 125 KB,
// 250 KB, 500 KB and 1 MB and sent through the real command as a page's call
// goes (grant check, dispatcher, command, reply line); fetched documents
// come from a local HTTP server standing in for a public site. Prints the
// time per size (the median of RUNS runs, default 3; a fast call is repeated
// within a run) and the growth from
// each size to the next: linear time doubles, quadratic time quadruples.
// Goal: under a second at 1 MB on one core (run it under `taskset -c 0`),
// and at most 2.5 per doubling.
//
//   [RUNS=3] [SCALE=1] worst_inputs [row name substring ...]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/dispatcher.h"
#include "app/startup.h"
#include "base/json.h"
#include "base/task_pool.h"
#include "testing/local_server.h"
#include "testing/test_pdf.h"
#include "testing/temp_dir.h"

namespace {

struct Session {
  vc::app::StateRegistry states;
  std::unique_ptr<vc::app::AppContext> context;
};

// One call through the grant check and the dispatcher; the reply line.
std::string call(Session &session, const std::string &command, const std::string &arguments) {
  vc::app::Invoke invoke;
  // As vc-invoke answers arguments it cannot read.
  if (vc::Status read = vc::app::read_args(invoke, arguments); !read.ok()) {
    return vc::dump_json(vc::OrderedJson{{"error", "arguments are not JSON: " + read.error()}});
  }
  std::atomic<bool> done{false};
  std::string line;
  invoke.command = command;
  invoke.window_label = "main";
  invoke.states = &session.states;
  invoke.reply = vc::app::ReplyChannel(command, [&](vc::app::Reply r) {
    vc::post_to_main([&, r = std::move(r)]() mutable {
      line = vc::app::reply_line(std::move(r));
      done = true;
    });
  });
  vc::app::route_call(session.context->permissions, vc::app::CallSource{"main", true}, std::move(invoke));
  while (!done) vc::run_main_queue(100);
  return line;
}

std::string json_string(const std::string &text) { return vc::dump_json(vc::OrderedJson(text)); }

// Repeats `unit` up to `size` bytes (whole units).
std::string repeat(const std::string &unit, std::size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() + unit.size() <= size) out += unit;
  return out;
}

// `count` members "00000":0 of 10 bytes each (wider past 100,000), comma
// separated, without braces.
std::string keys(std::size_t count) {
  std::string out;
  out.reserve(count * 11);
  char key[32];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(key, sizeof key, "%s\"%05zu\":0", i ? "," : "", i);
    out += key;
  }
  return out;
}

// Prose of ordinary words, `width` characters a line, ending in a full stop.
std::string prose(std::size_t size, std::size_t width, bool greek) {
  static const char *const kWords[] = {"the", "river", "ran", "past", "old", "mills", "and", "quiet", "fields",
                                       "where", "nothing", "moved"};
  static const char *const kGreek[] = {"ο", "ποταμός", "κυλούσε", "δίπλα", "σε", "παλιούς", "μύλους"};
  std::string out;
  std::size_t k = 0;
  while (out.size() < size) {
    std::string line;
    while (line.size() < width) {
      line += greek ? kGreek[k++ % std::size(kGreek)] : kWords[k++ % std::size(kWords)];
      line += ' ';
    }
    line.back() = '.';
    out += line + "\n";
  }
  return out;
}

// A PDF of about `size` bytes: empty pages, every one listed under the root
// of the page tree (about 100 bytes a page).
std::string flat_pdf(std::size_t size) {
  const std::size_t pages = std::max<std::size_t>(1, size / 100);
  std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R>>", ""};
  std::string kids;
  for (std::size_t i = 0; i < pages; ++i) {
    kids += std::to_string(i + 3) + " 0 R ";
    objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 9 9]>>");
  }
  objects[1] = "<</Type/Pages/Count " + std::to_string(pages) + "/Kids[" + kids + "]>>";
  return vc::testing::pdf_file(objects);
}

struct Row {
  std::string name;
  std::string command;
  // Makes the input of about `size` bytes; returns the call's arguments.
  std::function<std::string(std::size_t size)> prepare;
};

}  // namespace

int main(int argc, char **argv) {
  const int runs = std::getenv("RUNS") ? std::max(1, std::atoi(std::getenv("RUNS"))) : 3;
  Session session;
  vc::app::prepare_process(session.states);
  session.context = vc::app::build_context_on_thread(&vc::app::embedded_assets());

  // The site: one body at a time, served at every address; the well-known
  // feed paths answer 404.
  std::string body;
  std::string type;
  vc::testing::LocalServer site;
  site.server().Get(".*", [&](const httplib::Request &req, httplib::Response &res) {
    if (req.path != "/page") {
      res.status = 404;
      return;
    }
    // Sent as it stands: a body set whole would be compressed by the server
    // first, and that is the stand-in's time, not the reader's.
    res.set_content_provider(body.size(), type, [&](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
      sink.write(body.data() + offset, std::min(length, body.size() - offset));
      return true;
    });
  });
  site.start();
  vc::testing::ScopedConnectOverride route("worst.example", 80, site.port());
  vc::testing::TempDir dir;

  auto fetched = [&](std::string content_type, std::function<std::string(std::size_t)> make) {
    return [&body, &type, content_type, make](std::size_t size) {
      body = make(size);
      type = content_type;
      return std::string(R"({"url":"http://worst.example/page","maxItems":20})");
    };
  };
  auto searched = [&](std::string query, std::function<std::string(std::size_t)> make) {
    return [&dir, query, make](std::size_t size) {
      dir.write("notes/worst.md", make(size));
      return R"({"rootPath":)" + json_string(dir / "notes") + R"(,"query":)" + json_string(query) +
             R"(,"isRegex":true})";
    };
  };
  auto markdown = [](std::function<std::string(std::size_t)> make, std::string extra = "") {
    return [make, extra](std::size_t size) { return R"({"markdown":)" + json_string(make(size)) + extra + "}"; };
  };
  auto attributes = [](std::size_t count, const char *prefix) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += std::string(" ") + prefix + std::to_string(i) + "=\"\"";
    return out;
  };

  const std::vector<Row> rows = {
      {"feed: page of <a href=\" fetched as a feed", "rss_fetch",
       fetched("text/html", [](std::size_t size) { return "<html><head>" + repeat("<a href=\"", size); })},
      {"feed: JSON body of a key per 10 bytes (100,000 at 1 MB)", "rss_fetch",
       fetched("application/json", [](std::size_t size) { return "{" + keys(size / 10) + "}"; })},
      {"feed: JSON body of nested arrays", "rss_fetch",
       fetched("application/json",
               [](std::size_t size) { return std::string(size / 2, '[') + std::string(size / 2, ']'); })},
      {"arguments: a key per 10 bytes (100,000 at 1 MB)", "split_markdown_into_sections",
       [](std::size_t size) { return R"({"markdown":"# h\n",)" + keys(size / 10) + "}"; }},
      {"arguments: nested arrays", "split_markdown_into_sections",
       [](std::size_t size) {
         return R"({"markdown":"# h\n","deep":)" + std::string(size / 2, '[') + std::string(size / 2, ']') + "}";
       }},
      {"feed: RSS channel with one attribute per 6 bytes", "rss_fetch",
       fetched("application/rss+xml",
               [&](std::size_t size) {
                 return "<rss version=\"2.0\"><channel" + attributes(size / 7, "a") +
                        "><title>t</title></channel></rss>";
               })},
      {"feed: RSS items of 256 attributes each (quick reader)", "rss_fetch",
       fetched("application/rss+xml",
               [&](std::size_t size) {
                 const std::string item = "<item" + attributes(256, "a") + "><title>t</title></item>";
                 return "<rss version=\"2.0\"><channel><title>t</title>" + repeat(item, size) + "</channel></rss>";
               })},
      {"feed: RSS items of 256 attributes each (libxml2)", "rss_fetch",
       fetched("application/rss+xml",
               [&](std::size_t size) {
                 const std::string item = "<item" + attributes(256, "a") + "><title>t&nbsp;</title></item>";
                 return "<rss version=\"2.0\"><channel><title>t</title>" + repeat(item, size) + "</channel></rss>";
               })},
      {"feed: 255 namespaces in force, then prefixed elements (libxml2)", "rss_fetch",
       fetched("application/rss+xml",
               [&](std::size_t size) {
                 std::string doc = "<rss version=\"2.0\" xmlns:z=\"urn:z\"" + attributes(254, "xmlns:n") +
                                   "><channel><title>t&nbsp;</title>";
                 return doc + repeat("<z:a/>", size - doc.size()) + "</channel></rss>";
               })},
      {"feed: page of <link and unquoted attributes", "rss_fetch",
       fetched("text/html", [](std::size_t size) { return "<html><head><link " + repeat("rel=a", size); })},
      {"search: (a+)+$ over lines of a and one b", "search_workspace_local",
       searched("(a+)+$", [](std::size_t size) { return repeat(std::string(40, 'a') + "b\n", size); })},
      {"search: ^(\\w+\\s?)+$ over prose", "search_workspace_local",
       searched(R"(^(\w+\s?)+$)", [](std::size_t size) { return prose(size, 80, false); })},
      {"search: ^(\\w+\\s?)+$ over one long line", "search_workspace_local",
       searched(R"(^(\w+\s?)+$)", [](std::size_t size) { return prose(size, size, false); })},
      {"search: \\b(\\w+\\s?)+$ over Greek prose (PCRE2)", "search_workspace_local",
       searched(R"(\b(\w+\s?)+$)", [](std::size_t size) { return prose(size, 80, true); })},
      {"search: ^(\\w+\\s?)+\\1$ over prose (PCRE2)", "search_workspace_local",
       searched(R"(^(\w+\s?)+\1$)", [](std::size_t size) { return prose(size, 80, false); })},
      {"search: a .gitignore of stars, over 20 files", "search_workspace_local",
       [&](std::size_t size) {
         if (!std::filesystem::exists(dir / "repo/.git")) {
           std::filesystem::create_directories(dir / "repo/.git");
           for (int i = 0; i < 20; ++i) {
             dir.write("repo/d" + std::to_string(i % 4) + "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" + std::to_string(i) + ".md",
                       "x\n");
           }
         }
         dir.write("repo/.gitignore", repeat("*a*a*a*a*a*a*a*a*a*a*a*a*b\n**/a*/**/a*/**/c\n", size));
         return R"({"rootPath":)" + json_string(dir / "repo") + R"(,"query":"x","isRegex":false})";
       }},
      {"pdf: pages of a flat page tree", "extract_pdf_pages",
       [&](std::size_t size) {
         dir.write("flat.pdf", flat_pdf(size));
         return R"({"path":)" + json_string(dir / "flat.pdf") + "}";
       }},
      {"markdown: sections of a document of headings", "split_markdown_into_sections",
       markdown([](std::size_t size) { return repeat("# h\n", size); })},
      {"markdown: preview of unclosed table comments", "rewrite_preview_markdown",
       markdown([](std::size_t size) { return repeat("<!-- qel:table a=1 ", size); }, R"(,"assetMap":{})")},
      {"markdown: match rows of one long line", "extract_match_rows",
       markdown([](std::size_t size) { return "| " + repeat("1X | 12:30 ", size); })},
  };

  std::vector<std::string> filters(argv + 1, argv + argc);
  // SCALE=n multiplies the sizes, to see a row's growth beyond 1 MB.
  const std::size_t scale = std::getenv("SCALE") ? std::max(1, std::atoi(std::getenv("SCALE"))) : 1;
  const std::size_t sizes[] = {125'000 * scale, 250'000 * scale, 500'000 * scale, 1'000'000 * scale};
  std::printf("%-62s %7zu KB %6zu KB %6zu KB %6zu KB   growth per doubling\n", "input", sizes[0] / 1000,
              sizes[1] / 1000, sizes[2] / 1000, sizes[3] / 1000);
  for (const Row &row : rows) {
    if (!filters.empty() && std::none_of(filters.begin(), filters.end(), [&](const std::string &f) {
          return row.name.find(f) != std::string::npos;
        })) {
      continue;
    }
    double seconds[4];
    std::string reply;
    for (int s = 0; s < 4; ++s) {
      const std::string arguments = row.prepare(sizes[s]);
      // A fast call is repeated within a run, so that a run lasts 50 ms or
      // more and the growth is not the clock's noise.
      const auto first = std::chrono::steady_clock::now();
      reply = call(session, row.command, arguments);
      const double once = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
      const int repeats = static_cast<int>(std::clamp(0.05 / std::max(once, 1e-6), 1.0, 1000.0));
      std::vector<double> times;
      for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < repeats; ++k) reply = call(session, row.command, arguments);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats);
      }
      std::sort(times.begin(), times.end());
      seconds[s] = times[times.size() / 2];
    }
    std::printf("%-62s %8.3fs %8.3fs %8.3fs %8.3fs   %.2f %.2f %.2f\n", row.name.c_str(), seconds[0], seconds[1],
                seconds[2], seconds[3], seconds[1] / seconds[0], seconds[2] / seconds[1], seconds[3] / seconds[2]);
    std::printf("%-62s reply at 1 MB: %.100s\n", "", reply.c_str());
    std::fflush(stdout);
  }
  std::_Exit(0);
}
