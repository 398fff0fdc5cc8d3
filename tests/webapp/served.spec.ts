// The page from tarvela-server's own address on a phone: the headers and the 404s, the browser's
// own install check, opening and working with the server stopped, API answers always fresh, and
// a new version that waits for the next start.

import type { ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { chromium, expect, type Page, test } from '@playwright/test';
import { UPDATE_READY_TEXT } from '../../ui/web/register';
import chromiumOptions from '../browser/chromium.json' with { type: 'json' };
import { nodeClient, seededAccount, signIn } from '../browser/support';
import { buildOf, startServer, stopServer, underWorker, web } from './support';

let server: ChildProcess | undefined;

test.afterEach(async () => {
  await stopServer(server);
  server = undefined;
});

interface Raw {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: Buffer;
}

function get(path: string, headers: Record<string, string> = {}, method = 'GET'): Promise<Raw> {
  return new Promise((resolve, reject) => {
    const req = httpRequest(`${web.url}${path}`, { method, headers }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () =>
        resolve({ status: res.statusCode ?? 0, headers: res.headers, body: Buffer.concat(chunks) }),
      );
    });
    req.on('error', reject);
    req.end();
  });
}

/** Collects the page's content security policy violations. */
async function watchPolicy(page: Page): Promise<string[]> {
  const violations: string[] = [];
  await page.exposeFunction('policyViolation', (what: string) => violations.push(what));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      (window as unknown as { policyViolation: (w: string) => void }).policyViolation(
        `${e.violatedDirective} ${e.blockedURI}`,
      );
    });
  });
  page.on('console', (m) => {
    if (m.text().includes('Content Security Policy')) violations.push(m.text());
  });
  return violations;
}

test('headers and 404s: the page, its files and the API beside them', async () => {
  server = await startServer(web.page);
  const page = await get('/');
  const policy = String(page.headers['content-security-policy']);
  const cases: [string, Record<string, string>, number, Record<string, string | RegExp | undefined>][] = [
    [
      '/',
      {},
      200,
      { 'content-type': 'text/html; charset=utf-8', 'content-encoding': undefined, vary: 'Accept-Encoding' },
    ],
    ['/', { 'accept-encoding': 'gzip' }, 200, { 'content-encoding': 'gzip' }],
    ['/', { 'accept-encoding': 'gzip, deflate, br' }, 200, { 'content-encoding': 'br' }],
    ['/', { 'if-none-match': String(page.headers.etag) }, 304, {}],
    ['/', { 'if-none-match': '"an-older-page"' }, 200, {}],
    ['/sw.js', {}, 200, { 'content-type': 'text/javascript; charset=utf-8' }],
    ['/manifest.webmanifest', {}, 200, { 'content-type': 'application/manifest+json' }],
    [
      '/icons/maskable-512.png',
      { 'accept-encoding': 'gzip' },
      200,
      { 'content-type': 'image/png', 'content-encoding': undefined },
    ],
    ['/index.html', {}, 404, {}],
    ['/favicon.ico', {}, 404, {}],
    ['/icons/', {}, 404, {}],
    ['/../secrets.json', {}, 404, {}],
    ['/%2e%2e/secrets.json', {}, 404, {}],
    ['/rest/v1/customers', {}, 401, { 'content-type': /application\/json/ }],
    ['/auth/v1/settings', {}, 401, { 'content-type': /application\/json/ }],
  ];
  for (const [path, headers, status, expected] of cases) {
    const answer = await get(path, headers);
    expect(answer.status, `${path} ${JSON.stringify(headers)}`).toBe(status);
    for (const [name, value] of Object.entries(expected)) {
      if (value instanceof RegExp) expect(answer.headers[name], `${path} ${name}`).toMatch(value);
      else expect(answer.headers[name], `${path} ${name}`).toBe(value);
    }
    if (status === 200 && !path.startsWith('/rest') && !path.startsWith('/auth')) {
      expect(answer.headers['x-content-type-options'], path).toBe('nosniff');
      expect(answer.headers['x-frame-options'], path).toBe('DENY');
      expect(answer.headers['referrer-policy'], path).toBe('no-referrer');
      expect(answer.headers.etag, path).toMatch(/^"[0-9a-f]+(-gzip|-br)?"$/);
      expect(answer.headers['cache-control'], path).toBe('no-cache');
    }
  }
  // The compressed page is the page; a HEAD says its length and sends nothing.
  expect(gunzipSync((await get('/', { 'accept-encoding': 'gzip' })).body).equals(page.body)).toBe(true);
  const head = await get('/', {}, 'HEAD');
  expect(head.status).toBe(200);
  expect(head.body.length).toBe(0);
  // The policy: the page's inline parts by hash, the server's own API and realtime socket, no framing.
  const socket = web.url.replace('http://', 'ws://');
  expect(policy).toContain(
    `connect-src ${web.url}/rest/v1/ ${web.url}/auth/v1/ ${socket}/realtime/v1/websocket;`,
  );
  // One hash for each inline script: the page's own and the two spreadsheet libraries it carries.
  expect(policy).toMatch(/script-src( 'sha256-[A-Za-z0-9+/=]+'){3};/);
  expect(policy).toContain("frame-ancestors 'none'");
  expect(policy).not.toMatch(/unsafe-eval|script-src[^;]*unsafe-inline/);
});

