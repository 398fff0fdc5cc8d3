// The "remote" sites of the desktop tests, all on loopback: an HTTPS server with a throwaway
// certificate, a plain HTTP server, and a proxy that sends every host name to them. The host under
// test reaches any https address through the proxy, as if the site were deployed.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

// A page that reports, to its parent, what a cross-origin frame can reach of the host's bridge.
const FRAME_PROBE = `<!doctype html><meta charset="utf-8"><title>frame</title><script>
  const attempt = (fn) => { try { return String(fn()); } catch (e) { return 'blocked: ' + e.name; } };
  const report = {
    ownBridge: typeof window.__TARVELA_INTERNALS__,
    parentBridge: attempt(() => typeof parent.__TARVELA_INTERNALS__),
    parentInvoke: attempt(() => parent.__TARVELA_INTERNALS__.invoke('save_debt_list', { content: 'from a frame' })),
    parentDocument: attempt(() => parent.document.dispatchEvent(new CustomEvent('tarvela:request', {
      detail: JSON.stringify({ id: 1, command: 'save_debt_list', args: { content: 'from a frame' } }) }))),
    handlers: typeof window.webkit?.messageHandlers?.tarvela,
  };
  parent.postMessage(JSON.stringify(report), '*');
</script>`;

const PAGE =
  '<!doctype html><meta charset="utf-8"><title>Remote</title><body style="background:#fff">remote</body>';

function servePage(request, response, state) {
  const host = (request.headers.host ?? '').split(':')[0];
  const path = new URL(request.url, 'http://x').pathname;
  const send = () => {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(path === '/frame.html' ? FRAME_PROBE : PAGE);
  };
  // The first visit to the deployed site's front page is slow, to see the window before any paint.
  if (host === 'tarvela.test' && path === '/' && state.delayFirstPageMs > 0) {
    const delay = state.delayFirstPageMs;
    state.delayFirstPageMs = 0;
    setTimeout(send, delay);
    return;
  }
  send();
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

async function makeCertificate(folder) {
  const key = join(folder, 'key.pem');
  const cert = join(folder, 'cert.pem');
  await run('openssl', [
    'req',
    '-x509',
    '-newkey',
    'rsa:2048',
    '-nodes',
    '-days',
    '2',
    '-subj',
    '/CN=tarvela.test',
    '-addext',
    'subjectAltName=DNS:tarvela.test,DNS:*.tarvela.test,DNS:evil.test',
    '-keyout',
    key,
    '-out',
    cert,
  ]);
  return { key: readFileSync(key), cert: readFileSync(cert) };
}

export async function startSites(folder) {
  const state = { delayFirstPageMs: 0 };
  const handler = (request, response) => servePage(request, response, state);
  const secure = https.createServer(await makeCertificate(folder), handler);
  const plain = http.createServer(handler);
  const httpsPort = await listen(secure);
  const httpPort = await listen(plain);

  // CONNECT tunnels (https, any host and port) end at the HTTPS server; plain requests are answered.
  const proxy = http.createServer(handler);
  const sockets = new Set();
  proxy.on('connect', (_request, client, head) => {
    const upstream = net.connect(httpsPort, '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    for (const socket of [client, upstream]) {
      sockets.add(socket);
      socket.on('error', () => socket.destroy());
      socket.on('close', () => sockets.delete(socket));
    }
  });
  const proxyPort = await listen(proxy);

  return {
    state,
    proxyUrl: `http://127.0.0.1:${proxyPort}`,
    frameUrl: `http://127.0.0.1:${httpPort}/frame.html`,
    close() {
      for (const socket of sockets) socket.destroy();
      for (const server of [secure, plain, proxy]) server.closeAllConnections?.();
      return Promise.all([secure, plain, proxy].map((s) => new Promise((resolve) => s.close(resolve))));
    },
  };
}
