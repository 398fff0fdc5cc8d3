// Excel on the page as tarvela-server serves it, under its own Content-Security-Policy (no eval):
// the ledger's export, a customer's statement and a workbook's import. The same steps run once
// more on the same page under a policy that leaves out the hashes of the page's library elements:
// there the libraries cannot run, which shows these checks would see it, and the messages blame
// the page, never the user's file.

import type { ChildProcess } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { type Browser, expect, type Page, test } from '@playwright/test';
import readXlsxFile from 'read-excel-file/node';
import writeXlsxFile from 'write-excel-file/node';
import { LIBRARY_FAILED } from '../../ui/lazyLibrary';
import { startServer, stopServer, underWorker, web } from './support';

let server: ChildProcess | undefined;

test.beforeAll(async () => {
  server = await startServer(web.page);
});

test.afterAll(async () => {
  await stopServer(server);
});

const HOLDER = /<script type="text\/x-tarvela-library"[^>]*>([\s\S]*?)<\/script>/g;

/** The policy's entries for the page's library elements. */
function holderHashes(html: string): string[] {
  return [...html.matchAll(HOLDER)].map(
    ([, text]) =>
      `'sha256-${createHash('sha256')
        .update(text ?? '')
        .digest('base64')}'`,
  );
}

/** A customer list as a workbook, made outside the page. */
async function listWorkbook(): Promise<Buffer> {
  const rows = [
    ['Ad', 'Telefon', 'Limit'],
    ['Nərgiz Əliyeva', '0501234567', 150],
    ['Tural Qasımov', '0559876543', 80],
  ].map((row) => row.map((value) => ({ value })));
  return writeXlsxFile(rows).toBuffer();
}

interface Run {
  what: string;
  /** Leaves the libraries' hashes out of the served policy. */
  withoutLibraries: boolean;
  exported: string;
  statement: string;
  /** Where the import says how it went, and what. */
  imported: [selector: string, text: string];
}

const RUNS: Run[] = [
  {
    what: 'under the policy it is served with, export, statement and import work',
    withoutLibraries: false,
    exported: 'Məlumatlar ixrac edildi',
    statement: 'Çıxarış saxlanıldı',
    imported: ['#im-sum', 'Əlavə olunacaq: 2 müştəri, 0 əməliyyat'],
  },
  {
    what: 'control: under a policy without the libraries, each says the page failed, not the file',
    withoutLibraries: true,
    exported: `İxrac alınmadı: ${LIBRARY_FAILED}`,
    statement: `Çıxarış saxlanılmadı: ${LIBRARY_FAILED}`,
    imported: ['#im-err', `Fayl oxunmadı: ${LIBRARY_FAILED}`],
  },
];

/** The demo shop on the served page, with what the policy refused collected. */
async function openServed(
  browser: Browser,
  withoutLibraries: boolean,
): Promise<{ page: Page; refused: string[] }> {
  // No worker: every load of the page comes from the server with its headers.
  const context = await browser.newContext({ serviceWorkers: 'block' });
  const page = await context.newPage();
  const refused: string[] = [];
  await page.exposeFunction('policyRefused', (what: string) => refused.push(what));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) =>
      (window as unknown as { policyRefused: (w: string) => void }).policyRefused(
        `${e.effectiveDirective} ${e.blockedURI}`,
      ),
    );
  });
  await page.route(`${web.url}/`, async (route) => {
    const response = await route.fetch();
    const html = await response.text();
    const headers = response.headers();
    const policy = headers['content-security-policy'] ?? '';
    expect(policy).toMatch(/script-src 'sha256-/);
    expect(policy).not.toContain('unsafe-eval');
    const libraries = holderHashes(html);
    expect(libraries).toHaveLength(2);
    for (const hash of libraries) expect(policy).toContain(hash);
    if (withoutLibraries) {
      headers['content-security-policy'] = libraries.reduce((p, hash) => p.replace(` ${hash}`, ''), policy);
    }
    await route.fulfill({ response, headers, body: html });
  });
  await page.goto(`${web.url}/`);
  await page.click('#demo-btn');
  await expect(page.locator('#clist .cc')).toHaveCount(5);
  return { page, refused };
}

