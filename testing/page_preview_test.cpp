// Page tests of the preview and of what the pages keep: the document's
// constructs rendered in the real window, the Studio's and the Assistant's
// text across a page visit and a restart, and readable text under a dark
// desktop theme.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/page_test_support.h"
#include "testing/real_input.h"
#include "testing/scoped_env.h"
#include "testing/webdriver.h"

namespace vc::testing {
namespace {

constexpr const char *kConstructs = R"MD(# Every construct

- [x] Done task
- [ ] Open task

A bare address https://example.org/notes and a footnote[^n].

[^n]: The footnote.

```mermaid
graph TD
  Plan --> Build
```

$$$$
\int_0^1 x^2 \, dx = \frac{1}{3}
$$$$

```cpp
int main() { return 0; }
```

&&&& kanban
## To do
- Write
## Done
- [x] Plan
&&&&

&&&& formula
width = 12
area = width * (width - 2)
&&&&

&&&& table
| Town | People |
|---|---|
| Brookside | 120 |
| Ashford | 45 |
| Millbrook | 800 |
&&&&

&&&& studio
<template><p>Hi</p></template>
&&&&
)MD";

// What the preview shows of each construct, read in the page.
constexpr const char *kRendered = R"JS(
  const q = s => document.querySelector(".document-preview " + s);
  const text = s => (q(s) || {}).textContent || null;
  return {
    mermaid: !!q(".vc-mermaid svg"),
    math: !!q(".vc-math .katex"),
    highlighted: text("code.language-cpp .hljs-keyword"),
    doneTask: !!q("input.task-list-item-checkbox[type=checkbox]:checked"),
    footnote: (q("sup.footnote-ref a") || {}).hash || null,
    bareLink: (q("a[href='https://example.org/notes']") || {}).textContent || null,
    kanban: [...document.querySelectorAll(".document-preview .vc-kanban-column .vc-kanban-title")].map(e => e.textContent),
    doneCard: text(".vc-kanban-card.done"),
    formula: [...document.querySelectorAll(".document-preview .vc-formula-value")].map(e => e.textContent),
    towns: [...document.querySelectorAll(".document-preview .vc-table tbody tr td:first-child")].map(e => e.textContent),
    studio: text(".vc-labelled[data-fence-type=studio] [data-open-in-studio]"),
  };
)JS";

TEST_F(PageTest, PreviewRendersEveryConstructOfTheDialect) {
  TempHome home;
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(type_into_editor(page, kConstructs));
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('.document-preview .vc-mermaid svg')", 200), true);
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('.document-preview .vc-math .katex')", 100), true);

  auto rendered = page.execute(kRendered);
  ASSERT_TRUE(rendered.ok()) << rendered.error();
  const Json &r = *rendered;
  EXPECT_EQ(r["mermaid"], true);
  EXPECT_EQ(r["math"], true);
  EXPECT_EQ(r["highlighted"], "return");
  EXPECT_EQ(r["doneTask"], true);
  EXPECT_EQ(r["footnote"], "#fn-s0-1");
  EXPECT_EQ(r["bareLink"], "https://example.org/notes");
  EXPECT_EQ(r["kanban"], Json::array({"To do", "Done"}));
  EXPECT_NE(r["doneCard"].dump().find("Plan"), std::string::npos) << r["doneCard"].dump();
  EXPECT_EQ(r["formula"], Json::array({"12", "120"}));
  EXPECT_EQ(r["towns"], Json::array({"Brookside", "Ashford", "Millbrook"}));
  EXPECT_EQ(r["studio"], "Open in Studio");

  // A click on a column heading sorts the table, numbers as numbers.
  auto attached = RealInput::attach(page, kMainWindowTitle);
  ASSERT_TRUE(attached.ok()) << attached.error();
  ASSERT_TRUE((*attached)->click(".document-preview .vc-table thead th:nth-child(2)").ok());
  EXPECT_EQ(poll_page(page, R"JS(
    const towns = [...document.querySelectorAll(".document-preview .vc-table tbody tr td:first-child")].map(e => e.textContent);
    return towns[0] === "Ashford" ? towns : null;
  )JS"), Json::array({"Ashford", "Brookside", "Millbrook"}));
  keep_screenshot(page, "preview-constructs.png");

  // No script of a document runs in the page, a diagram's included.
  ASSERT_TRUE(type_into_editor(page, "<img src=x onerror=\"window.ranFromDocument = 1\">\n\n```mermaid\ngraph TD\n"
                                     "  A[\"<img src=x onerror='window.ranFromDiagram = 1'>\"] --> B\n```\n"));
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('.document-preview .vc-mermaid[data-state]')", 200), true);
  auto ran = page.execute("return [window.ranFromDocument || 0, window.ranFromDiagram || 0, "
                          "document.querySelectorAll('.document-preview [onerror]').length]");
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(*ran, Json::array({0, 0, 0}));
}

// Where the reader is: the section at the top of the editor's view and the
// one holding the caret (sections of the document below are apart by "---"
// lines only), the sections the preview shows, and the middles of the
// editor's and the preview's boxes for the pointer.
constexpr const char *kWhereTheReaderIs = R"JS(
  const view = document.querySelector(".editor-input").editorView;
  const preview = document.querySelector(".document-preview");
  const scroller = view.scrollDOM.getBoundingClientRect();
  const sectionAt = pos => view.state.sliceDoc(0, pos).split("\n---\n").length - 1;
  const top = view.lineBlockAtHeight(scroller.top + 4 - view.documentTop).from;
  const box = preview.getBoundingClientRect();
  const shown = [...preview.querySelectorAll("[data-section-index]")]
    .filter(e => { const r = e.getBoundingClientRect(); return r.bottom > box.top + 8 && r.top < box.bottom - 8; })
    .map(e => Number(e.dataset.sectionIndex));
  const middle = r => [r.left + r.width / 2, r.top + r.height / 2];
  return { top: sectionAt(top), caret: sectionAt(view.state.selection.main.head), shown,
           editor: middle(scroller), preview: middle(box) };
)JS";

