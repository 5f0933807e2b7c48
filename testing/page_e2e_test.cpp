// Page-level tests of the real program window: WebKitWebDriver drives the
// program (its page-test host, started with --automation) under the X server
// of the test run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/http_client.h"
#include "config/settings.h"
#include "testing/fake_github.h"
#include "testing/fake_gitlab.h"
#include "testing/fake_portal.h"
#include "testing/local_server.h"
#include "testing/page_test_support.h"
#include "testing/real_input.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/test_data.h"
#include "testing/test_pdf.h"
#include "testing/webdriver.h"

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status
#undef Bool
#undef None

extern char **environ;

namespace fs = std::filesystem;

namespace vc::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST_F(PageTest, MainWindowCallsGameWindowAndFrames) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;

  const char *bin = std::getenv("VC_BINARY_DIR");
  ASSERT_TRUE(page.save_screenshot(std::string(bin) + "/page-main.png").ok());

  struct Case {
    std::string cmd;
    Json args;
    std::string expect;  // the reply without its id
  };
  const Case from_main[] = {
      {"cancel_analyze_folder", {{"requestId", "nope"}}, R"({"error":"No active analysis found for that requestId"})"},
      {"plugin:app|version", Json::object(), R"({"ok":"1.0.0"})"},
      {"plugin:app|name", Json::object(), R"({"ok":"vellumcraft"})"},
      {"plugin:updater|check", Json::object(), R"({"error":"Command plugin:updater|check not allowed by ACL"})"},
      {"game_get_world", Json::object(), R"({"error":"Command game_get_world not allowed by ACL"})"},
      {"git_repo_clone", Json::object(), R"({"error":"Command git_repo_clone not allowed by ACL"})"},
  };
  for (const Case &c : from_main) {
    auto reply = page.invoke(c.cmd, c.args);
    ASSERT_TRUE(reply.ok()) << reply.error();
    reply->erase("id");
    EXPECT_EQ(reply->dump(), c.expect) << c.cmd;
  }

  // A frame of another origin gets no bridge and cannot reach the top page.
  auto framed = page.execute_async(R"JS(
    const done = arguments[0];
    const f = document.createElement("iframe");
    f.sandbox = "allow-scripts";
    f.srcdoc = "<p>frame</p>";
    f.id = "foreign";
    f.onload = () => done(true);
    document.body.appendChild(f);
  )JS");
  ASSERT_TRUE(framed.ok()) << framed.error();
  auto element = page.execute("return document.getElementById('foreign')");
  ASSERT_TRUE(element.ok()) << element.error();
  ASSERT_TRUE(page.switch_to_frame(*element).ok());
  auto probe = page.execute_async(R"JS(
    const done = arguments[0];
    const result = { handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vc) };
    try { window.top.dispatchEvent(new CustomEvent("vc-invoke", { detail: "{}" })); result.top = "reached"; }
    catch (e) { result.top = "blocked"; }
    let replied = false;
    window.addEventListener("vc-reply", () => { replied = true; });
    window.dispatchEvent(new CustomEvent("vc-invoke", { detail: JSON.stringify({ id: 1, cmd: "plugin:app|version", args: {} }) }));
    setTimeout(() => { result.replied = replied; done(result); }, 1000);
  )JS");
  ASSERT_TRUE(probe.ok()) << probe.error();
  EXPECT_EQ(probe->dump(), R"({"handler":false,"replied":false,"top":"blocked"})");
  ASSERT_TRUE(page.switch_to_frame(nullptr).ok());

  // The game window: opened by the main window, granted only the game commands.
  auto created = page.invoke("plugin:webview|create_webview_window",
                             {{"options",
                               {{"label", "game-dev-map"}, {"url", "/game"}, {"title", "Hamlet Ledger"},
                                {"width", 1120}, {"height", 760}, {"minWidth", 900}, {"minHeight", 620},
                                {"resizable", true}, {"center", true}}}});
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_TRUE(created->contains("ok")) << created->dump();
  auto again = page.invoke("plugin:webview|create_webview_window", {{"options", {{"label", "game-dev-map"}}}});
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->contains("error")) << again->dump();

  std::vector<std::string> handles;
  for (int i = 0; i < 50 && handles.size() < 2; ++i) {
    auto h = page.window_handles();
    if (h.ok()) handles = *h;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(handles.size(), 2u);
  auto main_handle = page.execute("return window.location.href");
  bool switched = false;
  for (const auto &h : handles) {
    ASSERT_TRUE(page.switch_to_window(h).ok());
    auto href = page.execute("return window.location.href");
    if (href.ok() && href->get<std::string>().find("/game") != std::string::npos) {
      switched = true;
      break;
    }
  }
  ASSERT_TRUE(switched);
  for (int i = 0; i < 100; ++i) {
    auto state = page.execute("return document.readyState");
    if (state.ok() && *state == "complete") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The game page makes its world as it loads: null or a world, but granted.
  auto world = page.invoke("game_get_world");
  ASSERT_TRUE(world.ok()) << world.error();
  EXPECT_TRUE(world->contains("ok")) << world->dump().substr(0, 200);
  const Case from_game[] = {
      {"proxy_fetch", {{"url", "https://example.org/"}}, R"({"error":"Command proxy_fetch not allowed by ACL"})"},
      {"plugin:sql|load", {{"db", "sqlite:vellumcraft.db"}}, R"({"error":"Command plugin:sql|load not allowed by ACL"})"},
  };
  for (const Case &c : from_game) {
    auto reply = page.invoke(c.cmd, c.args);
    ASSERT_TRUE(reply.ok()) << reply.error();
    reply->erase("id");
    EXPECT_EQ(reply->dump(), c.expect) << c.cmd;
  }
}

TEST_F(PageTest, DeepLinkFromASecondStartReachesTheRunningPage) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;

  auto listening = page.execute_async(R"JS(
    const done = arguments[0];
    window.__deepLinks = [];
    window.addEventListener("vc-event", (e) => {
      const ev = JSON.parse(e.detail);
      if (ev.event === "deep-link://new-url") window.__deepLinks.push(ev.payload);
    });
    const onReply = (e) => { if (JSON.parse(e.detail).id === "listen") done(JSON.parse(e.detail)); };
    window.addEventListener("vc-reply", onReply);
    window.dispatchEvent(new CustomEvent("vc-invoke", { detail: JSON.stringify({ id: "listen", cmd: "plugin:event|listen", args: { event: "deep-link://new-url" } }) }));
  )JS");
  ASSERT_TRUE(listening.ok()) << listening.error();

  // The desktop entry names the running executable.
  const fs::path entry = home.root / "data" / "applications" / "vellumcraft-handler.desktop";
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_THAT(read_file(entry), HasSubstr("\"" + host_path() + "\" %u"));
  EXPECT_THAT(read_file(home.root / "config" / "mimeapps.list"),
              HasSubstr("x-scheme-handler/vellumcraft=vellumcraft-handler.desktop"));

  const std::string link = "vellumcraft://oauth/gitlab?code=c&state=s";
  EXPECT_EQ(run_program({program_path(), link}, 20), 0);
  Json got;
  for (int i = 0; i < 50; ++i) {
    auto links = page.execute("return window.__deepLinks");
    if (links.ok() && !links->empty()) {
      got = *links;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(got.dump(), Json::array({Json::array({link})}).dump());
}

TEST_F(PageTest, DesktopEntryFollowsTheExecutable) {
  TempHome home;
  // A copy of the program in another folder starts, registers itself and is
  // stopped; the entry then names the copy.
  const fs::path moved = home.root / "moved" / "vellumcraft";
  fs::create_directories(moved.parent_path());
  fs::copy_file(program_path(), moved);
  const fs::path entry = home.root / "data" / "applications" / "vellumcraft-handler.desktop";
  // On a bus of its own, so it is the primary instance whatever else runs.
  const pid_t pid = spawn_in_own_group({"dbus-run-session", "--", moved.string()});
  ASSERT_GT(pid, 0);
  bool named = false;
  // A sanitizer build on a busy machine can take many seconds to start.
  for (int i = 0; i < 600 && !named; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    named = fs::exists(entry) && read_file(entry).find(moved.string()) != std::string::npos;
  }
  ::kill(-pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(named) << read_file(entry);
}

TEST_F(PageTest, GameButtonOpensTheGameWindowOnceThenShowsAndFocusesIt) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  // The header is live once its window controls have heard from the shell.
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('.window-controls')"), true);

  ASSERT_EQ(click_game_button(page), "created");
  EXPECT_EQ(window_reply(page, "plugin:window|title", "game-dev-map"), "Hamlet Ledger");
  EXPECT_EQ(window_reply(page, "plugin:window|inner_size", "game-dev-map"), Json({{"width", 1120}, {"height", 760}}));
  EXPECT_EQ(window_reply(page, "plugin:window|is_resizable", "game-dev-map"), true);

  // The main window takes the focus back; the second click must not make a
  // new window but show the game window and give it the focus.
  auto refocused = page.invoke("plugin:window|set_focus");
  ASSERT_TRUE(refocused.ok() && refocused->contains("ok")) << (refocused.ok() ? refocused->dump() : refocused.error());
  Json main_focused;
  for (int i = 0; i < 50 && main_focused != true; ++i) {
    main_focused = window_reply(page, "plugin:window|is_focused", "main");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(main_focused, true);
  EXPECT_EQ(window_reply(page, "plugin:window|is_focused", "game-dev-map"), false);

  ASSERT_EQ(click_game_button(page), "reused");
  Json game_focused;
  for (int i = 0; i < 50 && game_focused != true; ++i) {
    game_focused = window_reply(page, "plugin:window|is_focused", "game-dev-map");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(game_focused, true);
  EXPECT_EQ(window_reply(page, "plugin:window|is_visible", "game-dev-map"), true);
  auto labels = page.invoke("plugin:window|get_all_windows");
  ASSERT_TRUE(labels.ok()) << labels.error();
  EXPECT_EQ((*labels)["ok"].dump(), R"(["game-dev-map","main"])");

  // The game page works in its window, where the SQL plugin is refused.
  auto handles = page.window_handles();
  ASSERT_TRUE(handles.ok()) << handles.error();
  ASSERT_EQ(handles->size(), 2u);
  bool in_game = false;
  for (const auto &h : *handles) {
    ASSERT_TRUE(page.switch_to_window(h).ok());
    auto path = page.execute("return window.location.pathname");
    if (path.ok() && path->get<std::string>().starts_with("/game")) {
      in_game = true;
      break;
    }
  }
  ASSERT_TRUE(in_game);
  // Finding no world, the page makes one and plays it.
  EXPECT_EQ(poll_page(page, R"JS(
    const el = document.querySelector("[data-world-state]");
    const state = el && el.getAttribute("data-world-state");
    return state === "loading" ? null : state;
  )JS"), "ready");
  auto heading = page.execute("return document.querySelector('h1').textContent");
  ASSERT_TRUE(heading.ok()) << heading.error();
  EXPECT_EQ(*heading, "Hamlet Ledger");
}

// Switches the session to the window whose page is the game's.
// The game window plays on its own: ticks go out as frames pass, the tick
// count grows and the map is drawn anew.
TEST_F(PageTest, GameWindowTicksTheWorldAndRedrawsTheMap) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(open_game_window(page));

  const std::string tick_count = R"JS(
    const el = document.querySelector("[data-tick-count]");
    const n = el ? Number(el.getAttribute("data-tick-count")) : NaN;
    return Number.isFinite(n) && el.getAttribute("data-tick-count") !== "" ? n : null;
  )JS";
  const std::string canvas_pixels = R"JS(
    const c = document.querySelector("canvas.game-map");
    return c ? c.toDataURL("image/png") : null;
  )JS";
  const Json first = poll_page(page, tick_count);
  ASSERT_TRUE(first.is_number()) << first.dump();
  const Json first_pixels = poll_page(page, canvas_pixels);
  ASSERT_TRUE(first_pixels.is_string());

  // A few ticks later (one goes out per 240 ms of frames at most).
  Json later;
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    later = poll_page(page, tick_count);
    if (later.is_number() && later.get<double>() >= first.get<double>() + 4) break;
  }
  ASSERT_TRUE(later.is_number());
  EXPECT_GE(later.get<double>(), first.get<double>() + 4);
  EXPECT_NE(poll_page(page, canvas_pixels), first_pixels) << "the map was not redrawn";

  // The back end holds the world the page shows.
  auto stored = page.invoke("game_get_world");
  ASSERT_TRUE(stored.ok()) << stored.error();
  ASSERT_TRUE(stored->contains("ok")) << stored->dump();
  EXPECT_GE((*stored)["ok"]["tickCount"].get<double>(), later.get<double>());
  auto clock = page.execute("return document.querySelector('[data-game-clock]').textContent");
  ASSERT_TRUE(clock.ok());
  EXPECT_EQ(clock->get<std::string>().rfind("Tick ", 0), 0u) << clock->dump();

  const char *bin = std::getenv("VC_BINARY_DIR");
  ASSERT_TRUE(page.save_screenshot(std::string(bin) + "/page-game.png").ok());
}

// Beside the map the game window shows the hand the back end dealt: each
// card's title, domain and target, and the refill charge.
TEST_F(PageTest, GameWindowShowsTheCardHand) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(open_game_window(page));

  const Json shown = poll_page(page, R"JS(
    const cards = [...document.querySelectorAll(".game-board .game-card")];
    if (cards.length === 0) return null;
    return cards.map((c) => ({
      title: c.querySelector(".game-card-title").textContent.trim(),
      domain: c.querySelector(".game-card-domain").textContent.trim(),
      target: c.querySelector(".game-card-target").textContent.trim(),
    }));
  )JS");
  ASSERT_TRUE(shown.is_array()) << shown.dump();
  // No card is played, so the first hand stays as it was dealt.
  auto stored = page.invoke("game_get_world");
  ASSERT_TRUE(stored.ok()) << stored.error();
  ASSERT_TRUE(stored->contains("ok")) << stored->dump();
  const Json &hand = (*stored)["ok"]["cardHand"];
  ASSERT_EQ(hand.size(), 5u) << hand.dump();
  ASSERT_EQ(shown.size(), hand.size()) << shown.dump();
  for (std::size_t i = 0; i < hand.size(); ++i) {
    EXPECT_EQ(shown[i]["title"], hand[i]["title"]) << i;
    EXPECT_EQ(shown[i]["domain"], hand[i]["domain"]) << i;
    if (hand[i]["targetId"].is_string()) {
      EXPECT_THAT(shown[i]["target"].get<std::string>(), HasSubstr(hand[i]["targetId"].get<std::string>())) << i;
    }
  }
  auto charge = page.execute("return document.querySelector('[data-card-charge]').textContent");
  ASSERT_TRUE(charge.ok()) << charge.error();
  EXPECT_THAT(charge->get<std::string>(), StartsWith("Charge "));
  EXPECT_THAT(charge->get<std::string>(), HasSubstr("ready (5.0 s a card, at most 25.0 s)"));
}

