// The page's side of its service worker, in a browser only: registered once the page has loaded
// (the start stays as fast as without it), checked for a new version when the page comes back
// into view, and a note to the user when a new version waits for the next start.

export const UPDATE_READY_TEXT = 'Yeni versiya hazırdır: proqramı bağlayıb yenidən açanda işə düşəcək.';

function showUpdateNote(): void {
  if (document.getElementById('update-note')) return;
  const note = document.createElement('div');
  note.id = 'update-note';
  note.className = 'update-note';
  note.setAttribute('role', 'status');
  note.textContent = UPDATE_READY_TEXT;
  document.body.append(note);
}

function watch(registration: ServiceWorkerRegistration): void {
  // Only an update waits: the first worker has no page of an older version to replace.
  const tell = (): void => {
    if (navigator.serviceWorker.controller) showUpdateNote();
  };
  if (registration.waiting) tell();
  registration.addEventListener('updatefound', () => {
    const worker = registration.installing;
    worker?.addEventListener('statechange', () => {
      if (worker.state === 'installed') tell();
    });
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') void registration.update().catch(() => undefined);
  });
}

export function startWebApp(): void {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  const register = (): void => {
    navigator.serviceWorker
      .register('./sw.js', { scope: './', updateViaCache: 'none' })
      .then(watch)
      .catch(() => undefined); // the page works without it, only not offline from a cold start
  };
  if (document.readyState === 'complete') register();
  else window.addEventListener('load', register, { once: true });
}
