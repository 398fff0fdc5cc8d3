// Import in the built page against the real server: a customer list as LibreOffice saves it as a
// workbook, previewed, confirmed and read back from the server; the same list as CSV on another
// device adds nothing; the book's own workbook brought into an empty account gives the same ledger;
// a file that is no list is refused and changes nothing.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import AxeBuilder from '@axe-core/playwright';
import { type Browser, expect, type Page, test } from '@playwright/test';
import { type Account, APP, cardNames, HARNESS, nodeClient, seededAccount, shot, signIn } from './support';

const FIXTURES = fileURLToPath(new URL('../fixtures/import/', import.meta.url));
const LIST = join(FIXTURES, 'musteri-siyahisi.csv');

/**
 * The CSV as LibreOffice opens it with a German locale (decimal commas) and the first two columns
 * as text, then saves it as .xlsx: a workbook a real spreadsheet program wrote.
 */
function workbookByLibreOffice(csv: string, folder: string): string {
  execFileSync(
    'soffice',
    [
      '--headless',
      '--norestore',
      `-env:UserInstallation=file://${folder}/profile`,
      '--infilter=CSV:59,34,76,1,1/2/2/2/3/1/4/1,1031',
      '--convert-to',
      'xlsx',
      '--outdir',
      folder,
      csv,
    ],
    { stdio: 'pipe', timeout: 170_000 },
  );
  return join(folder, basename(csv).replace(/\.csv$/, '.xlsx'));
}

async function openImport(page: Page): Promise<void> {
  await page.click('#bnav [data-tab="settings"]');
  await page.click('.st-btn[data-action="import"]');
  await expect(page.locator('#m-title')).toHaveText('Məlumatları İdxal Et');
}

async function signedIn(browser: Browser, account: Account): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await page.goto(APP);
  await signIn(page, account.email, account.password);
  await expect(page.locator('#app')).toBeVisible();
  return page;
}

/**
 * The account's ledger as the server holds it: customers with their entries, in name order (the
 * customers' inserts go out side by side, so their ids need not follow the file).
 */
async function serverLedger(account: Account): Promise<string[]> {
  const client = nodeClient();
  const signed = await client.auth.signInWithPassword({ email: account.email, password: account.password });
  if (signed.error) throw new Error(signed.error.message);
  const { data, error } = await client
    .from('customers')
    .select('name, phone, debt_limit, debt, deleted_at, transactions(type, amount, tx_date, note, voided)')
    .order('id');
  if (error) throw new Error(error.message);
  return (data ?? [])
    .map((c) => {
      const entries = (c.transactions as Record<string, unknown>[])
        .map((t) => `${t.type} ${t.amount} ${t.tx_date} ${t.note ?? ''}${t.voided ? ' voided' : ''}`)
        .sort()
        .join(', ');
      return `${c.name} | ${c.phone} | ${c.debt_limit} | ${c.debt} | ${c.deleted_at ?? ''} | ${entries}`;
    })
    .sort();
}