Json where_the_reader_is(WebDriverSession &page) {
  auto where = page.execute(std::string("return (() => {") + kWhereTheReaderIs + "})()");
  return where.ok() ? *where : Json(where.error());
}

// Whether the preview shows the editor's section `which`, past `first_shown`.
bool shows_section(const Json &where, const char *which, int first_shown) {
  if (!where.is_object() || !where.contains(which) || !where.contains("shown")) return false;
  const Json &section = where[which];
  if (!section.is_number_integer() || section.get<int>() <= first_shown) return false;
  for (const Json &s : where["shown"]) {
    if (s == section) return true;
  }
  return false;
}

// Polls until the preview shows the editor's section `which` ("top" or
// "caret") and that section is one the preview did not show at the start
// (past `first_shown`); returns what was seen last.
Json preview_shows(WebDriverSession &page, const std::string &which, int first_shown) {
  const Json seen = poll_page(page, std::string("const w = (() => {") + kWhereTheReaderIs +
                                        "})(); const s = w[arguments[0]]; return s > arguments[1] && "
                                        "w.shown.includes(s) ? w : null;",
                              50, Json::array({which, first_shown}));
  return seen.is_object() ? seen : where_the_reader_is(page);
}

// Rolls the mouse wheel down over `point` ([x, y] of the viewport) in
// bursts of five clicks until `done` (a script with the arguments `args`)
// holds, at most `bursts` times; whether it holds. The pointer goes there
// first and the page sees it over that place before the wheel turns, as
// under a hand. (Under Xvfb the window at times takes none of the first
// burst after it got its first input, hence bursts.)
bool wheel_until(RealInput &input, WebDriverSession &page, const Json &point, const std::string &done,
                 const Json &args, int bursts) {
  const double x = point[0].get<double>(), y = point[1].get<double>();
  if (!input.click_at(x, y, 5, 0).ok()) return false;
  if (poll_page(page, "const e = document.elementFromPoint(arguments[0], arguments[1]); return !!e && e.matches(':hover');",
                50, Json::array({x, y})) != true) {
    return false;
  }
  for (int i = 0; i < bursts; ++i) {
    if (!input.click_at(x, y, 5, 5).ok()) return false;
    if (poll_page(page, done, 5, args) == true) return true;
  }
  return false;
}