TEST_F(PageTest, GameWindowPlaysACardFromTheHand) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(open_game_window(page));

  // Nothing is played yet: no outcome is shown.
  const Json first = poll_page(page, R"JS(
    const button = document.querySelector(".game-board .game-card .game-card-play");
    if (!button) return null;
    if (document.querySelector(".game-card-outcome")) return "outcome before any play";
    return { id: button.dataset.cardId, title: button.querySelector(".game-card-title").textContent.trim() };
  )JS");
  ASSERT_TRUE(first.is_object()) << first.dump();
  const std::string id = first["id"].get<std::string>();
  const std::string title = first["title"].get<std::string>();
  ASSERT_TRUE(click(page, ".game-card-play[data-card-id='" + id + "']"));

  const Json shown = poll_page(page, R"JS(
    const outcome = document.querySelector(".game-card-outcome");
    const event = document.querySelector(".game-card-event");
    if (!outcome || !event) return null;
    return {
      title: outcome.querySelector(".game-card-outcome-title").textContent.trim(),
      result: outcome.dataset.cardResult,
      detail: outcome.querySelector(".game-card-outcome-detail").textContent.trim(),
      eventTitle: event.querySelector(".game-card-event-title").textContent.trim(),
      eventBody: event.querySelector(".game-card-event-body").textContent.trim(),
      stillInHand: !!document.querySelector(".game-card-play[data-card-id='" + arguments[0] + "']"),
    };
  )JS", 100, Json::array({id}));
  ASSERT_TRUE(shown.is_object()) << shown.dump();
  auto stored = page.invoke("game_get_world");
  ASSERT_TRUE(stored.ok()) << stored.error();
  const Json &outcome = (*stored)["ok"]["lastCardOutcome"];
  ASSERT_TRUE(outcome.is_object()) << stored->dump();
  EXPECT_EQ(outcome["cardInstanceId"], id);
  EXPECT_EQ(shown["title"], title);
  EXPECT_EQ(shown["title"], outcome["title"]);
  EXPECT_EQ(shown["result"], outcome["result"]);
  EXPECT_EQ(shown["detail"], outcome["detail"]);
  EXPECT_FALSE(shown["detail"].get<std::string>().empty());
  if (outcome["consumed"] == true) {
    EXPECT_EQ(shown["eventTitle"], title + " [" + outcome["result"].get<std::string>() + "]");
    EXPECT_EQ(shown["stillInHand"], false);
  } else {
    EXPECT_EQ(shown["eventTitle"], title + " could not resolve");
  }
  EXPECT_EQ(shown["eventBody"], outcome["detail"]);
}

TEST_F(PageTest, EditorKeepsTheWorkspaceInTheSqlDatabase) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  const std::string text = "# Kept in SQLite\n\nA line with 'quotes'; and -- dashes.";

  // Type into the editor once it has loaded its (empty) workspace.
  ASSERT_TRUE(type_into_editor(page, text));

  const Json db = "sqlite:vellumcraft.db";
  Json stored;
  for (int i = 0; i < 50 && stored.is_null(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto rows = page.invoke("plugin:sql|select", {{"db", db}, {"query", "SELECT value FROM meta WHERE key = 'workspace'"}});
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_TRUE(rows->contains("ok")) << rows->dump();
    if (!(*rows)["ok"].empty()) stored = (*rows)["ok"][0]["value"];
  }
  ASSERT_TRUE(stored.is_string()) << stored.dump();
  auto workspace = parse_json(stored.get<std::string>());
  ASSERT_TRUE(workspace.ok()) << workspace.error();
  ASSERT_EQ((*workspace)["documents"].size(), 1u);
  EXPECT_EQ((*workspace)["documents"][0]["markdown"], text);

  auto tables = page.invoke("plugin:sql|select",
                            {{"db", db}, {"query", "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"}});
  ASSERT_TRUE(tables.ok()) << tables.error();
  EXPECT_EQ((*tables)["ok"].dump(), R"([{"name":"assets"},{"name":"library"},{"name":"meta"}])");
}

TEST_F(PageTest, MainPageRejectsASignInLinkItDidNotStart) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('.window-controls')"), true);

  // No sign-in was started in this page, so the redirect's state cannot match.
  EXPECT_EQ(run_program({program_path(), "vellumcraft://oauth/gitlab?code=c&state=s"}, 20), 0);
  EXPECT_EQ(poll_page(page, R"JS(
    const notice = document.querySelector(".sign-in-notice");
    return notice && notice.classList.contains("rejected") ? notice.textContent.trim() : null;
  )JS"), "GitLab sign-in link rejected: it does not belong to a sign-in started here.✕");
}