test('a list saved by LibreOffice: preview, confirm, on the server; the same list as CSV on another device adds nothing', async ({
  browser,
}) => {
  test.setTimeout(240_000);
  const folder = mkdtempSync(join(tmpdir(), 'tarvela-import.'));
  try {
    const workbook = workbookByLibreOffice(LIST, folder);
    const account = await seededAccount('import-list');
    const page = await signedIn(browser, account);
    await openImport(page);

    // A file that is no list first: refused, nothing to confirm.
    await page.setInputFiles('#im-file', {
      name: 'mallar.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from('Məhsul;Qiymət\r\nÇörək;1\r\n'),
    });
    await expect(page.locator('#im-err')).toContainText('Sütunlar tanınmadı');
    await expect(page.locator('#im-actions')).toBeHidden();

    await page.setInputFiles('#im-file', workbook);
    await expect(page.locator('#im-sum')).toHaveText('Əlavə olunacaq: 4 müştəri, 2 əməliyyat');
    await expect(page.locator('.im-bad li')).toHaveText([
      'musteri-siyahisi.xlsx, sətir 5: ad yoxdur',
      'musteri-siyahisi.xlsx, sətir 6: Rəşad Quliyev — limit oxunmadı',
      'musteri-siyahisi.xlsx, sətir 8: Kamran Əliyev — borc mənfi ola bilməz',
    ]);
    await page.click('#im-go');
    await expect(page.locator('#toast')).toHaveText('İdxal olundu: 4 müştəri, 2 əməliyyat');
    await expect(page.locator('#overlay')).not.toHaveClass(/on/);
    await page.click('#bnav [data-tab="customers"]');
    await expect.poll(() => cardNames(page)).toHaveLength(4);

    // On the server: phones kept their zeros, amounts their kopeks, the opening debts are entries.
    await expect
      .poll(() => serverLedger(account), { timeout: 60_000 })
      .toEqual([
        '=HYPERLINK("http://x") | 0519998877 | 100 | 0 |  | ',
        'Nigar Məmmədova | 0552223344 | 200 | 0 |  | ',
        expect.stringMatching(/^İlqar Şükürov \| 0705556677 \| 1250 \| 40 \| {2}\| borc 40 /),
        expect.stringMatching(
          /^Əli Hüseynov \| 0501234567 \| 100\.5 \| 25\.75 \| {2}\| borc 25\.75 \d{4}-\d\d-\d\d $/,
        ),
      ]);

    // Another device, after it has loaded: the same people from the CSV are all there already.
    const other = await signedIn(browser, account);
    await expect.poll(() => cardNames(other)).toHaveLength(4);
    await openImport(other);
    await other.setInputFiles('#im-file', LIST);
    await expect(other.locator('#im-sum')).toHaveText('Əlavə olunacaq heç nə yoxdur');
    await expect(other.locator('.im-skipped li')).toHaveCount(3);
    await expect(other.locator('.im-bad li').filter({ hasText: 'düstur kimi başlayır' })).toHaveCount(1);
    await expect(other.locator('#im-actions')).toBeHidden();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("the book's own workbook brought into an empty account gives the same ledger", async ({ browser }) => {
  test.setTimeout(180_000);
  const folder = mkdtempSync(join(tmpdir(), 'tarvela-import-own.'));
  try {
    const from = await seededAccount('import-from', [
      {
        name: 'Əli Hüseynov',
        phone: '0501234567',
        limit: 200,
        entries: [
          ['borc', 120, '2026-05-20'],
          ['odenis', 50.5, '2026-06-02'],
        ],
      },
      { name: 'Günel Əliyeva', phone: '0512223344', limit: 100, entries: [['borc', 30.25, '2026-06-10']] },
    ]);
    const page = await signedIn(browser, from);
    await expect.poll(() => cardNames(page)).toHaveLength(2);
    await page.click('#bnav [data-tab="settings"]');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.click('[data-action="export-xlsx"]'),
    ]);
    const file = join(folder, 'book.xlsx');
    await download.saveAs(file);

    const to = await seededAccount('import-to');
    const fresh = await signedIn(browser, to);
    await openImport(fresh);
    await fresh.setInputFiles('#im-file', {
      name: 'book.xlsx',
      mimeType: 'application/octet-stream',
      buffer: readFileSync(file),
    });
    await expect(fresh.locator('#im-sum')).toHaveText('Əlavə olunacaq: 2 müştəri, 3 əməliyyat');
    await fresh.click('#im-go');
    await expect(fresh.locator('#toast')).toHaveText('İdxal olundu: 2 müştəri, 3 əməliyyat');
    const want = await serverLedger(from);
    await expect.poll(() => serverLedger(to), { timeout: 60_000 }).toEqual(want);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('the preview in the demo, at phone and desktop width: no serious finding of the checker', async ({
  page,
}) => {
  await page.goto(HARNESS);
  await page.click('#demo-btn');
  await expect(page.locator('#app')).toBeVisible();
  await openImport(page);
  await page.setInputFiles('#im-file', LIST);
  await expect(page.locator('#im-sum')).toHaveText('Əlavə olunacaq: 2 müştəri, 1 əməliyyat');
  // The sample shop has Əli Hüseynov with the same phone.
  await expect(page.locator('.im-skipped li')).toHaveText([
    'musteri-siyahisi.csv, sətir 2: Əli Hüseynov — artıq var: eyni ad və telefon',
  ]);
  for (const width of [420, 1280]) {
    await page.setViewportSize({ width, height: 820 });
    // Nothing moving: a box read halfway through its fade-in shows wrong colours.
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    const result = await new AxeBuilder({ page }).include('#overlay').analyze();
    const serious = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    expect(
      serious.map((v) => `${width}: ${v.id} ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`),
    ).toEqual([]);
    await page.screenshot({ path: shot(`import-preview-${width}`) });
  }
  await page.click('#im-go');
  await expect(page.locator('#toast')).toHaveText('İdxal olundu: 2 müştəri, 1 əməliyyat');
  await expect.poll(() => page.evaluate(() => window.tarvela.S.customers.length)).toBe(5 + 2);
});
