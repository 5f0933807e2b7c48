// Runtime of the studio preview frame. The studio loads
// studio-preview-shell.html?nonce=<nonce> into a frame and talks to it with
// window messages that carry the same nonce:
//   frame  -> studio  {type: "studio-preview:ready", nonce}
//   studio -> frame   {type: "studio-preview:render", nonce, html, css}
//   studio -> frame   {type: "studio-preview:clear", nonce}
//   frame  -> studio  {type: "studio-preview:error", nonce, message}
// Messages from any other window or origin, or with another nonce, are
// ignored. The frame is served with a sandbox of its own origin (it renders
// markup it is sent), so "its own origin" is the one of its address: the
// program's pages, never a page that framed it or a sibling frame.
(function () {
  'use strict';

  var nonce = new URLSearchParams(window.location.search).get('nonce') || '';
  var ownOrigin = window.location.protocol + '//' + window.location.host;
  var statusEl = document.getElementById('studio-preview-status');
  var rootEl = document.getElementById('studio-preview-root');
  var styleEl = document.getElementById('studio-preview-style');

  function setStatus(text, kind) {
    statusEl.textContent = text;
    statusEl.hidden = text === '';
    if (kind) statusEl.setAttribute('data-kind', kind);
    else statusEl.removeAttribute('data-kind');
  }

  function post(message) {
    if (window.parent === window) return;
    message.nonce = nonce;
    window.parent.postMessage(message, '*');
  }

  function report(message) {
    setStatus(message, 'error');
    post({ type: 'studio-preview:error', message: message });
  }

  if (!nonce) {
    setStatus('This preview needs a nonce in its address.', 'error');
    return;
  }

  // Only the program's own pages may frame the preview. The address's
  // response says so too, but the web view does not hold every framer of a
  // page of the program's scheme to it, so the frame checks its ancestors
  // itself and stays silent inside any other page.
  var ancestors = window.location.ancestorOrigins;
  if (ancestors) {
    for (var i = 0; i < ancestors.length; i++) {
      if (ancestors[i] !== ownOrigin) {
        setStatus('This preview is shown only inside the program.', 'error');
        return;
      }
    }
  }

  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window.parent || event.origin !== ownOrigin) return;
    if (!data || typeof data !== 'object' || data.nonce !== nonce) return;
    if (data.type === 'studio-preview:render') {
      styleEl.textContent = typeof data.css === 'string' ? data.css : '';
      rootEl.innerHTML = typeof data.html === 'string' ? data.html : '';
      setStatus('');
    } else if (data.type === 'studio-preview:clear') {
      styleEl.textContent = '';
      rootEl.innerHTML = '';
      setStatus('Waiting for the studio…');
    }
  });

  window.addEventListener('error', function (event) {
    report(event.message || 'Script error');
  });
  window.addEventListener('unhandledrejection', function (event) {
    var reason = event.reason;
    report(reason && reason.message ? reason.message : String(reason));
  });

  post({ type: 'studio-preview:ready' });
})();
