// Just enough of W3C WebDriver over HTTP to drive the host through WebKitWebDriver.
import { createServer } from 'node:net';
import { start, waitFor } from './processes.mjs';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A command WebKitWebDriver does not answer within this time fails instead of holding the test.
const CALL_TIMEOUT_MS = 60_000;

async function call(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(CALL_TIMEOUT_MS),
  }).catch((error) => {
    throw new Error(`WebDriver ${method} ${path}: ${error.message}`);
  });
  const reply = await response.json();
  if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(reply.value)}`);
  return reply.value;
}

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
const elementId = (element) => element[ELEMENT_KEY];

async function shownElement(base, session, css) {
  const element = await call(base, 'POST', `${session}/execute/sync`, {
    script: `return [...document.querySelectorAll(arguments[0])]
      .find((e) => e.getClientRects().length > 0 && !e.closest('[hidden]')) ?? null;`,
    args: [css],
  });
  if (!element) throw new Error(`${css} is not interactable: none on show`);
  return element;
}

// Starts WebKitWebDriver and a session that launches `binary --automation` with `env`.
export async function openSession(binary, env, defer) {
  const port = await freePort();
  const driver = start('WebKitWebDriver', [`--port=${port}`], env, defer);
  const base = `http://127.0.0.1:${port}`;
  await waitFor('WebKitWebDriver', () =>
    fetch(`${base}/status`).then(
      (r) => r.ok,
      () => false,
    ),
  );
  const { sessionId } = await call(base, 'POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
  });
  const session = `/session/${sessionId}`;
  return {
    driver,
    navigate: (url) => call(base, 'POST', `${session}/url`, { url }),
    url: () => call(base, 'GET', `${session}/url`),
    title: () => call(base, 'GET', `${session}/title`),
    // Runs `script` in the page; its last argument is the callback that ends it.
    executeAsync: (script, args = []) => call(base, 'POST', `${session}/execute/async`, { script, args }),
    execute: (script, args = []) => call(base, 'POST', `${session}/execute/sync`, { script, args }),
    closeWindow: () => call(base, 'DELETE', `${session}/window`),
    // Elements by CSS selector: the first match on show, as a user would find it (the wide
    // layout's sidebar may hold a hidden twin of a button).
    async click(css) {
      const element = await shownElement(base, session, css);
      await call(base, 'POST', `${session}/element/${elementId(element)}/click`, {});
    },
    async type(css, text) {
      const element = await shownElement(base, session, css);
      await call(base, 'POST', `${session}/element/${elementId(element)}/value`, { text });
    },
    windowRect: () => call(base, 'GET', `${session}/window/rect`),
    setWindowRect: (rect) => call(base, 'POST', `${session}/window/rect`, rect),
    end: () => call(base, 'DELETE', session).catch(() => undefined),
  };
}

// Calls the bridge from the page; gives {ok, value} or {ok: false, error}.
export function invokeFromPage(session, command, args) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const bridge = window.__TARVELA_INTERNALS__;
     if (!bridge) { done({ ok: false, error: 'no bridge' }); return; }
     bridge.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error: String(error) }));`,
    [command, args],
  );
}
