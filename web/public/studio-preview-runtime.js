// Runtime of the studio preview frame. The studio loads
// studio-preview-shell.html?nonce=<nonce> into a frame and talks to it with
// window messages that carry the same nonce:
//   frame  -> studio  {type: "studio-preview:ready", nonce}
//   studio -> frame   {type: "studio-preview:render", nonce, html, css}
//   studio -> frame   {type: "studio-preview:clear", nonce}
//   frame  -> studio  {type: "studio-preview:error", nonce, message}
// Messages from any other window, or with another nonce, are ignored.
(function () {
  'use strict';

  var nonce = new URLSearchParams(window.location.search).get('nonce') || '';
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

  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window.parent || !data || typeof data !== 'object' || data.nonce !== nonce) return;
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
