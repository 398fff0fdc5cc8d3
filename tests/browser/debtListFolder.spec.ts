// The debt-list file in a browser: written into a chosen folder (here the origin-private file
// system, the same handle API as a folder on disk), kept across a new start, asked for again
// with a quiet line; and downloaded where the browser cannot write a folder. The text is the one
// the desktop window hands its host for the same ledger.

import { readFile } from 'node:fs/promises';
import AxeBuilder from '@axe-core/playwright';
import { type BrowserContext, expect, type Page, test } from '@playwright/test';
import { APP, PLAIN, seededAccount, shot, signIn } from './support';

const DAY = new Date('2026-07-10T12:00:00+04:00');
const ROW = '#st-debt-list';
const LINE = '#dl-ask';

/**
 * The picker answers with a folder of the origin-private file system: "Tarvela", or the name
 * sessionStorage holds as "folder".
 */
function pickPrivateFolder(): void {
  Object.defineProperty(window, 'showDirectoryPicker', {
    configurable: true,
    value: async () => {
      const name = sessionStorage.getItem('folder') ?? 'Tarvela';
      return (await navigator.storage.getDirectory()).getDirectoryHandle(name, { create: true });
    },
  });
}

/**
 * The browser's permission as a new start leaves it, from sessionStorage: "perm" is what it
 * reports, "answer" what the shopkeeper answers when asked. Unset, the handle's own answers.
 */
function permissionFromSession(): void {
  const proto = (globalThis as unknown as { FileSystemHandle: { prototype: Record<string, unknown> } })
    .FileSystemHandle.prototype;
  const query = proto.queryPermission as (d: unknown) => Promise<string>;
  proto.queryPermission = function (this: unknown, d: unknown) {
    return Promise.resolve(sessionStorage.getItem('perm') ?? query.call(this, d));
  };
  proto.requestPermission = () => {
    const answer = sessionStorage.getItem('answer') ?? 'granted';
    sessionStorage.setItem('perm', answer);
    return Promise.resolve(answer);
  };
}

/** The file as the folder holds it, or null when there is none. */
function readList(page: Page, folder = 'Tarvela'): Promise<string | null> {
  return page.evaluate(async (name) => {
    try {
      const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle(name);
      return await (await (await dir.getFileHandle('borc-siyahisi.txt')).getFile()).text();
    } catch {
      return null;
    }
  }, folder);
}

function writeList(page: Page, text: string): Promise<void> {
  return page.evaluate(async (t) => {
    const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('Tarvela', {
      create: true,
    });
    const w = await (await dir.getFileHandle('borc-siyahisi.txt', { create: true })).createWritable();
    await w.write(t);
    await w.close();
  }, text);
}

async function openDemo(page: Page): Promise<void> {
  await page.goto(PLAIN);
  await page.click('#demo-btn');
  await expect(page.locator('#clist .cc').first()).toBeVisible();
}

async function openSettings(page: Page): Promise<void> {
  await page.locator('[data-action="tab"][data-tab="settings"]:visible').click();
  await expect(page.locator('.st-body')).toBeVisible();
}

/** The text the desktop window hands its host for the demo shop on DAY. */
async function windowText(context: BrowserContext): Promise<string> {
  const page = await context.newPage();
  await page.clock.setFixedTime(DAY);
  await page.addInitScript(() => {
    const w = window as unknown as Record<string, unknown>;
    w.__TARVELA_INTERNALS__ = {
      invoke: (command: string, args: { content?: string }) => {
        if (command === 'save_debt_list') w.__saved = args.content;
        return Promise.resolve('C:\\Users\\u\\Documents\\Tarvela\\borc-siyahisi.txt');
      },
    };
  });
  await openDemo(page);
  await page.waitForFunction(
    () => typeof (window as unknown as Record<string, unknown>).__saved === 'string',
  );
  const text = await page.evaluate(() => String((window as unknown as Record<string, unknown>).__saved));
  await page.close();
  return text;
}

test('the chosen folder gets the window’s text, after every change and after a new start', async ({
  page,
  browser,
}) => {
  const context = await browser.newContext();
  const expected = await windowText(context);
  await context.close();
  expect(expected).toContain('Mağaza: Demo Mağaza');

  await page.clock.setFixedTime(DAY);
  await page.addInitScript(pickPrivateFolder);
  await openDemo(page);
  await openSettings(page);
  await expect(page.locator('#dl-row .st-lbl')).toHaveText('Borc siyahısı faylı');
  await expect(page.locator(ROW)).toHaveText('Qovluq seçilməyib');
  expect(await readList(page)).toBeNull();

  await page.click('#dl-row [data-action="dl-choose"]');
  await expect(page.locator(ROW)).toHaveText('Tarvela/borc-siyahisi.txt');
  await expect.poll(() => readList(page)).toBe(expected);
  await page.screenshot({ path: shot('debt-list-folder') });

  // A change: the shop renamed.
  await page.click('[data-action="shop"]');
  await page.fill('#m-shop', 'Yeni Dükan');
  await page.click('[data-action="m-save"]');
  await expect.poll(() => readList(page)).toBe(expected.replace('Mağaza: Demo Mağaza', 'Mağaza: Yeni Dükan'));

  // A new start: the folder is still the shop's, and the file is written again without a question.
  await writeList(page, 'köhnə');
  await openDemo(page);
  await expect.poll(() => readList(page)).toBe(expected);
  await expect(page.locator(LINE)).toHaveCount(0);
});