// Scrolling the editor with the mouse wheel scrolls the preview to the same
// section; moving the caret brings its section back into the preview's view
// after the preview was scrolled away.
TEST_F(PageTest, PreviewFollowsTheEditorsScrollAndCaret) {
  TempHome home;
  std::string text;
  for (int s = 0; s < 12; ++s) {
    text += (s ? "\n---\n\n## Section " : "## Section ") + std::to_string(s) + "\n\n";
    for (int p = 0; p < 8; ++p) text += "Paragraph " + std::to_string(p) + " of section " + std::to_string(s) + ".\n\n";
  }
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(type_into_editor(page, text));
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('.document-preview [data-section-index=\"11\"]')"), true);
  auto attached = RealInput::attach(page, kMainWindowTitle);
  ASSERT_TRUE(attached.ok()) << attached.error();
  RealInput &input = **attached;
  const Json start = where_the_reader_is(page);
  ASSERT_TRUE(start.is_object() && start["shown"].size() > 0 && start["shown"][0] == 0) << start.dump();
  const int first_shown = start["shown"].back().get<int>();
  const Json editor = start["editor"], preview = start["preview"];

  // The wheel over the editor: its first visible line moves two sections
  // past what the preview showed at first.
  ASSERT_TRUE(wheel_until(input, page, editor, std::string("return (() => {") + kWhereTheReaderIs + "})().top > arguments[0] + 1;",
                          Json::array({first_shown}), 20));
  const Json scrolled = preview_shows(page, "top", first_shown);
  EXPECT_TRUE(shows_section(scrolled, "top", first_shown)) << scrolled.dump();

  // A click puts the caret in the editor's view; the preview is scrolled
  // to its end by hand; a key moving the caret a line down brings the
  // caret's section back.
  ASSERT_TRUE(input.click_at(editor[0].get<double>(), editor[1].get<double>()).ok());
  ASSERT_EQ(poll_page(page, "return document.querySelector('.editor-input').contains(document.activeElement)"), true);
  ASSERT_TRUE(wheel_until(input, page, preview, R"JS(
    const p = document.querySelector(".document-preview");
    return p.scrollTop + p.clientHeight >= p.scrollHeight - 2;
  )JS", Json::array(), 40));
  ASSERT_TRUE(input.key("Down").ok());
  const Json caret = preview_shows(page, "caret", first_shown);
  // The caret's section is not the last, which the preview showed before.
  EXPECT_TRUE(shows_section(caret, "caret", first_shown) && caret["caret"].get<int>() < 11) << caret.dump();
}

// The text of the Studio's component and the Assistant's message field.
constexpr const char *kKeptText = R"JS(
  const studio = document.querySelector("[data-studio-source][data-studio-loaded=true]");
  const chat = document.querySelector("[data-chat-input][data-chat-loaded=true]");
  return studio ? studio.value : chat ? chat.value : null;
)JS";

Json kept_text_on(WebDriverSession &page, RealInput &input, const std::string &href, const std::string &expected) {
  if (!input.click("a[href='" + href + "']").ok()) return "no link to " + href;
  return poll_page(page, std::string("const t = (() => {") + kKeptText + "})(); return t === arguments[0] ? t : null;",
                   100, Json::array({expected}));
}

