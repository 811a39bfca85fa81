// The page's service worker: keeps the site's files, so that after one visit the page starts
// without the network, whatever options its URL carries. The build writes the site's files
// and a version (a digest of their contents) into this file: a new site is a new worker,
// which fetches the new files whole before it takes over and then drops the old ones.
'use strict';
const siteVersion = '@KP_SITE_VERSION@';
const siteFiles = '@KP_SITE_FILES@'.split(' ');
const cacheName = `keyboard-practice-${siteVersion}`;
const cachePrefix = 'keyboard-practice-';

// A file's address in the worker's scope, as the cache keeps it.
const addressOf = (name) => new URL(name, self.registration.scope).href;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName)
    .then((cache) => cache.addAll(siteFiles.map((name) => new Request(addressOf(name), { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(names
    .filter((name) => name.startsWith(cachePrefix) && name !== cacheName)
    .map((name) => caches.delete(name)))));
});

// The site's own files come from the cache, the query string aside (the page's options are
// read by the page); the folder itself is index.html. Anything else goes to the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  const name = url.pathname.slice(scope.pathname.length) || 'index.html';
  if (!siteFiles.includes(name)) return;
  event.respondWith(caches.open(cacheName)
    .then((cache) => cache.match(addressOf(name)))
    .then((kept) => kept || fetch(request)));
});
