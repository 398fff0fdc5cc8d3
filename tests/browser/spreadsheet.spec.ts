// The .xlsx export of the built page, opened by a real spreadsheet program (LibreOffice): phones
// keep their zeros, amounts are numbers with two decimals, days are dates, Azerbaijani letters
// come back intact, and a name starting with "=" stays text. A workbook made the careless way is
// read by the same checks and fails them, so they can see what they look for.

import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, type Page, test } from '@playwright/test';
import writeXlsxFile from 'write-excel-file/universal';
import { type ReadCell, readWithLibreOffice, shown } from './spreadsheet';
import { HARNESS } from './support';

const DAY = new Date('2026-07-10T12:00:00+04:00');
const NAME = '=2+2 Əli Hüseynov';

async function openDemo(page: Page): Promise<void> {
  await page.clock.setFixedTime(DAY);
  await page.goto(HARNESS);
  await page.click('#demo-btn');
  await expect(page.locator('#app')).toBeVisible();
  // A name a spreadsheet would run as a formula if it were not kept as text.
  await page.evaluate((name) => {
    const first = window.tarvela.S.customers[0];
    if (first) first.name = name;
    window.tarvela.renderAll();
  }, NAME);
}

async function download(page: Page, click: () => Promise<void>, path: string): Promise<string> {
  const [file] = await Promise.all([page.waitForEvent('download'), click()]);
  await file.saveAs(path);
  return file.suggestedFilename();
}

/** What the checks ask of a customer's row: name and phone text, limit and debt numbers with two decimals. */
function customerProblems(row: ReadCell[]): string[] {
  const problems: string[] = [];
  if (shown(row[2]) !== `string:${NAME}`) problems.push(`name read as ${shown(row[2])}`);
  if (shown(row[3]) !== 'string:0501234567') problems.push(`phone read as ${shown(row[3])}`);
  if (shown(row[4]) !== 'float:200.00') problems.push(`limit read as ${shown(row[4])}`);
  return problems;
}

