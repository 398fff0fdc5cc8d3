// The server opened to the shop's network the way the README says: HAProxy terminating TLS in
// front of it, here on loopback with a throwaway certificate. The page built against the https
// address signs in, reads the ledger through the proxy and runs its service worker.

import { type ChildProcess, spawn } from 'node:child_process';
import { connect } from 'node:tls';
import { fileURLToPath } from 'node:url';
import { expect, test } from '@playwright/test';
import chromium from '../browser/chromium.json' with { type: 'json' };
import { seededAccount, signIn } from '../browser/support';
import { startServer, stopServer, web } from './support';

const CONFIG = fileURLToPath(new URL('../../backend/proxy/haproxy.cfg', import.meta.url));
const tlsPort = process.env.TARVELA_WEB_TLS_PORT ?? '';
const address = `https://127.0.0.1:${tlsPort}`;

test.use({
  launchOptions: {
    ...chromium,
    args: [...chromium.args, `--ignore-certificate-errors-spki-list=${process.env.TARVELA_WEB_TLS_SPKI}`],
  },
});

let server: ChildProcess | undefined;
let proxy: ChildProcess | undefined;

/** Resolves once a TLS handshake on the port succeeds. */
async function tlsReady(port: number): Promise<void> {
  for (;;) {
    const ok = await new Promise<boolean>((resolve) => {
      const socket = connect({ host: '127.0.0.1', port, rejectUnauthorized: false }, () => {
        socket.end();
        resolve(true);
      });
      socket.on('error', () => resolve(false));
    });
    if (ok) return;
    if (proxy?.exitCode !== null) throw new Error('HAProxy ended');
    await new Promise((r) => setTimeout(r, 100));
  }
}

test.beforeAll(async () => {
  server = await startServer(process.env.TARVELA_WEB_TLS_PAGE ?? '', ['--public-url', address]);
  proxy = spawn('haproxy', ['-db', '-f', CONFIG], {
    stdio: 'inherit',
    env: {
      ...process.env,
      TARVELA_PROXY_BIND: `127.0.0.1:${tlsPort}`,
      TARVELA_PROXY_CERT: process.env.TARVELA_WEB_TLS_CERT,
      TARVELA_SERVER_PORT: web.port,
    },
  });
  await tlsReady(Number(tlsPort));
});

test.afterAll(async () => {
  proxy?.kill('SIGTERM');
  await stopServer(server);
});

test('behind HAProxy over TLS the page signs in, reads the ledger and runs its worker', async ({ page }) => {
  const account = await seededAccount('tls', [
    { name: 'Leyla Məmmədli', phone: '0701112233', limit: 80, entries: [['borc', 12.5, '2026-12-02']] },
  ]);
  const opened = await page.goto(`${address}/`);
  expect(opened?.status()).toBe(200);
  expect(opened?.headers()['content-security-policy']).toContain(
    `connect-src ${address}/rest/v1/ ${address}/auth/v1/ wss://127.0.0.1:${tlsPort}/realtime/v1/websocket;`,
  );
  expect(opened?.headers()['strict-transport-security']).toBe('max-age=31536000');
  expect(await page.evaluate(() => window.isSecureContext)).toBe(true);

  const api: string[] = [];
  page.on('request', (r) => {
    if (r.url().includes('/rest/v1/') || r.url().includes('/auth/v1/')) api.push(new URL(r.url()).origin);
  });
  await signIn(page, account.email, account.password);
  await expect(page.locator('#clist .cc-name')).toHaveText(['Leyla Məmmədli'], { timeout: 30_000 });
  expect(new Set(api)).toEqual(new Set([address]));

  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
  });
  await page.reload();
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await expect(page.locator('#clist .cc-name')).toHaveText(['Leyla Məmmədli'], { timeout: 30_000 });
});

test('the development Google sign-in is refused on a server opened to others', async () => {
  const refused = startServer(
    process.env.TARVELA_WEB_TLS_PAGE ?? '',
    ['--dev-google-sign-in', '--public-url', address],
    '0',
  );
  await expect(refused).rejects.toThrow(/only on loopback/);
});
