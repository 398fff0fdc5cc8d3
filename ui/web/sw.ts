// The service worker of the page served by tarvela-server: it keeps the page's own files (the
// page, its manifest and icons) so the book opens with no connection, and nothing else. API,
// auth and realtime requests never reach a cache: no route answers them, so they go to the
// network as if there were no worker. A new version installs beside the running one and takes
// over only once every window of the old one is closed, at the next start.
import { cleanupOutdatedCaches, type PrecacheEntry, precacheAndRoute } from 'workbox-precaching';

declare const self: { __WB_MANIFEST: PrecacheEntry[] };

cleanupOutdatedCaches();
// The page is one address whatever its query: a sign-in's return adds one.
precacheAndRoute(self.__WB_MANIFEST, { ignoreURLParametersMatching: [/.*/] });