test('the workbook and the statement as LibreOffice reads them; a careless workbook fails the same checks', async ({
  page,
}) => {
  test.setTimeout(240_000);
  const folder = mkdtempSync(join(tmpdir(), 'tarvela-xlsx.'));
  await openDemo(page);

  await page.click('#bnav [data-tab="settings"]');
  const bookFile = join(folder, 'book.xlsx');
  const bookName = await download(page, () => page.click('[data-action="export-xlsx"]'), bookFile);
  await expect(page.locator('#toast')).toHaveText('Məlumatlar ixrac edildi');
  expect(bookName).toBe('tarvela-2026-07-10.xlsx');

  await page.click('#bnav [data-tab="customers"]');
  const card = page.locator('#clist .cc').filter({ has: page.locator('.cc-name', { hasText: NAME }) });
  await card.locator('.cc-row').click();
  await card.locator('[data-action="profile"]').click();
  await page.click('[data-action="statement"]');
  const statementFile = join(folder, 'statement.xlsx');
  await download(page, () => page.click('[data-action="xs-xlsx"]'), statementFile);
  await expect(page.locator('#toast')).toHaveText('Çıxarış saxlanıldı');

  // The careless way: the phone as a number, the name as whatever a cell starting with "=" becomes.
  const carelessFile = join(folder, 'careless.xlsx');
  const careless = await writeXlsxFile([
    [
      'd1',
      null,
      { type: 'Formula', value: NAME.split(' ')[0] },
      { type: Number, value: 501234567 },
      { type: String, value: '200' },
    ],
  ]).toBlob();
  writeFileSync(carelessFile, Buffer.from(await careless.arrayBuffer()));

  const [book, statement, carelessBook] = readWithLibreOffice([bookFile, statementFile, carelessFile]);
  expect([...(book?.keys() ?? [])]).toEqual(['Müştərilər', 'Əməliyyatlar']);
  const customers = book?.get('Müştərilər') ?? [];
  expect(customers[0]?.map(shown)).toEqual([
    'string:ID',
    'string:Client ID',
    'string:Ad Soyad',
    'string:Telefon',
    'string:Limit',
    'string:Borc',
    'string:Vəziyyət',
    'string:Silinmə tarixi',
    'string:Əməliyyat sayı',
  ]);
  expect(customers[1]?.map(shown)).toEqual([
    'string:d1',
    '',
    `string:${NAME}`,
    'string:0501234567',
    'float:200.00',
    'float:145.00',
    'string:aktiv',
    '',
    'float:4',
  ]);
  expect(customerProblems(customers[1] ?? [])).toEqual([]);
  expect(customers).toHaveLength(6);

  const entries = book?.get('Əməliyyatlar') ?? [];
  expect(entries[1]?.map(shown)).toEqual([
    'string:t1',
    '',
    'string:d1',
    `string:${NAME}`,
    'date:2026-06-20',
    'string:Borc',
    'float:120.00',
    'string:Ərzaq',
    'string:xeyr',
  ]);
  expect(entries[1]?.[4]?.value).toBe('2026-06-20');
  expect(entries[1]?.[6]?.value).toBe('120');
  expect(entries).toHaveLength(1 + 18);

  const sheet = statement?.get('Çıxarış') ?? [];
  expect(sheet.map((r) => r.map(shown))).toEqual([
    ['string:Mağaza', 'string:Demo Mağaza'],
    ['string:Müştəri', `string:${NAME}`],
    ['string:Telefon', 'string:0501234567'],
    ['string:Tarix', 'date:2026-07-10'],
    [],
    ['string:Tarix', 'string:Növ', 'string:Məbləğ', 'string:Qalıq', 'string:Qeyd', 'string:Silinib'],
    ['date:2026-06-20', 'string:Borc', 'float:120.00', 'float:120.00', 'string:Ərzaq', 'string:xeyr'],
    ['date:2026-06-28', 'string:Borc', 'float:50.00', 'float:170.00', '', 'string:xeyr'],
    ['date:2026-07-08', 'string:Ödəniş', 'float:50.00', 'float:120.00', 'string:Nağd', 'string:xeyr'],
    ['date:2026-07-10', 'string:Borc', 'float:25.00', 'float:145.00', 'string:Su', 'string:xeyr'],
    [],
    ['string:Yekun qalıq', '', '', 'float:145.00'],
  ]);

  // The control: the same checks see the formula run, the zero lost and the amount as text.
  expect(customerProblems(carelessBook?.values().next().value?.[0] ?? [])).toEqual([
    'name read as float:4',
    'phone read as float:501234567',
    'limit read as string:200',
  ]);
});

test('in the desktop window the workbook goes to the host as the bytes of an .xlsx file', async ({
  page,
}) => {
  await page.addInitScript(() => {
    const calls: { command: string; args: Record<string, string> }[] = [];
    (window as unknown as Record<string, unknown>).__calls = calls;
    (window as unknown as Record<string, unknown>).__TARVELA_INTERNALS__ = {
      invoke: (command: string, args: Record<string, string>) => {
        calls.push({ command, args });
        return Promise.resolve(`/home/u/Documents/Tarvela/${args.name}`);
      },
    };
  });
  await openDemo(page);
  await page.click('#bnav [data-tab="settings"]');
  await page.click('[data-action="export-xlsx"]');
  await expect(page.locator('#toast')).toHaveText('Məlumatlar ixrac edildi: Documents/Tarvela');
  const calls = await page.evaluate(() =>
    (window as unknown as { __calls: { command: string; args: Record<string, string> }[] }).__calls.filter(
      (c) => c.command !== 'save_debt_list',
    ),
  );
  expect(calls.map((c) => [c.command, c.args.name])).toEqual([['save_xlsx', 'tarvela-2026-07-10']]);
  // A zip archive's first bytes, "PK\x03\x04", in base64.
  expect(calls[0]?.args.content).toMatch(/^UEsDB[A-Za-z0-9+/]+=*$/);
});
