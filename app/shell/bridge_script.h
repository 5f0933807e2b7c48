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
// Every call gets exactly one reply, also a call the shell cannot read or
// refuses.
#pragma once

namespace vc::app::shell {

inline constexpr const char *kBridgeWorld = "vellumcraft-bridge";
inline constexpr const char *kBridgeHandler = "vc";

inline constexpr const char *kBridgeScript = R"JS(
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vc;
  if (!handler) return;
  const send = (type, text) => window.dispatchEvent(new CustomEvent(type, { detail: text }));
  // Calls are taken only from the top-level page itself. A frame of the same
  // origin anywhere in the page (frames nest) could dispatch the call event on
  // this window as well as the page can, so while one exists every call is
  // refused; frames of other origins, sandboxed ones included, cannot reach
  // this window at all.
  const holdsOwnOriginFrame = (win) => {
    for (let i = 0; i < win.length; i++) {
      const frame = win[i];
      try { void frame.document; return true; } catch (_) { /* another origin */ }
      if (holdsOwnOriginFrame(frame)) return true;
    }
    return false;
  };
  // Every call gets exactly one reply: one the shell cannot read (no command
  // name, arguments that are no object, text that is no JSON) is answered by
  // the shell's refusal, under the call's id when it has one.
  window.addEventListener("vc-invoke", (e) => {
    let req = null;
    try { req = JSON.parse(typeof e.detail === "string" ? e.detail : ""); } catch (_) { req = null; }
    if (!req || typeof req !== "object" || Array.isArray(req)) req = {};
    const id = req.id === undefined ? null : req.id;
    if (holdsOwnOriginFrame(window)) {
      send("vc-reply", JSON.stringify({ id, error: "Command " + String(req.cmd) + " not allowed: the page holds a frame of its own origin" }));
      return;
    }
    // The shell's reply line arrives as the text of the promise's rejection
    // (page_bridge.cpp says why); a promise settled any other way brought no
    // reply line.
    const noReply = () => JSON.stringify({ id, error: "Command " + String(req.cmd) + " produced no reply" });
    handler.postMessage(JSON.stringify({ cmd: req.cmd, args: req.args === undefined ? {} : req.args }))
      .then(() => send("vc-reply", noReply()), (err) => {
        const line = err && typeof err.message === "string" ? err.message : "";
        send("vc-reply", line.startsWith("{") ? '{"id":' + JSON.stringify(id) + "," + line.slice(1) : noReply());
      });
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
  // A press in a drag region moves the window once the pointer has moved a
  // little with the button held (so that a click or a double click stays a
  // click); a double click maximises or restores it.
  let press = null;
  window.addEventListener("mousedown", (e) => {
    press = e.button === 0 && inDragRegion(e.target) ? { x: e.screenX, y: e.screenY } : null;
  }, true);
  window.addEventListener("mousemove", (e) => {
    if (!press) return;
    if ((e.buttons & 1) === 0) { press = null; return; }
    if (Math.abs(e.screenX - press.x) + Math.abs(e.screenY - press.y) < 4) return;
    press = null;
    handler.postMessage(JSON.stringify({ internal: "start_drag" })).catch(() => {});
  }, true);
  window.addEventListener("mouseup", () => { press = null; }, true);
  window.addEventListener("dblclick", (e) => {
    if (e.button !== 0 || !inDragRegion(e.target)) return;
    handler.postMessage(JSON.stringify({ internal: "toggle_maximize" })).catch(() => {});
  }, true);
})();
)JS";

}  // namespace vc::app::shell