/** Clicks and waits for `toast`; the file the page saved, or null when it was to save none and did not. */
async function saved(
  page: Page,
  click: () => Promise<void>,
  toast: string,
  expectFile: boolean,
): Promise<Buffer | null> {
  const downloads: string[] = [];
  page.on('download', (d) => downloads.push(d.suggestedFilename()));
  const file = expectFile ? page.waitForEvent('download') : null;
  await click();
  await expect(page.locator('#toast')).toHaveText(toast);
  if (!file) {
    expect(downloads).toEqual([]);
    return null;
  }
  return readAll(await (await file).createReadStream());
}

async function readAll(stream: NodeJS.ReadableStream): Promise<Buffer> {
  const chunks: Buffer[] = [];
  for await (const chunk of stream) chunks.push(Buffer.from(chunk as Buffer));
  return Buffer.concat(chunks);
}

for (const run of RUNS) {
  test(run.what, async ({ browser }) => {
    const { page, refused } = await openServed(browser, run.withoutLibraries);

    await page.click('#bnav [data-tab="settings"]');
    const book = await saved(
      page,
      () => page.click('[data-action="export-xlsx"]'),
      run.exported,
      !run.withoutLibraries,
    );

    await page.click('#bnav [data-tab="customers"]');
    const card = page.locator('#clist .cc').filter({ hasText: 'Rəşad Məmmədov' });
    await card.locator('.cc-row').click();
    await card.locator('[data-action="profile"]').click();
    await page.click('[data-action="statement"]');
    const statement = await saved(
      page,
      () => page.click('[data-action="xs-xlsx"]'),
      run.statement,
      !run.withoutLibraries,
    );

    await page.click('#bnav [data-tab="settings"]');
    await page.click('.st-btn[data-action="import"]');
    await page.setInputFiles('#im-file', {
      name: 'siyahi.xlsx',
      mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
      buffer: await listWorkbook(),
    });
    const [where, text] = run.imported;
    await expect(page.locator(where)).toHaveText(text);

    if (run.withoutLibraries) {
      expect(refused.length).toBeGreaterThan(0);
    } else {
      // Workbooks a spreadsheet library reads: the ledger's two sheets, the statement's one.
      const sheets = await readXlsxFile(book as Buffer);
      expect(sheets.map((s) => s.sheet)).toHaveLength(2);
      expect(JSON.stringify(await readXlsxFile(statement as Buffer))).toContain('Rəşad Məmmədov');
      expect(refused).toEqual([]);
    }
    await page.context().close();
  });
}

test('with the server stopped, the page the worker kept writes a workbook: nothing more is fetched', async ({
  page,
}) => {
  await page.goto(`${web.url}/`);
  await underWorker(page);
  await stopServer(server);
  const opened = page.waitForResponse((r) => r.url() === `${web.url}/`);
  await page.reload();
  const kept = await opened;
  expect(kept.fromServiceWorker()).toBe(true);
  // The kept page keeps its policy: the libraries run under it offline as well.
  expect(kept.headers()['content-security-policy']).toMatch(/script-src 'sha256-/);
  await page.click('#demo-btn');
  await page.click('#bnav [data-tab="settings"]');
  const book = await saved(
    page,
    () => page.click('[data-action="export-xlsx"]'),
    'Məlumatlar ixrac edildi',
    true,
  );
  expect(await readXlsxFile(book as Buffer)).toHaveLength(2);
});

test('the served page carries the libraries as inert elements and runs no code from text', () => {
  const html = readFileSync(`${web.page}/index.html`, 'utf8');
  expect(holderHashes(html)).toHaveLength(2);
  expect(html).not.toMatch(/new Function\s*\(|\beval\s*\(/);
});
