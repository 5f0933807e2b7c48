// Takes control of the pages of this origin and does nothing else: it caches
// nothing and has no fetch handler, so every request goes to the network as if
// no service worker were installed. It replaces any earlier worker.
self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim())
})