test('asked again at a new start: a quiet line, and a click allows it; refused or removed, it says so', async ({
  page,
}) => {
  await page.clock.setFixedTime(DAY);
  await page.addInitScript(pickPrivateFolder);
  await page.addInitScript(permissionFromSession);
  await openDemo(page);
  await openSettings(page);
  await page.click('#dl-row [data-action="dl-choose"]');
  await expect.poll(() => readList(page)).toContain('Mağaza: Demo Mağaza');

  await writeList(page, 'köhnə');
  await page.evaluate(() => sessionStorage.setItem('perm', 'prompt'));
  await openDemo(page);
  const line = page.locator(LINE);
  await expect(line).toContainText('Borc siyahısı faylını yazmaq üçün brauzer yenidən icazə istəyir.');
  await expect(page.locator('#overlay')).toBeHidden(); // no dialog stands in the way
  await page.locator('#clist .cc').first().locator('.cc-row').click(); // and the book works
  await openSettings(page);
  await expect(page.locator(ROW)).toHaveText('Fayla yazmaq üçün icazə lazımdır');
  expect(await readList(page)).toBe('köhnə');
  await page.screenshot({ path: shot('debt-list-ask-again') });
  const axe = await new AxeBuilder({ page }).include(LINE).include('#dl-row').analyze();
  expect(axe.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')).toEqual([]);
  await line.locator('[data-action="dl-allow"]').click();
  await expect.poll(() => readList(page)).toContain('Mağaza: Demo Mağaza');
  await expect(line).toHaveCount(0);
  await expect(page.locator(ROW)).toHaveText('Tarvela/borc-siyahisi.txt');

  // Refused.
  await page.evaluate(() => {
    sessionStorage.setItem('perm', 'prompt');
    sessionStorage.setItem('answer', 'denied');
  });
  await openDemo(page);
  await line.locator('[data-action="dl-allow"]').click();
  await expect(line).toContainText('Borc siyahısı faylı yazılmır: icazə verilmədi.');
  await page.click('[data-action="dl-close"]');
  await expect(line).toHaveCount(0);

  // The folder removed while the page is open: the next change says so.
  await page.evaluate(() => {
    sessionStorage.removeItem('perm');
    sessionStorage.removeItem('answer');
  });
  await openDemo(page);
  await expect.poll(() => readList(page)).toContain('Mağaza: Demo Mağaza');
  await page.evaluate(async () =>
    (await navigator.storage.getDirectory()).removeEntry('Tarvela', { recursive: true }),
  );
  await openSettings(page);
  await page.click('[data-action="shop"]');
  await page.fill('#m-shop', 'Yeni Dükan');
  await page.click('[data-action="m-save"]');
  await expect(line).toContainText('Borc siyahısı faylı yazılmır: qovluq tapılmadı.');
  await expect(page.locator(ROW)).toHaveText('Qovluq tapılmadı: fayl yazılmır');
  await expect(page.locator('#st-shop')).toHaveText('Yeni Dükan');
});

test('each shop its own folder: another shop on the same browser never writes the first one’s file', async ({
  page,
}) => {
  const account = await seededAccount('debt-list', [
    { name: 'Aynur Babayeva', phone: '0501000001', limit: 40, entries: [['borc', 50, '2026-07-01']] },
  ]);
  await page.addInitScript(pickPrivateFolder);
  await page.goto(APP);
  await signIn(page, account.email, account.password);
  // Sign-in and the first load share a busy machine with the other workers.
  await expect(page.locator('#clist .cc')).toHaveCount(1, { timeout: 30_000 });
  await openSettings(page);
  await page.evaluate(() => sessionStorage.setItem('folder', 'Dükan'));
  await page.click('#dl-row [data-action="dl-choose"]');
  await expect.poll(() => readList(page, 'Dükan')).toContain('Aynur Babayeva');
  const shops = await readList(page, 'Dükan');

  await page.click('.st-btn[data-action="logout"]');
  await expect(page.locator('#auth-screen')).toBeVisible();
  await page.click('#demo-btn');
  await expect(page.locator('#clist .cc').first()).toBeVisible();
  await openSettings(page);
  await expect(page.locator(ROW)).toHaveText('Qovluq seçilməyib');
  await page.evaluate(() => sessionStorage.setItem('folder', 'Demo'));
  await page.click('#dl-row [data-action="dl-choose"]');
  await expect.poll(() => readList(page, 'Demo')).toContain('Mağaza: Demo Mağaza');
  // A change in the demo shop lands in its folder only.
  await page.click('[data-action="shop"]');
  await page.fill('#m-shop', 'Yeni Dükan');
  await page.click('[data-action="m-save"]');
  await expect.poll(() => readList(page, 'Demo')).toContain('Mağaza: Yeni Dükan');
  expect(await readList(page, 'Dükan')).toBe(shops);
});

test('without the folder API the row offers "Yüklə", which downloads the window’s text', async ({
  page,
  browser,
}) => {
  const context = await browser.newContext();
  const expected = await windowText(context);
  await context.close();

  await page.clock.setFixedTime(DAY);
  await page.addInitScript(() => {
    delete (window as unknown as Record<string, unknown>).showDirectoryPicker;
  });
  await openDemo(page);
  await openSettings(page);
  expect(await page.evaluate(() => 'showDirectoryPicker' in window)).toBe(false);
  await expect(page.locator('#dl-row .st-btn')).toHaveText('Yüklə');
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.click('[data-action="dl-download"]'),
  ]);
  expect(download.suggestedFilename()).toBe('borc-siyahisi.txt');
  expect(await readFile(await download.path(), 'utf8')).toBe(expected);
});
