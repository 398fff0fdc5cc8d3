// Runs in the host's own script world, in the top frame only. Page scripts can neither see nor change
// this world, so the handler and `location` used here are the real ones. It carries the page world's
// requests to the host and the host's replies back, as JSON text on DOM events.
(() => {
  const handler = window.webkit.messageHandlers.tarvela;
  const { parse, stringify } = JSON;

  const answer = (id, reply) => {
    document.dispatchEvent(new CustomEvent('tarvela:reply', { detail: stringify({ id, reply }) }));
  };

  document.addEventListener('tarvela:request', (event) => {
    if (typeof event.detail !== 'string') return;
    let request;
    try {
      request = parse(event.detail);
    } catch {
      return;
    }
    const { id, command, args } = request ?? {};
    const message = stringify({ command, args, href: location.href });
    handler.postMessage(message).then(
      (reply) => answer(id, reply),
      (error) => answer(id, stringify({ ok: false, error: String(error?.message ?? error) })),
    );
  });
})();