TEST_F(PageTest, StudioAndAssistantKeepTheirTextAcrossAPageVisitAndARestart) {
  TempHome home;
  const std::string component = "<template><p>Kept component</p></template>";
  const std::string message = "Summarise the field notes";
  {
    auto opened = open_program();
    ASSERT_TRUE(opened.ok()) << opened.error();
    WebDriverSession &page = **opened;
    auto attached = RealInput::attach(page, kMainWindowTitle);
    ASSERT_TRUE(attached.ok()) << attached.error();
    RealInput &input = **attached;

    ASSERT_TRUE(input.click("a[href='/studio/']").ok());
    ASSERT_EQ(poll_page(page, "return !!document.querySelector('[data-studio-source][data-studio-loaded=true]')"), true);
    ASSERT_TRUE(input.focus("[data-studio-source]").ok());
    ASSERT_TRUE(input.key("ctrl+a").ok());
    ASSERT_TRUE(input.type(component).ok());
    // Keys and clicks reach the page through queues of their own: the typing
    // must have landed before the next click.
    ASSERT_EQ(poll_page(page, std::string("const t = (() => {") + kKeptText + "})(); return t === arguments[0] ? t : null;",
                        100, Json::array({component})), component);

    ASSERT_TRUE(input.click("a[href='/assistant/']").ok());
    ASSERT_EQ(poll_page(page, "return !!document.querySelector('[data-chat-input][data-chat-loaded=true]')"), true);
    ASSERT_TRUE(input.focus("[data-chat-input]").ok());
    ASSERT_TRUE(input.type(message).ok());
    ASSERT_EQ(poll_page(page, std::string("const t = (() => {") + kKeptText + "})(); return t === arguments[0] ? t : null;",
                        100, Json::array({message})), message);

    // To the editor and back to each page.
    ASSERT_TRUE(input.click("a.brand").ok());
    ASSERT_EQ(poll_page(page, "return !!document.querySelector(arguments[0])", 100, Json::array({kEditorReady})), true);
    EXPECT_EQ(kept_text_on(page, input, "/studio/", component), component);
    EXPECT_EQ(kept_text_on(page, input, "/assistant/", message), message);

    // Both are in the database before the program ends.
    const std::string query = "SELECT value FROM meta WHERE key = 'workspace'";
    bool saved = false;
    for (int i = 0; i < 50 && !saved; ++i) {
      auto rows = page.invoke("plugin:sql|select", {{"db", "sqlite:vellumcraft.db"}, {"query", query}});
      saved = rows.ok() && rows->contains("ok") && !(*rows)["ok"].empty() &&
              (*rows)["ok"][0]["value"].get<std::string>().find(message) != std::string::npos &&
              (*rows)["ok"][0]["value"].get<std::string>().find("Kept component") != std::string::npos;
      if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(saved);
  }
  ASSERT_TRUE(wait_for_no_instance());

  auto reopened = open_program();
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  WebDriverSession &page = **reopened;
  auto attached = RealInput::attach(page, kMainWindowTitle);
  ASSERT_TRUE(attached.ok()) << attached.error();
  EXPECT_EQ(kept_text_on(page, **attached, "/studio/", component), component);
  EXPECT_EQ(kept_text_on(page, **attached, "/assistant/", message), message);
}

// The lowest contrast of any visible text on the page against the colour
// behind it (WCAG's ratio), with the element that has it.
constexpr const char *kLowestContrast = R"JS(
  const parse = c => { const m = c.match(/[\d.]+/g) || []; return m.map(Number).concat([1, 1, 1, 1]).slice(0, m.length >= 4 ? 4 : 3).concat(m.length >= 4 ? [] : [1]); };
  const lin = v => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
  const lum = ([r, g, b]) => 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  const over = (top, under) => { const a = top[3]; return [0, 1, 2].map(i => top[i] * a + under[i] * (1 - a)).concat([1]); };
  const backdrop = el => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] >= 1) break;
    }
    let colour = [255, 255, 255, 1];
    for (let i = layers.length - 1; i >= 0; i--) colour = over(layers[i], colour);
    return colour;
  };
  let worst = { ratio: 99, what: "" };
  for (const el of document.querySelectorAll("body *")) {
    if (el.closest("svg, canvas, .katex, [aria-hidden=true]") || el.disabled) continue;
    const own = [...el.childNodes].some(n => n.nodeType === 3 && n.textContent.trim() !== "");
    const field = /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName) && el.type !== "checkbox" && el.type !== "radio";
    if (!own && !field) continue;
    const box = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    if (box.width === 0 || box.height === 0 || style.visibility === "hidden" || style.opacity === "0") continue;
    const fg = parse(style.color);
    const bg = backdrop(el);
    const a = lum(over(fg, bg)), b = lum(bg);
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    if (ratio < worst.ratio) worst = { ratio, what: el.tagName + "." + el.className + " '" + (el.textContent || el.value || "").trim().slice(0, 40) + "' " + style.color + " on " + bg };
  }
  return worst;
)JS";

TEST_F(PageTest, EveryPageReadsWellUnderADarkDesktopTheme) {
  TempHome home;
  ScopedEnv theme;
  theme.set("GTK_THEME", "Adwaita:dark");
  auto opened = open_program();
  ASSERT_TRUE(opened.ok()) << opened.error();
  WebDriverSession &page = **opened;
  ASSERT_TRUE(type_into_editor(page, "# Notes\n\n> A quote, `code` and a [link](https://example.org).\n\n"
                                     "&&&& kanban\n## Done\n- [x] Card\n&&&&\n"));
  ASSERT_EQ(poll_page(page, "return !!document.querySelector('.document-preview .vc-kanban')"), true);

  const std::pair<const char *, const char *> pages[] = {
      {"/", ".document-preview .vc-kanban"},
      {"/feeds/", ".feeds"},
      {"/sync/", "[data-provider]"},
      {"/assistant/", "[data-chat-input]"},
      {"/studio/", "[data-studio-source]"},
  };
  for (const auto &[href, ready] : pages) {
    ASSERT_TRUE(follow_link(page, href, ready)) << href;
    // The page's styles may still be settling: the lowest contrast is read
    // until it is enough, for at most five seconds.
    const std::string lowest = std::string("const w = (() => {") + kLowestContrast + "})();";
    if (poll_page(page, lowest + "return w.ratio >= 4.5;", 50) == true) continue;
    auto worst = page.execute(lowest + "return w;");
    ASSERT_TRUE(worst.ok()) << worst.error();
    EXPECT_GE((*worst)["ratio"].get<double>(), 4.5) << href << ": " << (*worst)["what"].get<std::string>();
  }
  auto dark = page.execute("return matchMedia('(prefers-color-scheme: dark)').matches");
  RecordProperty("prefers_dark", dark.ok() && *dark == true ? "yes" : "no");
  keep_screenshot(page, "dark-theme-studio.png");
}

}  // namespace
}  // namespace vc::testing
