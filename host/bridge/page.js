// The page's command bridge, defined before any page script runs, in the top frame only:
// `window.__TARVELA_INTERNALS__.invoke(command, args)` returns a Promise of the command's result and
// rejects with the host's error text. The requests travel as DOM events to the host's own script
// world, which alone can reach the host.
(() => {
  const { parse, stringify } = JSON;
  const pending = new Map();
  let lastId = 0;

  document.addEventListener('tarvela:reply', (event) => {
    let message;
    try {
      message = parse(event.detail);
    } catch {
      return;
    }
    const call = pending.get(message?.id);
    if (!call) return;
    pending.delete(message.id);
    let reply;
    try {
      reply = parse(message.reply);
    } catch {
      reply = { ok: false, error: 'the host sent a reply that is not JSON' };
    }
    if (reply?.ok === true) call.resolve(reply.value);
    else call.reject(String(reply?.error));
  });

  const invoke = (command, args = {}) =>
    new Promise((resolve, reject) => {
      let detail;
      lastId += 1;
      const id = lastId;
      try {
        detail = stringify({ id, command, args });
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent('tarvela:request', { detail }));
    });

  Object.defineProperty(window, '__TARVELA_INTERNALS__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
