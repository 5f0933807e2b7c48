// The page bridge: a script that runs in an isolated script world of the top
// frame of the program's own pages only. It alone reaches the native message
// handler; the page's own code talks to it through DOM events carrying JSON
// text, so frames of other origins (which get no bridge) can call nothing.
//
// Page side (web/utils/ipc.ts):
//   window.dispatchEvent(new CustomEvent("vc-invoke", {detail: JSON.stringify({id, cmd, args})}))
//   window.addEventListener("vc-reply", e => JSON.parse(e.detail))  // {id, ok, value} | {id, error}
//   window.addEventListener("vc-event", e => JSON.parse(e.detail))  // {event, payload}
// Elements marked with the attribute data-vc-drag-region move the window
// when dragged and maximise or restore it on a double click.
#pragma once

namespace vc::app::shell {

inline constexpr const char *kBridgeWorld = "vellumcraft-bridge";
inline constexpr const char *kBridgeHandler = "vc";

inline constexpr const char *kBridgeScript = R"JS(
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vc;
  if (!handler) return;
  const send = (type, text) => window.dispatchEvent(new CustomEvent(type, { detail: text }));
  window.addEventListener("vc-invoke", (e) => {
    if (typeof e.detail !== "string") return;
    let req;
    try { req = JSON.parse(e.detail); } catch (_) { return; }
    if (!req || typeof req.cmd !== "string" || req.cmd.startsWith("__")) return;
    const id = req.id;
    handler.postMessage(JSON.stringify({ cmd: req.cmd, args: req.args === undefined ? {} : req.args }))
      .then((text) => send("vc-reply", '{"id":' + JSON.stringify(id) + "," + String(text).slice(1)))
      .catch((err) => send("vc-reply", JSON.stringify({ id, error: String(err && err.message || err) })));
  });
  globalThis.__vcBridgeEvent = (text) => send("vc-event", text);
  const inDragRegion = (el) => {
    for (; el && el !== document.documentElement; el = el.parentElement) {
      if (el.hasAttribute && el.hasAttribute("data-vc-drag-region")) return true;
      const tag = el.tagName;
      if (tag === "BUTTON" || tag === "A" || tag === "INPUT" || tag === "SELECT" || tag === "TEXTAREA") return false;
    }
    return false;
  };
  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !inDragRegion(e.target)) return;
    if (e.detail === 2) {
      handler.postMessage(JSON.stringify({ internal: "toggle_maximize" }));
    } else {
      handler.postMessage(JSON.stringify({ internal: "start_drag", x: e.screenX, y: e.screenY }));
    }
  }, true);
})();
)JS";

}  // namespace vc::app::shell