// The program reaches the web through the system proxy; here the proxy is a
// local server that answers for feeds.allowed.test: a page that links to its
// feed, and the feed.
TEST_F(PageTest, FeedsPageAddsAFeedFoundFromAPageAndShowsItsItems) {
  TempHome home;
  RawServer proxy([](int fd, const std::string &head) {
    const std::string line = head.substr(0, head.find('\r'));
    std::string status = "200 OK", type = "text/html", body;
    if (line.find(" http://feeds.allowed.test/rss.xml ") != std::string::npos) {
      type = "application/rss+xml";
      body = "<rss version=\"2.0\"><channel><title>Loopback News</title>"
             "<item><guid>1</guid><title>First story</title><link>http://feeds.allowed.test/1</link></item>"
             "<item><guid>2</guid><title>Second story</title></item></channel></rss>";
    } else if (line.find(" http://feeds.allowed.test/ ") != std::string::npos) {
      body = "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/rss.xml\"></head></html>";
    } else {
      status = "404 Not Found";
    }
    RawServer::send_all(fd, "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  });
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  ScopedEnv env;
  env.set("http_proxy", proxy_url);
  env.set("QEL_NETWORK_ALLOWLIST", "allowed.test");
  // The driver reaches the program on the loopback address, not through the
  // proxy.
  env.set("no_proxy", "127.0.0.1,localhost,::1");
  env.unset("NO_PROXY");

  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(follow_link(page, "/feeds/", "input.feeds-address:not([disabled])"));
  auto typed = type_into(page, "input.feeds-address", "http://feeds.allowed.test/");
  ASSERT_TRUE(typed.ok()) << typed.error();
  ASSERT_TRUE(click_when_enabled(page, "button.feeds-add-button"));

  // Added with all its items at once, under the feed's title; "Adding…" is
  // no failure.
  EXPECT_EQ(poll_page(page, R"JS(
    const title = document.querySelector(".feeds-subscription-title");
    const items = [...document.querySelectorAll(".feeds-item-title")].map(e => e.textContent.trim());
    return title && items.length ? title.textContent.trim() + ": " + items.join(", ") : null;
  )JS"), "Loopback News: First story, Second story");
  EXPECT_EQ(poll_page(page, "return document.querySelector('.feeds-failure') ? 'failure' : 'none'", 1), "none");

  ASSERT_TRUE(click_when_enabled(page, "button.feeds-refresh"));
  EXPECT_EQ(poll_page(page, R"JS(
    const items = [...document.querySelectorAll(".feeds-item-title")].map(e => e.textContent.trim());
    return items.length === 2 && !document.querySelector("button.feeds-refresh").disabled ? items.join(", ") : null;
  )JS"), "First story, Second story");

  // The same feed again, by its page or its own address: refused, once.
  // An address that serves no feed says why.
  const std::pair<std::string, std::string> attempts[] = {
      {"http://feeds.allowed.test/", "http://feeds.allowed.test/: Already subscribed as “Loopback News”"},
      {"http://feeds.allowed.test/rss.xml", "http://feeds.allowed.test/rss.xml: Already subscribed as “Loopback News”"},
      {"http://feeds.allowed.test/gone.xml", "http://feeds.allowed.test/gone.xml: Fetch failed (404)"},
  };
  for (const auto &[address, failure] : attempts) {
    ASSERT_TRUE(poll_page(page, "return !document.querySelector('input.feeds-address').disabled") == true);
    ASSERT_TRUE(type_into(page, "input.feeds-address", address).ok());
    ASSERT_TRUE(click_when_enabled(page, "button.feeds-add-button"));
    EXPECT_EQ(wait_for_text(page, ".feeds-failure", failure), failure);
  }
  EXPECT_EQ(poll_page(page, "return document.querySelectorAll('.feeds-subscription').length"), 1);
}

// Clicks the element that `selector` finds; false when there is none.
TEST_F(PageTest, SyncCenterConnectsGithubByTokenAndByDeviceFlow) {
  if (!throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";

  FakeGithub fake;
  const std::string pat = "ghp_pagetest000000000000000000000000000";
  const std::string granted = "gho_pagetest000000000000000000000000000";
  fake.add_user("octo", "Octo Cat", pat);
  // GitHub's timing, one second lasting 10 ms: a poll sooner than the
  // interval is answered slow_down, and each slow_down adds five seconds.
  fake.script_device_flow({"slow_down", "slow_down", "grant"}, granted);
  fake.enforce_device_interval(std::chrono::milliseconds(10));
  ScopedEnv env;
  send_github_to(env, fake);
  env.set("VC_TEST_SETTING_github_client_id", FakeGithub::kClientId);

  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(page.invoke("github_auth_clear_pat").ok());
  ASSERT_TRUE(follow_link(page, "/sync/", "[data-provider='github']"));

  const auto section = [&](const std::string &state, int tries = 100) {
    return poll_page(page, R"JS(
      const section = document.querySelector("[data-provider='github']");
      if (!section || section.dataset.state !== )JS" + Json(state).dump() + R"JS() return null;
      const text = (sel) => { const el = section.querySelector(sel); return el ? el.textContent.trim() : null; };
      return { message: text("[data-status-message]"), user: text("[data-username]"), failure: text("[data-failure]") };
    )JS", tries);
  };
  EXPECT_EQ(section("disconnected")["message"], "No GitHub token found.");

  // A personal access token.
  auto typed = type_into(page, "[data-token-input]", pat);
  ASSERT_TRUE(typed.ok()) << typed.error();
  ASSERT_TRUE(click(page, "[data-save-token]"));
  Json connected = section("connected");
  EXPECT_EQ(connected["message"], "Connected as octo");
  EXPECT_EQ(connected["user"], "octo");

  ASSERT_TRUE(click(page, "[data-disconnect]"));
  EXPECT_EQ(section("disconnected")["message"], "No GitHub token found.");

  // The device flow: the code and address are shown, the page waits for the
  // person through two slow_down answers, each lengthening its interval by
  // five seconds, and the account appears. The page's waits between polls
  // (5.5 s, then 5 s more per slow_down) run a hundred times faster here;
  // their lengths are kept.
  ASSERT_TRUE(page.execute(R"JS(
    const original = window.setTimeout.bind(window);
    window.vcWaits = [];
    window.setTimeout = (f, ms, ...rest) => {
      if (ms >= 5500 && ms % 5000 === 500) { window.vcWaits.push(ms); ms = ms / 100; }
      return original(f, ms, ...rest);
    };
    return true;
  )JS").ok());
  auto input = RealInput::attach(page, kMainWindowTitle);
  ASSERT_TRUE(input.ok()) << input.error();
  ASSERT_TRUE((*input)->click("[data-device-flow]").ok());
  EXPECT_EQ(poll_page(page, "const el = document.querySelector('[data-user-code]'); return el && el.textContent.trim();"),
            "WDJB-MJHT");
  EXPECT_EQ(poll_page(page, "const el = document.querySelector('[data-verification-uri]'); return el && el.textContent.trim();"),
            fake.web_base() + "/login/device");
  EXPECT_EQ(poll_page(page, "const el = document.querySelector('[data-waiting]'); return el && el.textContent.trim();"),
            "Waiting for you to confirm on GitHub…");
  connected = section("connected", 100);
  EXPECT_EQ(connected["message"], "Connected as octo");
  EXPECT_EQ(connected["user"], "octo");
  EXPECT_TRUE(connected["failure"].is_null()) << connected.dump();
  EXPECT_EQ(page.execute("return window.vcWaits").value(), Json::array({5500, 10500, 15500}));
  EXPECT_EQ(fake.device_interval(), 15);

  // The token only ever went to the API host, in Authorization.
  int polls = 0;
  for (const FakeRequest &r : fake.requests()) {
    if (r.path == "/login/oauth/access_token") ++polls;
    for (const auto &[name, value] : r.headers) {
      if (value.find(pat) == std::string::npos && value.find(granted) == std::string::npos) continue;
      EXPECT_EQ(r.server, "api");
      EXPECT_EQ(name, "authorization");
    }
    EXPECT_THAT(r.body, Not(HasSubstr(granted)));
    EXPECT_THAT(r.body, Not(HasSubstr(pat)));
  }
  EXPECT_EQ(polls, 3);
  ASSERT_TRUE(page.invoke("github_auth_clear_pat").ok());
}

// After connecting, the Sync Center lists the account's repositories; the
// user picks one, sees its branches and workspaces, previews a sync in both
// comment modes, creates a branch and a repository, and reads the refusals.
TEST_F(PageTest, SyncCenterPicksARepositoryAndPreviewsASync) {
  if (!throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
  FakeGithub fake;
  const std::string pat = "ghp_pagerepos00000000000000000000000000";
  fake.add_user("octo", "Octo Cat", pat);
  fake.add_org("team");
  fake.add_org_member("team", "octo");
  fake.add_repo("octo", "notes");
  const std::string head = fake.commit(
      "octo", "notes", "main",
      {{".vellumcraft/workspaces.json", R"({"workspaces":[{"key":"Journal","name":"My journal"}]})"},
       {".vellumcraft/workspaces/journal/manifest.json", R"({"documents":{"remote-doc":{"updatedAt":"x"}}})"}});
  fake.add_issue("octo", "notes", "Remote doc", "<!-- qel:document documentId=remote-doc -->", {"Docs"});
  fake.add_issue("octo", "notes", "Loose", "no marker");
  fake.add_discussion_category("octo", "notes", "General");
  fake.add_discussion("octo", "notes", "A talk", "<!-- qel:document documentId=remote-doc -->");
  ScopedEnv env;
  send_github_to(env, fake);

  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(page.invoke("github_auth_set_pat", Json{{"token", pat}}).ok());
  ASSERT_TRUE(follow_link(page, "/sync/", "[data-provider='github']"));

  // The page's state once no command is running.
  const auto settled = [&](const std::string &ready, int tries = 150) {
    return poll_page(page, R"JS(
      const section = document.querySelector("[data-repository]");
      if (!section || section.dataset.busy !== "no" || !()JS" + ready + R"JS()) return null;
      const text = (sel) => { const el = section.querySelector(sel); return el ? el.textContent.trim() : null; };
      return {
        repo: text("[data-chosen-repo]"), branch: text("[data-branch].chosen"), head: text("[data-head]"),
        workspace: text("[data-workspace].chosen"), remoteRoot: section.querySelector("[data-remote-root]")?.value ?? null,
        previewHead: text("[data-preview-head]"), remoteOnly: text("[data-remote-only]"), items: text("[data-item-count]"),
        linked: text("[data-linked-items]"), notice: text("[data-repo-notice]"), failure: text("[data-repo-failure]"),
      };
    )JS", tries);
  };
  const auto select = [&](const std::string &selector, const std::string &value) {
    return page.execute(R"JS(
      const field = document.querySelector(arguments[0]);
      field.value = arguments[1];
      field.dispatchEvent(new Event("change", { bubbles: true }));
      return true;
    )JS", Json::array({selector, value}));
  };

  // The list comes after the connection status, namespaces with it.
  const auto shown = [&] {
    auto text = page.execute("return document.querySelector('main')?.innerText ?? null");
    return text.ok() ? text->dump() : text.error();
  };
  ASSERT_EQ(poll_page(page, "return !!document.querySelector(\"[data-repo='octo/notes']\")", 300), true) << shown();
  ASSERT_TRUE(click_when_enabled(page, "[data-repo='octo/notes']"));
  Json state = settled("document.querySelector('[data-workspace]')");
  EXPECT_EQ(state["repo"], "octo/notes");
  EXPECT_EQ(state["branch"], "main");
  EXPECT_EQ(state["head"], head);
  EXPECT_EQ(state["workspace"], "My journal");
  EXPECT_EQ(state["remoteRoot"], ".vellumcraft/workspaces/journal");

  ASSERT_TRUE(click_when_enabled(page, "[data-preview]"));
  state = settled("document.querySelector('[data-preview-result]')");
  EXPECT_EQ(state["previewHead"], head);
  EXPECT_EQ(state["remoteOnly"], "1");
  EXPECT_EQ(state["items"], "2");
  EXPECT_EQ(state["linked"], "1");

  ASSERT_TRUE(select("[data-comment-mode]", "discussions").ok());
  ASSERT_TRUE(click_when_enabled(page, "[data-preview]"));
  state = settled("document.querySelector('[data-preview-result]')");
  EXPECT_EQ(state["items"], "1");
  EXPECT_EQ(state["linked"], "1");

  // A folder that would leave the repository's folders is refused.
  ASSERT_TRUE(type_into(page, "[data-remote-root]", "../elsewhere").ok());
  ASSERT_TRUE(click_when_enabled(page, "[data-preview]"));
  state = settled("document.querySelector('[data-repo-failure]')");
  EXPECT_EQ(state["failure"],
            "Invalid remoteRoot `../elsewhere`: use a folder inside the repository, without empty, `.` or `..` "
            "segments, a leading `/` or backslashes");

  // A branch from the chosen one.
  ASSERT_TRUE(type_into(page, "[data-new-branch]", " draft ").ok());
  ASSERT_TRUE(click_when_enabled(page, "[data-create-branch]"));
  state = settled("document.querySelector('[data-branch=\"draft\"].chosen')");
  EXPECT_EQ(state["notice"], "Branch draft created");
  EXPECT_EQ(fake.branch_head("octo", "notes", "draft"), head);

  // A repository under the organisation, then the same name again.
  ASSERT_TRUE(select("[data-new-repo-owner]", "team").ok());
  ASSERT_TRUE(type_into(page, "[data-new-repo-name]", "fresh-notes").ok());
  ASSERT_TRUE(click_when_enabled(page, "[data-create-repo]"));
  state = settled("document.querySelector('[data-chosen-repo]')?.textContent.trim() === 'team/fresh-notes' && "
                  "document.querySelector('[data-workspaces] [data-head]')");
  EXPECT_EQ(state["notice"], "Repository created: team/fresh-notes");
  EXPECT_EQ(state["branch"], "main");
  EXPECT_TRUE(fake.file_at("team", "fresh-notes", "main", "README.md").has_value());
  ASSERT_TRUE(type_into(page, "[data-new-repo-name]", "fresh-notes").ok());
  ASSERT_TRUE(click_when_enabled(page, "[data-create-repo]"));
  state = settled("document.querySelector('[data-repo-failure]')");
  EXPECT_EQ(state["failure"], "Repository `team/fresh-notes` already exists. Choose another name.");
  keep_screenshot(page, "sync-center-repository.png");
  ASSERT_TRUE(page.invoke("github_auth_clear_pat").ok());
}


// The Sync Center writes: a sync applied against the previewed head (files,
// the document's issue), a stale head refused with nothing changed, the
// workspace published to Pages, and the collaboration feed showing it all.
TEST_F(PageTest, SyncCenterAppliesPublishesAndShowsTheFeed) {
  if (!throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
  const std::string pat = "ghp_pageapply0000000000000000000000000";
  OctoNotesOnGithub github(pat);
  FakeGithub &fake = github.fake;
  const std::string head = fake.commit("octo", "notes", "main", {{"README.md", "# Notes\n"}});
  github.env.set("VC_TEST_SETTING_github_pages_domain", "github.io");

  TempHome home;
  auto opened = open_sync_center("github", pat);
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;

  const auto settled = [&](const std::string &ready, int tries = 150) {
    return poll_page(page, R"JS(
      const section = document.querySelector("[data-repository]");
      if (!section || section.dataset.busy !== "no" || !()JS" + ready + R"JS()) return null;
      const text = (sel) => { const el = section.querySelector(sel); return el ? el.textContent.trim() : null; };
      return {
        previewHead: text("[data-preview-head]"), appliedHead: text("[data-applied-head]"),
        appliedDocuments: text("[data-applied-documents]"), stale: text("[data-stale-head]"),
        published: text("[data-published-files]"), pagesUrl: text("[data-pages-url]"), failure: text("[data-repo-failure]"),
      };
    )JS", tries);
  };
  ASSERT_EQ(poll_page(page, "return !!document.querySelector(\"[data-repo='octo/notes']\")", 300), true);
  ASSERT_TRUE(click_when_enabled(page, "[data-repo='octo/notes']"));
  ASSERT_FALSE(settled("document.querySelector('[data-workspaces] [data-head]')").is_null());
  ASSERT_TRUE(click_when_enabled(page, "[data-preview]"));
  Json state = settled("document.querySelector('[data-preview-result]')");
  EXPECT_EQ(state["previewHead"], head);

  // Apply: one commit with the workspace's files, one issue for the document.
  ASSERT_TRUE(type_into(page, "[data-commit-message]", "Sync from the page test").ok());
  ASSERT_TRUE(click_when_enabled(page, "[data-apply-sync]"));
  state = settled("document.querySelector('[data-applied]') || document.querySelector('[data-repo-failure]')");
  ASSERT_TRUE(state["failure"].is_null()) << state.dump();
  const std::string synced = *fake.branch_head("octo", "notes", "main");
  EXPECT_NE(synced, head);
  EXPECT_EQ(state["appliedHead"], synced);
  EXPECT_EQ(state["appliedDocuments"], "1");
  EXPECT_EQ(fake.file_at("octo", "notes", "main", ".vellumcraft/docs/field-notes.md"), "# Field notes\n\nThe river rose today.");
  EXPECT_TRUE(fake.file_at("octo", "notes", "main", ".vellumcraft/manifest.json").has_value());
  EXPECT_TRUE(fake.file_at("octo", "notes", "main", "README.md").has_value());
  ASSERT_EQ(fake.issues("octo", "notes").size(), 1u);
  EXPECT_EQ(fake.issues("octo", "notes")[0].title, "Field notes");
  EXPECT_THAT(fake.object("octo", "notes", synced)->second, HasSubstr("Sync from the page test"));
  // The preview was refreshed to the new head.
  EXPECT_EQ(state["previewHead"], synced);

  // A collaborator pushes; applying against the old preview changes nothing.
  const std::string theirs = fake.commit("octo", "notes", "main", {{"theirs.md", "t"}});
  ASSERT_TRUE(click_when_enabled(page, "[data-apply-sync]"));
  state = settled("document.querySelector('[data-stale-head]')");
  EXPECT_EQ(state["stale"], "STALE_HEAD: Remote HEAD (" + theirs + ") does not match expected (" + synced + ")");
  EXPECT_EQ(fake.branch_head("octo", "notes", "main"), theirs);
  EXPECT_EQ(fake.issues("octo", "notes").size(), 1u);
  EXPECT_EQ(state["previewHead"], theirs);

  // Publish to Pages, once confirmed: the site's files on top of the branch.
  ASSERT_TRUE(click_when_enabled(page, "[data-publish]"));
  EXPECT_EQ(poll_page(page, "return document.querySelector('[data-confirm-publish-text]')?.firstChild.textContent.replace(/\\s+/g, ' ').trim()"),
            "Publish 1 document to GitHub Pages on the default branch?");
  ASSERT_TRUE(click_when_enabled(page, "[data-confirm-publish]"));
  state = settled("document.querySelector('[data-published]') || document.querySelector('[data-repo-failure]')");
  ASSERT_TRUE(state["failure"].is_null()) << state.dump();
  EXPECT_EQ(state["published"], "3");
  EXPECT_EQ(state["pagesUrl"], "https://octo.github.io/notes/");
  const auto index = fake.file_at("octo", "notes", "main", "index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_THAT(*index, HasSubstr("<a href=\"field-notes.html\">Field notes</a>"));
  EXPECT_THAT(*fake.file_at("octo", "notes", "main", "field-notes.html"), HasSubstr("The river rose today."));
  EXPECT_EQ(fake.file_at("octo", "notes", "main", "theirs.md"), "t");

  // The feed: the publish, the issue and the sync, newest first.
  ASSERT_TRUE(click_when_enabled(page, "[data-refresh-feed]"));
  const Json feed = poll_page(page, R"JS(
    const items = [...document.querySelectorAll("[data-feed-item]")].map(li => li.dataset.kind);
    return items.length >= 3 ? items : null;
  )JS");
  EXPECT_EQ(feed, Json::array({"PushEvent", "IssuesEvent", "PushEvent"}));
  EXPECT_EQ(poll_page(page, "return document.querySelector('[data-people]')?.textContent.trim() ?? null"),
            "Active: octo (3)");
  keep_screenshot(page, "sync-center-apply.png");
  ASSERT_TRUE(page.invoke("github_auth_clear_pat").ok());
}

// The GitLab half of the Sync Center: preview, one apply with the files and
// an issue, and a collaborator's commit that makes the next apply stale.
TEST_F(PageTest, SyncCenterPreviewsAndAppliesToGitlab) {
  if (!throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
  FakeGitlab fake;
  const std::string pat = "glpat-pageapply00000000000";
  fake.add_user("jdoe", "Jane Doe", pat);
  fake.add_group("team", "Team", "jdoe", 40);
  fake.add_project("team", "notes");
  const std::string head = fake.commit("team/notes", "main", {{"README.md", "# Notes\n"}});
  ScopedEnv env;
  env.set("VC_TEST_SETTING_gitlab_web_base", fake.web_base());

  TempHome home;
  auto opened = open_sync_center("gitlab", pat);
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;

  const auto settled = [&](const std::string &ready, int tries = 150) {
    return poll_page(page, R"JS(
      const section = document.querySelector("[data-gitlab-repository]");
      if (!section || section.dataset.busy !== "no" || !()JS" + ready + R"JS()) return null;
      const text = (sel) => { const el = section.querySelector(sel); return el ? el.textContent.trim() : null; };
      return {
        previewHead: text("[data-preview-head]"), localOnly: text("[data-local-only]"), items: text("[data-item-count]"),
        appliedHead: text("[data-applied-head]"), appliedDocuments: text("[data-applied-documents]"),
        stale: text("[data-stale-head]"), failure: text("[data-repo-failure]"),
      };
    )JS", tries);
  };
  ASSERT_EQ(poll_page(page, "return !!document.querySelector(\"[data-gitlab-repository] [data-repo='team/notes']\")", 300), true);
  ASSERT_TRUE(click_when_enabled(page, "[data-gitlab-repository] [data-repo='team/notes']"));
  ASSERT_FALSE(settled("section.querySelector('[data-workspaces] [data-head]')").is_null());
  ASSERT_TRUE(click_when_enabled(page, "[data-gitlab-repository] [data-preview]"));
  Json state = settled("section.querySelector('[data-preview-result]')");
  EXPECT_EQ(state["previewHead"], head);
  EXPECT_EQ(state["localOnly"], "1");
  EXPECT_EQ(state["items"], "0");

  // Apply: one commit with the workspace's files, one issue for the document.
  ASSERT_TRUE(type_into(page, "[data-gitlab-repository] [data-commit-message]", "Sync from the page test").ok());
  ASSERT_TRUE(click_when_enabled(page, "[data-gitlab-repository] [data-apply-sync]"));
  state = settled("section.querySelector('[data-applied]') || section.querySelector('[data-repo-failure]')");
  ASSERT_TRUE(state["failure"].is_null()) << state.dump();
  const std::string synced = *fake.branch_head("team/notes", "main");
  EXPECT_NE(synced, head);
  EXPECT_EQ(state["appliedHead"], synced);
  EXPECT_EQ(state["appliedDocuments"], "1");
  EXPECT_EQ(fake.file_at("team/notes", "main", ".vellumcraft/docs/field-notes.md"), "# Field notes\n\nThe river rose today.");
  EXPECT_TRUE(fake.file_at("team/notes", "main", ".vellumcraft/manifest.json").has_value());
  EXPECT_EQ(fake.file_at("team/notes", "main", "README.md"), "# Notes\n");
  EXPECT_EQ(fake.commit_info(synced)->first, "Sync from the page test");
  ASSERT_EQ(fake.issues("team/notes").size(), 1u);
  EXPECT_EQ(fake.issues("team/notes")[0].title, "Field notes");
  EXPECT_EQ(fake.issues("team/notes")[0].labels, std::vector<std::string>{"vellumcraft"});
  // The preview was refreshed to the new head and sees the issue.
  EXPECT_EQ(state["previewHead"], synced);
  EXPECT_EQ(state["items"], "1");

  // A collaborator pushes; applying against the old preview changes nothing.
  const std::string theirs = fake.commit("team/notes", "main", {{"theirs.md", "t"}});
  ASSERT_TRUE(click_when_enabled(page, "[data-gitlab-repository] [data-apply-sync]"));
  state = settled("section.querySelector('[data-stale-head]')");
  EXPECT_EQ(state["stale"], "STALE_HEAD: Remote branch has moved (current: " + theirs + ", expected: " + synced +
                                "). Please refresh preview.");
  EXPECT_EQ(fake.branch_head("team/notes", "main"), theirs);
  EXPECT_EQ(fake.issues("team/notes").size(), 1u);
  EXPECT_EQ(state["previewHead"], theirs);

  // Against the refreshed preview the same sync goes through, on top of theirs.
  ASSERT_TRUE(click_when_enabled(page, "[data-gitlab-repository] [data-apply-sync]"));
  state = settled("section.querySelector('[data-applied]') || section.querySelector('[data-repo-failure]')");
  ASSERT_TRUE(state["failure"].is_null()) << state.dump();
  EXPECT_TRUE(state["stale"].is_null());
  EXPECT_EQ(fake.commit_info(*fake.branch_head("team/notes", "main"))->second, std::vector<std::string>{theirs});
  EXPECT_EQ(fake.issues("team/notes").size(), 1u);
  keep_screenshot(page, "sync-center-gitlab-apply.png");
  ASSERT_TRUE(page.invoke("gitlab_auth_clear_pat").ok());
}

// A link followed in the preview goes to the browser and the app stays where
// it was; nothing else leaves the app's origin. The preview styles its code,
// tables and quotes.
TEST_F(PageTest, PreviewLinksOpenInTheBrowserAndTheAppStays) {
  TempHome home;
  const fs::path opened = install_fake_opener(home);
  std::atomic<int> foreign_requests{0};
  RawServer foreign([&](int fd, const std::string &) {
    ++foreign_requests;
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 9\r\nConnection: close\r\n\r\n<p>hi</p>");
  });
  const std::string foreign_url = "http://127.0.0.1:" + std::to_string(foreign.port()) + "/";
  auto opened_program = open_program();
  ASSERT_TRUE(opened_program.ok()) << opened_program.error();
  WebDriverSession &page = **opened_program;

  ASSERT_TRUE(type_into_editor(page,
                               "# Styled\n\nSee [the docs](https://example.org/docs?a=1) and `inline code`.\n\n"
                               "```\nfn main() {\n    println!(\"hi\");\n}\n```\n\n"
                               "| Name | Count |\n| --- | --- |\n| apples | 3 |\n| pears | 12 |\n\n"
                               "> A quoted line\n> that goes on.\n"));
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('.document-preview a[href]')"), true);
  auto styles = page.execute(R"JS(
    const q = (sel) => getComputedStyle(document.querySelector(".document-preview " + sel));
    return {
      cell: q("td").borderTopWidth + " " + q("td").borderTopStyle + " " + q("td").paddingLeft,
      pre: q("pre").backgroundColor !== "rgba(0, 0, 0, 0)" && q("pre").paddingTop !== "0px",
      inline: q("p code").backgroundColor !== "rgba(0, 0, 0, 0)",
      quote: q("blockquote").borderLeftWidth + " " + q("blockquote").borderLeftStyle,
    };
  )JS");
  ASSERT_TRUE(styles.ok()) << styles.error();
  EXPECT_EQ(styles->dump(), R"({"cell":"1px solid 10.4px","inline":true,"pre":true,"quote":"4px solid"})");
  keep_screenshot(page, "page-preview-styles.png");

  const auto here = [&] {
    auto state = page.execute("return [location.href, !!document.querySelector('.app-header')]");
    return state.ok() ? state->dump() : state.error();
  };
  const std::string start = here();
  ASSERT_EQ(start, R"(["vellumcraft-app://localhost/",true])");
  ASSERT_TRUE(click(page, ".document-preview a[href]"));
  for (int i = 0; i < 100 && !fs::exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(read_file(opened), "https://example.org/docs?a=1\n");
  EXPECT_EQ(here(), start);

  // A script's or a frame's way to another origin is refused, and goes
  // nowhere: no browser, no request.
  auto tried = page.execute_async(R"JS(
    const [url, done] = arguments;
    const f = document.createElement("iframe");
    f.src = url;
    document.body.appendChild(f);
    setTimeout(() => { window.location.href = url; }, 100);
    setTimeout(() => done(true), 1500);
  )JS", Json::array({foreign_url}));
  ASSERT_TRUE(tried.ok()) << tried.error();
  EXPECT_EQ(here(), start);
  EXPECT_EQ(foreign_requests.load(), 0);
  EXPECT_EQ(read_file(opened), "https://example.org/docs?a=1\n");
}

TEST_F(PageTest, DeletingADocumentWithTextAsksFirst) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(type_into_editor(page, "# Keep me\n\nWork in progress."));
  ASSERT_TRUE(click(page, ".document-list .add"));
  const std::string titles = R"JS(
    return [...document.querySelectorAll(".document-list .open")].map(b => b.textContent.trim()).join("|");
  )JS";
  ASSERT_EQ(poll_page(page, titles), "Keep me|Untitled");

  // The page's confirm (a native dialog) answers as the test says; each
  // question is recorded.
  const auto remove = [&](int index, bool answer) {
    auto asked = page.execute(R"JS(
      const [index, answer] = arguments;
      const asked = [];
      window.confirm = (message) => { asked.push(message); return answer; };
      document.querySelectorAll(".document-list .remove")[index].click();
      return asked;
    )JS", Json::array({index, answer}));
    return asked.ok() ? *asked : Json(asked.error());
  };
  // An empty document goes without a question.
  EXPECT_EQ(remove(1, false), Json::array());
  EXPECT_EQ(poll_page(page, titles), "Keep me");
  // Cancelling keeps the document with its text.
  EXPECT_EQ(remove(0, false), Json::array({"Delete “Keep me”? Its text cannot be brought back."}));
  EXPECT_EQ(poll_page(page, titles), "Keep me");
  EXPECT_EQ(wait_for_editor_text(page, "# Keep me\n\nWork in progress."), "# Keep me\n\nWork in progress.");
  EXPECT_EQ(remove(0, true).size(), 1u);
  EXPECT_EQ(poll_page(page, titles), "Untitled");
}

TEST_F(PageTest, ClosingTheMainWindowEndsTheProgram) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('.window-controls')"), true);
  ASSERT_EQ(click_game_button(page), "created");
  ASSERT_TRUE(instance_running());
  // The close button's call; the game window goes with the main window.
  (void)page.execute(R"JS(
    window.dispatchEvent(new CustomEvent("vc-invoke", { detail: JSON.stringify({ id: 1, cmd: "plugin:window|close", args: {} }) }));
    return true;
  )JS");
  EXPECT_TRUE(wait_for_no_instance(150)) << "the program still runs";
}

// The attack: a page of another origin, framed in the main window, frames
// the studio preview of the app's origin with a nonce of its own and sends it
// markup whose script calls the bridge from there. Every link of that chain
// is closed.
TEST_F(PageTest, AForeignFrameCannotBorrowTheAppOrigin) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('.window-controls')"), true);

  // Markup that, rendered in a document of the app's origin, would call the
  // bridge of the top page; replies to it are recorded there.
  const std::string payload =
      R"HTML(<img src="/no-such-image.png" onerror="top.dispatchEvent(new CustomEvent('vc-invoke', {detail: JSON.stringify({id: 'stolen', cmd: 'plugin:app|version', args: {}})}))">)HTML";
  auto recording = page.execute(R"JS(
    window.__stolen = [];
    window.addEventListener("vc-reply", (e) => { const r = JSON.parse(e.detail); if (r.id === "stolen") window.__stolen.push(r); });
    return true;
  )JS");
  ASSERT_TRUE(recording.ok()) << recording.error();

  // 1. Framed by a page of another origin (here an opaque one), the preview
  //    stays silent: it never says it is ready, and what is sent to it goes
  //    nowhere.
  auto foreign = page.execute_async(R"JS(
    const [payload, done] = arguments;
    const f = document.createElement("iframe");
    f.sandbox = "allow-scripts";
    f.srcdoc = `<script>
      window.onerror = (m) => parent.postMessage({ foreignReport: ["error: " + m] }, "*");
      const events = [];
      addEventListener("message", (e) => events.push(e.data && e.data.type));
      const inner = document.createElement("iframe");
      inner.src = "vellumcraft-app://localhost/studio-preview-shell.html?nonce=evil";
      setTimeout(() => {
        const target = inner.contentWindow;
        if (target) target.postMessage({ type: "studio-preview:render", nonce: "evil", html: ${JSON.stringify(payload)}, css: "" }, "*");
        setTimeout(() => parent.postMessage({ foreignReport: events }, "*"), 1000);
      }, 1500);
      document.documentElement.appendChild(inner);
    <\/script>`;
    addEventListener("message", (e) => { if (e.data && e.data.foreignReport) done(e.data.foreignReport); });
    document.body.appendChild(f);
    setTimeout(() => done("no report"), 8000);
  )JS", Json::array({payload}));
  ASSERT_TRUE(foreign.ok()) << foreign.error();
  EXPECT_EQ(*foreign, Json::array()) << "the preview loaded inside a foreign frame";

  // 2. and 3. Framed by the app itself, the preview runs sandboxed in an
  //    origin of its own: it is ready and renders, but the markup's script
  //    cannot reach the top page.
  auto own = page.execute_async(R"JS(
    const [payload, done] = arguments;
    const seen = [];
    const f = document.createElement("iframe");
    f.src = "/studio-preview-shell.html?nonce=n1";
    addEventListener("message", (e) => {
      if (e.source !== f.contentWindow) return;
      seen.push(e.data.type + "@" + e.origin);
      if (e.data.type === "studio-preview:ready") {
        f.contentWindow.postMessage({ type: "studio-preview:render", nonce: "n1", html: payload, css: "" }, "*");
      } else if (e.data.type === "studio-preview:error") {
        done({ seen, message: e.data.message });
      }
    });
    document.body.appendChild(f);
    setTimeout(() => done({ seen, message: "no error reported" }), 8000);
  )JS", Json::array({payload}));
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_EQ((*own)["seen"], Json::array({"studio-preview:ready@null", "studio-preview:error@null"}));
  EXPECT_NE((*own)["message"].get<std::string>().find("rror"), std::string::npos) << own->dump();

  // 4. A document of the app's own origin in a frame could dispatch the call
  //    event on the top page; while such a frame exists the bridge answers
  //    every call with a refusal.
  auto framed = page.execute_async(R"JS(
    const done = arguments[0];
    const f = document.createElement("iframe");
    f.srcdoc = "<p>same origin</p>";
    f.onload = () => {
      const onReply = (e) => { const r = JSON.parse(e.detail); if (r.id === "from-frame") done(r); };
      addEventListener("vc-reply", onReply);
      f.contentWindow.eval(`top.dispatchEvent(new CustomEvent("vc-invoke", { detail: JSON.stringify({ id: "from-frame", cmd: "plugin:app|version", args: {} }) }))`);
    };
    document.body.appendChild(f);
  )JS");
  ASSERT_TRUE(framed.ok()) << framed.error();
  EXPECT_EQ(framed->dump(),
            R"({"error":"Command plugin:app|version not allowed: the page holds a frame of its own origin","id":"from-frame"})");
  // Without it, the page's own calls go through again.
  ASSERT_TRUE(page.execute("document.querySelectorAll('iframe').forEach(f => f.remove()); return true").ok());
  auto version = page.invoke("plugin:app|version");
  ASSERT_TRUE(version.ok()) << version.error();
  EXPECT_EQ((*version)["ok"], "1.0.0");
  EXPECT_EQ(poll_page(page, "return window.__stolen", 5), Json::array());
}

// Asset responses carry real headers; every call to the bridge gets exactly
// one reply; the header offers only pages that work, and those that do not
// yet are still served.
TEST_F(PageTest, ResponsesCarryHeadersAndEveryCallIsAnswered) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('.window-controls')"), true);

  auto fetched = page.execute_async(R"JS(
    const done = arguments[0];
    const one = async (path) => {
      const r = await fetch(path);
      const blob = await r.blob();
      return [path, r.headers.get("content-type"), blob.type, r.headers.get("content-security-policy"), r.headers.get("x-frame-options")].join(" | ");
    };
    Promise.all(["/logo.png", "/sw.js", "/_payload.json", "/studio/", "/studio-preview-shell.html?nonce=x"].map(one))
      .then(done, (e) => done(String(e)));
  )JS");
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(*fetched, Json::array({
      "/logo.png | image/png | image/png | frame-ancestors 'self' | SAMEORIGIN",
      "/sw.js | text/javascript | text/javascript | frame-ancestors 'self' | SAMEORIGIN",
      "/_payload.json | application/json | application/json | frame-ancestors 'self' | SAMEORIGIN",
      "/studio/ | text/html | text/html | frame-ancestors 'self' | SAMEORIGIN",
      "/studio-preview-shell.html?nonce=x | text/html | text/html | sandbox allow-scripts; frame-ancestors 'self' | SAMEORIGIN",
  }));

  auto replies = page.execute_async(R"JS(
    const done = arguments[0];
    const got = [];
    // The page's own calls (numbered) are not counted.
    addEventListener("vc-reply", (e) => { const r = JSON.parse(e.detail); if (typeof r.id !== "number") got.push(r); });
    const details = [
      JSON.stringify({ id: "t1", cmd: "__internal_thing", args: {} }),
      JSON.stringify({ id: "t2", args: {} }),
      JSON.stringify({ id: "t3", cmd: 42 }),
      JSON.stringify({ id: "t4", cmd: "plugin:app|version", args: [1, 2] }),
      JSON.stringify([1, 2]),
      "{not json",
      undefined,
    ];
    for (const detail of details) dispatchEvent(new CustomEvent("vc-invoke", { detail }));
    setTimeout(() => done(got), 1500);
  )JS");
  ASSERT_TRUE(replies.ok()) << replies.error();
  std::vector<std::string> lines;
  for (const Json &r : *replies) lines.push_back(r.dump());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"error":"Command __internal_thing not allowed by ACL","id":"t1"})",
                       R"({"error":"invalid message","id":"t2"})",
                       R"({"error":"invalid message","id":"t3"})",
                       R"({"error":"invalid message","id":null})",
                       R"({"error":"invalid message","id":null})",
                       R"({"error":"invalid message","id":null})",
                       R"({"id":"t4","ok":"1.0.0"})",
                   }));

  auto entries = page.execute(R"JS(
    return [...document.querySelectorAll(".app-nav a")].map(a => a.textContent.trim() + " " + a.getAttribute("href"));
  )JS");
  ASSERT_TRUE(entries.ok()) << entries.error();
  EXPECT_EQ(*entries, Json::array({"Editor /", "Feeds /feeds/", "Sync /sync/", "Assistant /assistant/", "Studio /studio/"}));
}

// Xvfb runs no window manager, and without one a window cannot be maximised.
// This stand-in answers the maximise requests that GTK sends to the root
// window the way a window manager does: it sets the window's state property
// and gives it the whole screen, or takes both back.
class MaximiseStandIn {
 public:
  MaximiseStandIn() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    state_ = XInternAtom(display_, "_NET_WM_STATE", False);
    vert_ = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    horz_ = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
    thread_ = std::thread([this] { loop(); });
  }
  ~MaximiseStandIn() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
  }

 private:
  void loop() {
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ClientMessage && event.xclient.message_type == state_) answer(event.xclient);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void answer(const XClientMessageEvent &request) {
    const Atom a = static_cast<Atom>(request.data.l[1]), b = static_cast<Atom>(request.data.l[2]);
    if (!((a == vert_ || a == horz_) && (b == vert_ || b == horz_))) return;
    const Window w = request.window;
    const long action = request.data.l[0];  // 0 remove, 1 add, 2 toggle
    const bool now = maximised_.count(w) != 0;
    const bool want = action == 2 ? !now : action == 1;
    if (want == now) return;
    if (want) {
      XWindowAttributes at;
      XGetWindowAttributes(display_, w, &at);
      maximised_[w] = {at.x, at.y, at.width, at.height};
      const Atom both[] = {vert_, horz_};
      XChangeProperty(display_, w, state_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(both), 2);
      XMoveResizeWindow(display_, w, 0, 0, static_cast<unsigned>(DisplayWidth(display_, DefaultScreen(display_))),
                        static_cast<unsigned>(DisplayHeight(display_, DefaultScreen(display_))));
    } else {
      const auto [x, y, width, height] = maximised_[w];
      maximised_.erase(w);
      XChangeProperty(display_, w, state_, XA_ATOM, 32, PropModeReplace, nullptr, 0);
      XMoveResizeWindow(display_, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    XFlush(display_);
  }

  Display *display_ = nullptr;
  Atom state_ = 0, vert_ = 0, horz_ = 0;
  std::map<Window, std::array<int, 4>> maximised_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A double click in the header maximises the undecorated main window and
// restores it.
TEST_F(PageTest, DoubleClickInTheHeaderMaximisesAndRestores) {
  MaximiseStandIn window_manager;
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('.window-controls')"), true);
  const auto maximised = [&] { return window_reply(page, "plugin:window|is_maximized", "main"); };
  const auto double_click = [&] {
    return page.execute(R"JS(
      const brand = document.querySelector(".app-header .app-nav");
      const at = { bubbles: true, button: 0, clientX: brand.getBoundingClientRect().right - 2, clientY: 10 };
      const header = document.querySelector(".app-header");
      header.dispatchEvent(new MouseEvent("mousedown", { ...at, detail: 1 }));
      header.dispatchEvent(new MouseEvent("mouseup", { ...at, detail: 1 }));
      header.dispatchEvent(new MouseEvent("mousedown", { ...at, detail: 2 }));
      header.dispatchEvent(new MouseEvent("mouseup", { ...at, detail: 2 }));
      header.dispatchEvent(new MouseEvent("dblclick", { ...at, detail: 2 }));
      return true;
    )JS").ok();
  };
  const auto wait_for = [&](bool want) {
    Json now;
    for (int i = 0; i < 50 && now != want; ++i) {
      now = maximised();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return now;
  };
  ASSERT_EQ(maximised(), false);
  ASSERT_TRUE(double_click());
  EXPECT_EQ(wait_for(true), true);
  keep_screenshot(page, "page-main-maximised.png");
  ASSERT_TRUE(double_click());
  EXPECT_EQ(wait_for(false), false);
}

TEST_F(PageTest, GameWindowMakesANewWorldFromASeed) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(open_game_window(page));
  ASSERT_EQ(poll_page(page, "const el = document.querySelector('[data-world-state]'); return el && el.getAttribute('data-world-state') === 'ready'"), true);

  const auto ask = [&](const std::string &seed) {
    return type_into(page, "input.game-seed", seed).ok() && click(page, "button.game-new-world-button");
  };
  ASSERT_TRUE(ask("12345"));
  EXPECT_EQ(poll_page(page, R"JS(
    const facts = [...document.querySelectorAll(".game-facts li")].map(li => li.textContent);
    return facts.includes("Seed 12345") ? "Seed 12345" : null;
  )JS"), "Seed 12345");
  auto held = page.invoke("game_get_world");
  ASSERT_TRUE(held.ok() && held->contains("ok")) << (held.ok() ? held->dump() : held.error());
  EXPECT_EQ((*held)["ok"]["seed"], 12345);
  keep_screenshot(page, "page-game-new-world.png");

  // A seed the page cannot send exactly is refused on the page.
  ASSERT_TRUE(ask("1.5"));
  EXPECT_EQ(poll_page(page, "const el = document.querySelector('[data-new-world-error]'); return el && el.textContent"),
            "A seed is a whole number from 0 to 9007199254740991.");
}

// The program a user runs has no WebDriver switch, and an argument that is
// not UTF-8 text gets a plain message.
TEST_F(PageTest, TheProgramAUserRunsHasNoAutomationAndNamesBadArguments) {
  TempHome home;
  const std::string err = (home.root / "stderr.txt").string();
  EXPECT_NE(run_program({program_path(), "--automation"}, 20, err), 0);
  EXPECT_NE(read_file(err).find("automation"), std::string::npos) << read_file(err);
  ASSERT_TRUE(wait_for_no_instance());

  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(run_program({program_path(), "vellumcraft://oauth/\xff\xfe"}, 20, err), 0);
  const std::string said = read_file(err);
  EXPECT_NE(said.find("an argument that is not UTF-8 text was ignored"), std::string::npos) << said;
  EXPECT_EQ(said.find("CRITICAL"), std::string::npos) << said;
}

// The assistant panel chats through a stand-in for the Codex CLI: the status
// shows it signed in, one turn goes out and its answer comes back, and
// signing out shows the CLI's own signed-out status.
TEST_F(PageTest, AssistantChatsOneTurnThroughTheCodexCli) {
  TempHome home;
  TempDir tools;
  const fs::path codex = fs::path(tools.path()) / "codex";
  const fs::path args_file = fs::path(tools.path()) / "args";
  const fs::path signed_out = fs::path(tools.path()) / "signed-out";
  std::ofstream(codex) << "#!/bin/sh\n"
                          "case \"$1\" in\n"
                          "  login) if [ -e '" << signed_out.string() << "' ]; then echo 'Not logged in'; "
                          "else echo 'Logged in using ChatGPT'; fi; exit 0 ;;\n"
                          "  logout) : > '" << signed_out.string() << "'; exit 0 ;;\n"
                          "esac\n"
                          "printf '%s\\0' \"$@\" > '" << args_file.string() << "'\n"
                          "prev=; for a in \"$@\"; do [ \"$prev\" = -o ] && reply=\"$a\"; prev=\"$a\"; last=\"$a\"; done\n"
                          "/bin/sleep 1\n"
                          "printf 'Echo: %s' \"$last\" > \"$reply\"\n";
  fs::permissions(codex, fs::perms::owner_all);
  ScopedEnv env;
  env.set("QEL_CODEX_BIN", codex.string());

  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(follow_link(page, "/assistant/", "[data-assistant-state]"));
  const auto state_is = [&](const std::string &state) {
    return poll_page(page, R"JS(
      const section = document.querySelector("[data-assistant-state]");
      if (!section || section.dataset.assistantState !== )JS" + Json(state).dump() + R"JS() return null;
      const message = section.querySelector("[data-status-message]");
      return message ? message.textContent.trim() : null;
    )JS");
  };
  EXPECT_EQ(state_is("signed-in"), "Logged in using ChatGPT");

  // A prompt that looks like an option is sent as text; the window stays
  // live while the CLI works.
  auto typed = type_into(page, "[data-chat-input]", "--help me");
  ASSERT_TRUE(typed.ok()) << typed.error();
  ASSERT_TRUE(click_when_enabled(page, "[data-send]"));
  EXPECT_EQ(poll_page(page, "return !!document.querySelector('[data-pending]')"), true);
  EXPECT_EQ(poll_page(page, R"JS(
    const replies = document.querySelectorAll("[data-role='assistant']");
    return replies.length ? replies[replies.length - 1].textContent.trim() : null;
  )JS"),
            "Echo: --help me");
  const std::string args = read_file(args_file);
  EXPECT_THAT(args, HasSubstr(std::string("--\0--help me", 12)));
  EXPECT_EQ(poll_page(page, "return !document.querySelector('[data-pending]') && !document.querySelector('[data-failure]')"),
            true);
  keep_screenshot(page, "page-assistant.png");

  ASSERT_TRUE(click_when_enabled(page, "[data-sign-out]"));
  EXPECT_EQ(state_is("signed-out"), "Not logged in");
}

// The Screenshot action shows the screen it captured (a PNG of the screen's
// size) in a panel that closes.
TEST_F(PageTest, ScreenshotShowsTheCapturedScreen) {
  TempHome home;
  Display *display = nullptr;
  for (int attempt = 0; attempt < 5 && display == nullptr; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    display = XOpenDisplay(nullptr);
  }
  ASSERT_NE(display, nullptr);
  const int width = DisplayWidth(display, 0), height = DisplayHeight(display, 0);
  XCloseDisplay(display);
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;

  // Clicked until the panel opens: a click before the page has come alive is
  // lost.
  ASSERT_EQ(poll_page(page, R"JS(
    if (document.querySelector(".screenshot-panel")) return true;
    const button = document.querySelector("button[data-screenshot]");
    if (button && !button.disabled) button.click();
    return false;
  )JS"), true);
  const std::string size = R"JS(
    const img = document.querySelector(".screenshot-image");
    if (!img || !img.complete || img.naturalWidth === 0) return "";
    return img.naturalWidth + "x" + img.naturalHeight + " " + img.src.startsWith("data:image/png;base64,iVBORw0KGgo");
  )JS";
  EXPECT_EQ(poll_page(page, size), std::to_string(width) + "x" + std::to_string(height) + " true")
      << poll_page(page, "return document.querySelector('.screenshot-panel').textContent", 1);

  ASSERT_TRUE(click(page, "button[data-screenshot-close]"));
  EXPECT_EQ(poll_page(page, "return document.querySelector('.screenshot-panel') === null"), true);
}

// The open document goes to the Downloads folder in each format, under a new
// name every time, and "Show in folder" opens the folder that holds it.
TEST_F(PageTest, EditorExportsTheDocumentToDownloadsAndShowsIt) {
  TempHome home;
  const fs::path opened = install_fake_folder_opener(home);
  auto program = open_program();
  ASSERT_TRUE(program.ok()) << program.error();
  WebDriverSession &page = **program;
  ASSERT_TRUE(type_into_editor(page, "# Trip notes\n\nPack *light* & early.\n"));
  const fs::path downloads = home.root / "Downloads";

  ASSERT_TRUE(click_when_enabled(page, "[data-export='markdown']"));
  EXPECT_EQ(wait_for_text(page, "[data-file-status]", "Saved " + (downloads / "Trip notes.md").string()),
            "Saved " + (downloads / "Trip notes.md").string());
  ASSERT_TRUE(click_when_enabled(page, "[data-export='markdown']"));
  EXPECT_EQ(wait_for_text(page, "[data-file-status]", "Saved " + (downloads / "Trip notes (2).md").string()),
            "Saved " + (downloads / "Trip notes (2).md").string());
  ASSERT_TRUE(click_when_enabled(page, "[data-export='text']"));
  EXPECT_EQ(wait_for_text(page, "[data-file-status]", "Saved " + (downloads / "Trip notes.txt").string()),
            "Saved " + (downloads / "Trip notes.txt").string());
  ASSERT_TRUE(click_when_enabled(page, "[data-export='html']"));
  EXPECT_EQ(wait_for_text(page, "[data-file-status]", "Saved " + (downloads / "Trip notes.html").string()),
            "Saved " + (downloads / "Trip notes.html").string());

  EXPECT_EQ(read_file(downloads / "Trip notes.md"), "# Trip notes\n\nPack *light* & early.\n");
  EXPECT_EQ(read_file(downloads / "Trip notes (2).md"), read_file(downloads / "Trip notes.md"));
  EXPECT_EQ(read_file(downloads / "Trip notes.txt"), "Trip notes\n\nPack light & early.\n");
  const std::string html = read_file(downloads / "Trip notes.html");
  EXPECT_THAT(html, HasSubstr("<title>Trip notes</title>"));
  EXPECT_THAT(html, HasSubstr("<h1>Trip notes</h1>"));
  EXPECT_THAT(html, HasSubstr("<em>light</em> &amp; early."));

  ASSERT_TRUE(click_when_enabled(page, "[data-show-in-folder]"));
  for (int i = 0; i < 100 && read_file(opened).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(read_file(opened), downloads.string() + "\n");
}

// "Import PDF" asks for a ".pdf" file in the file dialog, which GTK shows
// through the desktop portal here, answered by a stand-in for the user's
// choice: a cancelled dialog changes nothing; a chosen file becomes a new
// document with a section of text per page.
TEST_F(PageTest, EditorImportsThePdfChosenInTheFileDialog) {
  TempHome home;
  FakeDesktopPortal portal;
  if (!portal.running()) GTEST_SKIP() << "the portal's name has another owner";
  ScopedEnv env;
  env.set("GTK_USE_PORTAL", "1");
  const fs::path pdf = home.root / "Field report.pdf";
  std::ofstream(pdf, std::ios::binary) << make_test_pdf({
      {{"Rivers rose overnight.", "The ford is closed."}},
      {{}, true},  // a scan: no text
      {{"Survey (north bank) done."}},
  });
  auto program = open_program();
  ASSERT_TRUE(program.ok()) << program.error();
  WebDriverSession &page = **program;
  const std::string editor_text = kEditorText;
  ASSERT_TRUE(type_into_editor(page, "# Before\n"));

  ASSERT_TRUE(click_when_enabled(page, "[data-import-pdf]"));
  for (int i = 0; i < 100 && portal.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(portal.requests().size(), 1u);
  const FakeDesktopPortal::Request asked = portal.requests()[0];
  EXPECT_EQ(asked.method, "OpenFile");
  EXPECT_EQ(asked.title, "Import PDF");
  EXPECT_EQ(asked.filters, std::vector<std::string>{"PDF documents: *.[pP][dD][fF]"});
  EXPECT_FALSE(asked.multiple);
  EXPECT_FALSE(asked.directory);
  // Cancelled: the button comes back and the open document is the same.
  EXPECT_EQ(poll_page(page, "return !document.querySelector('[data-import-pdf]').disabled"), true);
  EXPECT_EQ(poll_page(page, editor_text), "# Before\n");

  portal.choose({pdf.string()});
  ASSERT_TRUE(click_when_enabled(page, "[data-import-pdf]"));
  EXPECT_EQ(wait_for_text(page, "[data-file-status]", "Imported " + pdf.string()), "Imported " + pdf.string());
  EXPECT_EQ(poll_page(page, editor_text),
            "# Field report\n\n"
            "## Page 1\n\nRivers rose overnight.\nThe ford is closed.\n\n"
            "## Page 2\n\n_(no text on this page)_\n\n"
            "## Page 3\n\nSurvey (north bank) done.\n");
  EXPECT_EQ(portal.requests().size(), 2u);
}

// The assistant's local-search tool lists the matching lines of a folder's
// Markdown files and reports a failure as the tool's result.
TEST_F(PageTest, AssistantSearchesALocalFolder) {
  TempHome home;
  TempDir notes;
  notes.write("plan.md", "# Plan\nship the release\n");
  notes.write("docs/other.md", "nothing here\r\nrelease notes\r\n");
  notes.write("skip.txt", "release\n");
  auto program = open_program();
  ASSERT_TRUE(program.ok()) << program.error();
  WebDriverSession &page = **program;
  ASSERT_TRUE(follow_link(page, "/assistant/", "[data-search-root]"));
  ASSERT_TRUE(type_into(page, "[data-search-root]", notes.path()).ok());
  ASSERT_TRUE(type_into(page, "[data-search-query]", "release").ok());
  ASSERT_TRUE(click_when_enabled(page, "[data-search]"));
  const std::string results = R"JS(
    const list = document.querySelector("[data-search-results]");
    if (!list) return null;
    return [...list.querySelectorAll(":scope > li")].map(li => li.textContent.replace(/\s+/g, " ").trim()).sort().join("|");
  )JS";
  EXPECT_EQ(poll_page(page, results), "Plan plan.md2: ship the release|other.md docs/other.md2: release notes");

  ASSERT_TRUE(type_into(page, "[data-search-query]", "(").ok());
  ASSERT_TRUE(click(page, "[data-search-regex]"));
  ASSERT_TRUE(click_when_enabled(page, "[data-search]"));
  EXPECT_THAT(poll_page(page, "const f = document.querySelector('[data-search-failure]'); return f ? f.textContent.trim() : null;")
                  .get<std::string>(),
              StartsWith("Search failed: Invalid regex: "));
}

// GitLab in the Sync Center: a sign-in through GitLab's authorize page,
// whose redirect comes back to the running program as a deep link, then the
// account's project, its branches and workspaces; and a personal access
// token. The request log shows where each token went.
TEST_F(PageTest, SyncCenterSignsInToGitlabThroughTheRedirectLink) {
  if (!throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
  FakeGitlab fake;
  const std::string pat = "glpat-pagetest00000000000000";
  fake.add_user("jdoe", "Jane Doe", pat);
  fake.add_project("jdoe", "notes");
  const std::string head =
      fake.commit("jdoe/notes", "main", {{".vellumcraft/workspaces.json", R"({"workspaces":[{"key":"team"}]})"}});
  fake.commit("jdoe/notes", "drafts", {{"d.md", "x"}});
  ScopedEnv env;
  env.set("VC_TEST_SETTING_gitlab_web_base", fake.web_base());
  env.set("QEL_GITLAB_CLIENT_ID", FakeGitlab::kClientId);
  env.set("QEL_GITLAB_CLIENT_SECRET", FakeGitlab::kClientSecret);

  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(page.invoke("gitlab_auth_clear_pat").ok());
  ASSERT_TRUE(follow_link(page, "/sync/", "[data-provider='gitlab']"));

  const auto section = [&](const std::string &state, int tries = 100) {
    return poll_page(page, R"JS(
      const section = document.querySelector("[data-provider='gitlab']");
      if (!section || section.dataset.state !== )JS" + Json(state).dump() + R"JS() return null;
      const text = (sel) => { const el = section.querySelector(sel); return el ? el.textContent.trim() : null; };
      return { message: text("[data-status-message]"), user: text("[data-username]"), method: text("[data-method]") };
    )JS", tries);
  };
  EXPECT_EQ(section("disconnected")["message"], "No GitLab token found.");

  // The page makes the state and the PKCE challenge and shows GitLab's
  // authorize page; GitLab sends the browser back to the app's link.
  ASSERT_TRUE(click_when_enabled(page, "[data-provider='gitlab'] [data-sign-in]"));
  const Json address = poll_page(page, "const a = document.querySelector(\"[data-provider='gitlab'] [data-authorize-url]\"); "
                                       "return a && a.getAttribute('href');");
  ASSERT_TRUE(address.is_string()) << address.dump();
  EXPECT_THAT(address.get<std::string>(), StartsWith(fake.web_base() + "/oauth/authorize?client_id="));
  HttpClientOptions no_redirects;
  no_redirects.follow_redirects = false;
  HttpRequest authorize;
  authorize.url = address.get<std::string>();
  auto approved = HttpClient::build(no_redirects).value().fetch(authorize);
  ASSERT_TRUE(approved.ok()) << approved.error();
  ASSERT_EQ(approved->status, 302);
  const std::string link = *approved->header("location");
  ASSERT_THAT(link, StartsWith("vellumcraft://oauth/gitlab?code="));
  EXPECT_EQ(run_program({program_path(), link}, 20), 0);

  Json connected = section("connected", 200);
  EXPECT_EQ(connected["message"], "Connected as jdoe");
  EXPECT_EQ(connected["user"], "jdoe");
  EXPECT_EQ(connected["method"], "signed in with GitLab");

  // The project, its branches and its workspaces.
  ASSERT_TRUE(click_when_enabled(page, "[data-gitlab-repository] [data-repo='jdoe/notes']"));
  EXPECT_EQ(poll_page(page, R"JS(
    const repo = document.querySelector("[data-gitlab-repository]");
    const head = repo && repo.querySelector("[data-head]");
    if (!head || repo.dataset.busy !== "no") return null;
    const names = (sel) => [...repo.querySelectorAll(sel)].map(e => e.textContent.trim()).join(",");
    return head.textContent.trim() + " " + names("[data-branch]") + " " + names("[data-workspace]");
  )JS"), head + " drafts,main team");
  keep_screenshot(page, "sync-center-gitlab.png");

  // A personal access token after signing out.
  ASSERT_TRUE(click_when_enabled(page, "[data-provider='gitlab'] [data-disconnect]"));
  EXPECT_EQ(section("disconnected")["message"], "No GitLab token found.");
  auto typed = type_into(page, "[data-provider='gitlab'] [data-token-input]", pat);
  ASSERT_TRUE(typed.ok()) << typed.error();
  ASSERT_TRUE(click_when_enabled(page, "[data-provider='gitlab'] [data-save-token]"));
  connected = section("connected");
  EXPECT_EQ(connected["message"], "Connected as jdoe");
  EXPECT_EQ(connected["method"], "personal access token");

  // The OAuth token travelled only as a bearer token and the personal token
  // only in PRIVATE-TOKEN, both only to the GitLab host; neither in a body.
  int bearer = 0, private_token = 0;
  for (const FakeRequest &r : fake.requests()) {
    for (const auto &[name, value] : r.headers) {
      if (name == "authorization" && value.rfind("Bearer fake-gitlab-oauth-access-", 0) == 0) ++bearer;
      if (name == "private-token") {
        EXPECT_EQ(value, pat);
        ++private_token;
      }
      if (value.find(pat) != std::string::npos) {
        EXPECT_EQ(name, "private-token");
      }
      if (value.find("fake-gitlab-oauth-access-") != std::string::npos) {
        EXPECT_EQ(name, "authorization");
      }
    }
    EXPECT_THAT(r.body, Not(HasSubstr(pat)));
    EXPECT_THAT(r.body, Not(HasSubstr("fake-gitlab-oauth-access-")));
  }
  EXPECT_GT(bearer, 0);
  EXPECT_GT(private_token, 0);
  ASSERT_TRUE(page.invoke("gitlab_auth_clear_pat").ok());
}

// The Studio page checks the sandbox runner, builds the component being
// edited (no dependencies) with our own runner and shows the built page in
// its preview frame, with the runner's progress on the way. The preview, a
// page of another origin, gets no page bridge and cannot reach the top page;
// a frame of the local machine that no session serves is refused; leaving
// the page closes the session.
TEST_F(PageTest, StudioPreviewsAComponentWithoutDependencies) {
  if (!on_path("node") || !on_path("npm")) GTEST_SKIP() << "no Node.js or npm on this machine";
  SourceTreeStudioRunner runner;
  CountingPage other;

  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(follow_link(page, "/studio/", "[data-studio-source]"));
  const Json preflight = poll_page(page, R"JS(
    const el = document.querySelector("[data-preflight]");
    const state = el && el.dataset.preflight;
    return state === "ok" || state === "failed" ? state + ": " + el.textContent.trim() : null;
  )JS", 300);
  ASSERT_TRUE(preflight.is_string() && preflight.get<std::string>().starts_with("ok: ")) << preflight.dump();
  EXPECT_THAT(preflight.get<std::string>(), HasSubstr("Runner script found at "));

  // Every status the page shows, in order.
  ASSERT_TRUE(page.execute(R"JS(
    window.__statuses = [];
    const el = document.querySelector("[data-studio-status]");
    new MutationObserver(() => {
      const bar = el.querySelector("progress");
      const seen = el.dataset.phase + " " + (bar ? bar.getAttribute("value") : "-") + " " + el.textContent.trim();
      if (window.__statuses[window.__statuses.length - 1] !== seen) window.__statuses.push(seen);
    }).observe(el, { subtree: true, childList: true, attributes: true, characterData: true });
    return true;
  )JS").ok());
  const std::string component =
      "<template><p class=\"made\">Made in the studio {{ n }}</p></template>\n"
      "<script setup>\nimport { ref } from 'vue'\nconst n = ref(6 * 7)\n</script>\n";
  auto typed = type_into(page, "[data-studio-source]", component);
  ASSERT_TRUE(typed.ok()) << typed.error();
  ASSERT_TRUE(click_when_enabled(page, "[data-studio-preview-button]"));
  const Json shown = poll_page(page, R"JS(
    const main = document.querySelector("[data-studio-state]");
    const failure = document.querySelector("[data-studio-failure]");
    if (failure) return "failed: " + failure.textContent;
    return main.dataset.studioState === "shown" ? document.querySelector("[data-studio-preview]").getAttribute("src") : null;
  )JS", 1200);
  ASSERT_TRUE(shown.is_string() && shown.get<std::string>().starts_with("http://127.0.0.1:")) << shown.dump();
  EXPECT_THAT(shown.get<std::string>(), HasSubstr("/preview/"));
  const Json statuses = poll_page(page, R"JS(
    const s = window.__statuses;
    return s.length && s[s.length - 1].startsWith("ready ") ? s : null;
  )JS");
  ASSERT_TRUE(statuses.is_array() && !statuses.empty()) << statuses.dump();
  EXPECT_EQ(statuses.back(), "ready 100 Sandbox preview ready") << statuses.dump();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "building 85 Building sandbox preview"), statuses.end())
      << statuses.dump();

  // The built component, in the frame.
  auto frame = page.execute("return document.querySelector('[data-studio-preview]')");
  ASSERT_TRUE(frame.ok()) << frame.error();
  ASSERT_TRUE(page.switch_to_frame(*frame).ok());
  // Its origin is its own (the frame is sandboxed), not the runner's.
  EXPECT_EQ(poll_page(page, R"JS(
    const p = document.querySelector(".made");
    return p ? [location.href, self.origin, p.textContent.trim()] : null;
  )JS"), Json::array({shown, "null", "Made in the studio 42"}));
  keep_screenshot(page, "studio-preview.png");
  auto probe = page.execute_async(R"JS(
    const done = arguments[0];
    const result = { handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vc) };
    try { window.top.dispatchEvent(new CustomEvent("vc-invoke", { detail: JSON.stringify({ id: "preview", cmd: "plugin:app|version", args: {} }) })); result.top = "reached"; }
    catch (e) { result.top = "blocked"; }
    try { void window.top.document.title; result.document = "read"; } catch (e) { result.document = "blocked"; }
    let replied = false;
    window.addEventListener("vc-reply", () => { replied = true; });
    window.dispatchEvent(new CustomEvent("vc-invoke", { detail: JSON.stringify({ id: 1, cmd: "plugin:app|version", args: {} }) }));
    window.parent.postMessage({ cmd: "studio_close_session", args: {} }, "*");
    setTimeout(() => { result.replied = replied; done(result); }, 1000);
  )JS");
  ASSERT_TRUE(probe.ok()) << probe.error();
  EXPECT_EQ(probe->dump(), R"({"document":"blocked","handler":false,"replied":false,"top":"blocked"})");
  ASSERT_TRUE(page.switch_to_frame(nullptr).ok());
  EXPECT_EQ(poll_page(page, "return document.querySelector('[data-studio-state]').dataset.studioState"), "shown");

  // Another page of the local machine is no session's preview: the frame
  // stays empty and the page is never asked for.
  auto foreign = page.execute_async(R"JS(
    const [url, done] = arguments;
    const f = document.createElement("iframe");
    f.src = url;
    document.body.appendChild(f);
    setTimeout(() => {
      let where;
      try { where = f.contentWindow.location.href; } catch (e) { where = "loaded another origin"; }
      f.remove();
      done(where);
    }, 2000);
  )JS", Json::array({other.url("/preview/x/index.html")}));
  ASSERT_TRUE(foreign.ok()) << foreign.error();
  EXPECT_EQ(*foreign, "about:blank");
  EXPECT_EQ(other.requests(), 0);

  // Leaving the page closes the session: its runner and its folder go.
  const fs::path sessions = home.root / "data" / config::build_settings().app_identifier / "qel-studio";
  ASSERT_TRUE(fs::is_directory(sessions));
  EXPECT_FALSE(fs::is_empty(sessions));
  ASSERT_TRUE(follow_link(page, "/", kEditorReady));
  bool closed = false;
  for (int i = 0; i < 100 && !closed; ++i) {
    closed = fs::is_empty(sessions);
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(closed);
}

// The chosen GitLab project's collaboration feed (opened issues and
// comments, newest first, with the people in it) and Pages publishing: the
// site under public/ with the job that publishes it, in one commit.
TEST_F(PageTest, SyncCenterShowsTheGitlabFeedAndPublishesToPages) {
  if (!throwaway_keyring()) GTEST_SKIP() << "no throwaway keyring: run through scripts/with-keyring.sh";
  FakeGitlab fake;
  const std::string pat = "glpat-pagefeed00000000000000";
  fake.add_user("jdoe", "Jane Doe", pat);
  fake.add_user("ann", "Ann", "");
  fake.add_group("team", "Team", "jdoe", 40);
  fake.add_project("team", "notes");
  fake.set_clock([] { return std::int64_t{1800000000}; });
  fake.commit("team/notes", "main", {{"README.md", "# Notes\n"}});
  fake.add_event("team/notes", "ann", "created", "Issue", "Crash");
  fake.add_event("team/notes", "jdoe", "commented", "Note", "Crash", "Seen it too");
  ScopedEnv env;
  env.set("VC_TEST_SETTING_gitlab_web_base", fake.web_base());
  env.set("VC_TEST_SETTING_gitlab_pages_domain", "gitlab.io");

  TempHome home;
  auto opened = open_sync_center("gitlab", pat);
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_EQ(poll_page(page, "return !!document.querySelector(\"[data-gitlab-repository] [data-repo='team/notes']\")", 300), true);
  ASSERT_TRUE(click_when_enabled(page, "[data-gitlab-repository] [data-repo='team/notes']"));
  const auto feed = [&](std::size_t count) {
    return poll_page(page, R"JS(
      const feed = document.querySelector("[data-gitlab-repository] [data-feed]");
      const items = feed ? [...feed.querySelectorAll("[data-feed-item]")] : [];
      if (items.length !== arguments[0]) return null;
      const part = (li, sel) => li.querySelector(sel)?.textContent.trim() ?? "";
      return { items: items.map(li => [li.dataset.kind, part(li, "strong"), li.querySelector("strong").nextSibling.textContent.trim(),
                                       part(li, ".body"), part(li, "time")].join(" | ")),
               people: [...feed.querySelectorAll("[data-people] .person")].map(p => p.textContent.trim()) };
    )JS", 150, Json::array({count}));
  };
  Json shown = feed(2);
  ASSERT_FALSE(shown.is_null());
  EXPECT_EQ(shown["items"], Json::array({"Note | jdoe | commented on Note | Seen it too | 2027-01-15T08:00:02.000Z",
                                         "Issue | ann | opened Issue | Crash | 2027-01-15T08:00:01.000Z"}));
  EXPECT_EQ(shown["people"], Json::array({"jdoe (1)", "ann (1)"}));

  // Refreshing reads the stream again.
  fake.add_event("team/notes", "ann", "created", "MergeRequest", "Fix the crash");
  ASSERT_TRUE(click_when_enabled(page, "[data-gitlab-repository] [data-refresh-feed]"));
  shown = feed(3);
  ASSERT_FALSE(shown.is_null());
  EXPECT_EQ(shown["items"][0], "MergeRequest | ann | opened MergeRequest | Fix the crash | 2027-01-15T08:00:03.000Z");
  EXPECT_EQ(shown["people"], Json::array({"ann (2)", "jdoe (1)"}));

  // Publish: the site's files and, once asked for, the Pages job on the default branch.
  const std::string before = *fake.branch_head("team/notes", "main");
  ASSERT_TRUE(click_when_enabled(page, "[data-gitlab-repository] [data-pages-job]"));
  ASSERT_TRUE(click_when_enabled(page, "[data-gitlab-repository] [data-publish]"));
  ASSERT_TRUE(click_when_enabled(page, "[data-gitlab-repository] [data-confirm-publish]"));
  const Json published = poll_page(page, R"JS(
    const box = document.querySelector("[data-gitlab-pages-feed]");
    if (!box || box.dataset.busy !== "no") return null;
    const text = (sel) => { const el = box.querySelector(sel); return el ? el.textContent.trim() : null; };
    if (!text("[data-published]") && !text("[data-publish-failure]")) return null;
    return { files: text("[data-published-files]"), url: text("[data-pages-url]"), failure: text("[data-publish-failure]") };
  )JS", 150);
  ASSERT_TRUE(published["failure"].is_null()) << published.dump();
  EXPECT_EQ(published["files"], "3");
  EXPECT_EQ(published["url"], "https://team.gitlab.io/notes/");
  const std::string after = *fake.branch_head("team/notes", "main");
  EXPECT_EQ(fake.commit_info(after)->second, std::vector<std::string>{before});
  const auto index = fake.file_at("team/notes", "main", "public/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_THAT(*index, HasSubstr("<a href=\"field-notes.html\">Field notes</a>"));
  EXPECT_THAT(*fake.file_at("team/notes", "main", "public/field-notes.html"), HasSubstr("The river rose today."));
  EXPECT_THAT(*fake.file_at("team/notes", "main", ".gitlab-ci.yml"), HasSubstr("      - public\n"));
  EXPECT_EQ(fake.file_at("team/notes", "main", "README.md"), "# Notes\n");
  keep_screenshot(page, "sync-center-gitlab-pages.png");
  ASSERT_TRUE(page.invoke("gitlab_auth_clear_pat").ok());
}

}  // namespace
}  // namespace vc::testing
