// Keeps the page's files, so that the page opens and works with no network
// once it has been visited. The network comes first whenever there is one
// and what it gives replaces what is kept, so a changed site is the one
// shown (and kept) from the next load on.
'use strict';
const kCache = 'updater-page';
const kFiles = ['./', 'index.html', 'page.js', 'page.css', 'updater.js', 'updater.wasm', 'manifest.webmanifest', 'icon.svg'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    try {
      const response = await fetch(request, { cache: 'no-cache' });
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (e) {
      // ?debug and the like are the same page.
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw e;
    }
  })());
});