test('the page loads from the server with no policy violation and Chromium finds it installable', async () => {
  server = await startServer(web.page);
  // Chromium never offers an install in a private window: a profile of its own.
  const profile = mkdtempSync(join(tmpdir(), 'tarvela-install-'));
  const context = await chromium.launchPersistentContext(profile, {
    ...chromiumOptions,
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    const violations = await watchPolicy(page);
    await page.goto(`${web.url}/`);
    await expect(page.locator('#auth-screen')).toBeVisible();
    await page.click('#demo-btn');
    await expect(page.locator('#clist .cc')).toHaveCount(5);
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
    });
    const cdp = await context.newCDPSession(page);
    const manifest = await cdp.send('Page.getAppManifest');
    expect(manifest.url).toBe(`${web.url}/manifest.webmanifest`);
    expect(manifest.errors).toEqual([]);
    const parsed = JSON.parse(manifest.data ?? '{}');
    expect(parsed).toMatchObject({
      display: 'standalone',
      lang: 'az',
      theme_color: '#0F0F0F',
      background_color: '#0F0F0F',
    });
    expect(parsed.icons.map((i: { sizes: string; purpose: string }) => `${i.sizes} ${i.purpose}`)).toEqual([
      '192x192 any',
      '512x512 any',
      '192x192 maskable',
      '512x512 maskable',
    ]);
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    expect(installabilityErrors).toEqual([]);
    expect(violations).toEqual([]);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
});

test('with the server stopped the page opens from the worker with the kept ledger; a change made then reaches the server', async ({
  page,
}) => {
  server = await startServer(web.page);
  const account = await seededAccount('offline', [
    { name: 'Aynur Qasımova', phone: '0501234567', limit: 100, entries: [['borc', 25, '2026-12-01']] },
  ]);
  await page.goto(`${web.url}/`);
  await signIn(page, account.email, account.password);
  await expect(page.locator('#clist .cc-name')).toHaveText(['Aynur Qasımova'], { timeout: 30_000 });
  await underWorker(page);
  await expect(page.locator('#clist .cc-name')).toHaveText(['Aynur Qasımova'], { timeout: 30_000 });

  await stopServer(server);
  const opened = page.waitForResponse((r) => r.url() === `${web.url}/`);
  await page.reload();
  expect((await opened).fromServiceWorker()).toBe(true);
  await expect(page.locator('#clist .cc-name')).toHaveText(['Aynur Qasımova'], { timeout: 30_000 });
  await page.click('[data-action="new"]');
  await page.fill('#m-name', 'Kamran Əliyev');
  await page.fill('#m-phone', '0557654321');
  await page.fill('#m-limit', '50');
  await page.click('[data-action="m-save"]');
  await expect(page.locator('#clist .cc-name')).toContainText(['Kamran Əliyev']);

  server = await startServer(web.page);
  const client = nodeClient();
  const signed = await client.auth.signInWithPassword({ email: account.email, password: account.password });
  expect(signed.error).toBeNull();
  await expect
    .poll(
      async () => (await client.from('customers').select('name').order('name')).data?.map((c) => c.name),
      {
        timeout: 60_000,
      },
    )
    .toEqual(['Aynur Qasımova', 'Kamran Əliyev']);
});

test('API answers never come from the worker: a row changed on the server is read fresh', async ({
  page,
}) => {
  server = await startServer(web.page);
  const account = await seededAccount('fresh', [
    { name: 'Orxan Bayramov', phone: '', limit: 0, entries: [] },
  ]);
  await page.goto(`${web.url}/`);
  await signIn(page, account.email, account.password);
  await expect(page.locator('#clist .cc-name')).toHaveText(['Orxan Bayramov'], { timeout: 30_000 });
  await underWorker(page);

  const client = nodeClient();
  await client.auth.signInWithPassword({ email: account.email, password: account.password });
  const renamed = await client
    .from('customers')
    .update({ name: 'Orxan Cəfərov' })
    .eq('name', 'Orxan Bayramov');
  expect(renamed.error).toBeNull();

  const answers: { path: string; fromWorker: boolean }[] = [];
  page.on('response', (r) =>
    answers.push({ path: new URL(r.url()).pathname, fromWorker: r.fromServiceWorker() }),
  );
  await page.reload();
  await expect(page.locator('#clist .cc-name')).toHaveText(['Orxan Cəfərov'], { timeout: 30_000 });
  const api = answers.filter((a) => /^\/(rest|auth|realtime)\//.test(a.path));
  expect(api.length).toBeGreaterThan(0);
  expect(api.filter((a) => a.fromWorker)).toEqual([]);
  // The control: the page itself did come from the worker, so the check can see one that does.
  expect(answers.find((a) => a.path === '/')?.fromWorker).toBe(true);
  const kept = await page.evaluate(async () => {
    const paths: string[] = [];
    for (const name of await caches.keys()) {
      for (const req of await (await caches.open(name)).keys()) paths.push(new URL(req.url).pathname);
    }
    return paths.sort();
  });
  expect(kept).toEqual([
    '/',
    '/icons/apple-touch-icon.png',
    '/icons/icon-192.png',
    '/icons/icon-512.png',
    '/icons/maskable-192.png',
    '/icons/maskable-512.png',
    '/manifest.webmanifest',
  ]);
});

test('a new version waits: the running page stays, says so, and the next start is the new one', async ({
  context,
  page,
}) => {
  server = await startServer(web.page);
  await page.goto(`${web.url}/`);
  await underWorker(page);
  expect(await buildOf(page)).toBe('one');

  await stopServer(server);
  server = await startServer(web.nextPage);
  await page.reload();
  await expect(page.locator('#update-note')).toHaveText(UPDATE_READY_TEXT);
  expect(await buildOf(page)).toBe('one');
  // A reload is the same session: still the old version, never half of each.
  await page.reload();
  expect(await buildOf(page)).toBe('one');

  await page.close();
  const next = await context.newPage();
  await next.goto(`${web.url}/`);
  expect(await buildOf(next)).toBe('two');
  await expect(next.locator('#update-note')).toHaveCount(0);
});
