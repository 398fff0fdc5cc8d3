// The WhatsApp reminder, the customer's statement and the ledger's export over the demo shop on a
// fixed day: when the actions show, the reminder's address, the printed statement, and the CSV
// files, both as downloads of a plain browser and as files handed to the desktop host's bridge.

import { readFile } from 'node:fs/promises';
import { type Download, expect, type Page, test } from '@playwright/test';
import { HARNESS, shot } from './support';

const DAY = new Date('2026-07-10T12:00:00+04:00');
const BOM = '\uFEFF';

/** What a stand-in for the desktop host's bridge was asked, and how it answers. */
interface HostCall {
  command: string;
  args: Record<string, string>;
}

/** Before any page script: records window.open and window.print, and optionally plays the host. */
async function instrument(page: Page, host?: { fail?: string }): Promise<void> {
  await page.addInitScript(
    (fail) => {
      const w = window as unknown as Record<string, unknown>;
      const opened: string[] = [];
      const printed: string[] = [];
      const calls: HostCall[] = [];
      w.__opened = opened;
      w.__printed = printed;
      w.__calls = calls;
      window.open = (url?: string | URL) => {
        opened.push(String(url));
        return null;
      };
      window.print = () => {
        printed.push(document.getElementById('print-sheet')?.textContent ?? '(no sheet)');
      };
      if (fail !== null) {
        w.__TARVELA_INTERNALS__ = {
          invoke: (command: string, args: Record<string, string>) => {
            calls.push({ command, args });
            if (command === 'save_debt_list') return Promise.resolve('/x/borc-siyahisi.txt');
            return fail
              ? Promise.reject(fail)
              : Promise.resolve(`/home/u/Documents/Tarvela/${args.name}.csv`);
          },
        };
      }
    },
    host ? (host.fail ?? '') : null,
  );
}

async function openDemo(page: Page): Promise<void> {
  await page.clock.setFixedTime(DAY);
  await page.goto(HARNESS);
  await page.click('#demo-btn');
  await expect(page.locator('#app')).toBeVisible();
}

async function openDetail(page: Page, name: string): Promise<void> {
  const card = page.locator('#clist .cc').filter({ has: page.locator('.cc-name', { hasText: name }) });
  await card.locator('.cc-row').click();
  await card.locator('[data-action="profile"]').click();
  await expect(page.locator('.dv-name')).toHaveText(name);
}

function hostCalls(page: Page): Promise<HostCall[]> {
  return page.evaluate(() =>
    ((window as unknown as { __calls: HostCall[] }).__calls ?? []).filter(
      (c) => c.command !== 'save_debt_list',
    ),
  );
}

async function downloadedText(download: Download): Promise<string> {
  const path = await download.path();
  return readFile(path, 'utf8');
}

/** A file's rows as fields; the demo's texts hold no quotes, separators or line breaks. */
function rowsOf(text: string): string[][] {
  expect(text.startsWith(BOM)).toBe(true);
  expect(text.endsWith('\r\n')).toBe(true);
  return text
    .slice(1, -2)
    .split('\r\n')
    .map((line) => line.split(';'));
}

test('the reminder shows only for a customer with a phone and a debt; the statement always', async ({
  page,
}) => {
  await instrument(page);
  await openDemo(page);
  await openDetail(page, 'Əli Hüseynov');
  await expect(page.locator('.dv-act')).toHaveCount(4);
  await expect(page.locator('.dv-xact')).toHaveText(['Xatırlat', 'Çıxarış']);
  await page.screenshot({ path: shot('extras-detail'), fullPage: true });

  // No phone (a row from the backend may have none): only the statement, across the full row.
  await page.evaluate(() => {
    const { S, renderAll } = window.tarvela;
    const ali = S.customers.find((c) => c.name === 'Əli Hüseynov');
    if (ali) ali.phone = '';
    renderAll();
  });
  await expect(page.locator('.dv-xact')).toHaveText(['Çıxarış']);
  const row = await page.locator('.dv-x').boundingBox();
  const button = await page.locator('.dv-xact').boundingBox();
  expect(button?.width).toBe(row?.width);

  // Paid off: no reminder either.
  await page.click('[data-action="back"]');
  await openDetail(page, 'Günel Əliyeva');
  await expect(page.locator('#dv-debt')).toHaveText('0,00 ₼');
  await expect(page.locator('.dv-xact')).toHaveText(['Çıxarış']);

  // A debt appears: the reminder comes with it.
  await page.click('[data-action="borc"]');
  await page.fill('#m-amt', '5');
  await page.click('#overlay .btn-pri');
  await expect(page.locator('.dv-xact')).toHaveText(['Xatırlat', 'Çıxarış']);
});

test('the reminder opens WhatsApp with the text filled in: a new tab, or the host', async ({ page }) => {
  await instrument(page);
  await openDemo(page);
  await openDetail(page, 'Əli Hüseynov');
  await page.click('[data-action="remind"]');
  const opened = await page.evaluate(() => (window as unknown as { __opened: string[] }).__opened);
  expect(opened).toHaveLength(1);
  const url = new URL(opened[0] ?? '');
  expect(`${url.origin}${url.pathname}`).toBe('https://wa.me/994501234567');
  expect(url.searchParams.get('text')).toBe(
    'Salam, Əli Hüseynov! Demo Mağaza: borcunuz 145,00 ₼ təşkil edir. ' +
      'Zəhmət olmasa, ödənişi unutmayın. Təşəkkür edirik!',
  );

  // A phone that is not a number: a toast, nothing opened.
  await page.click('[data-action="edit"]');
  await page.fill('#m-phone', '12-34');
  await page.click('#overlay .btn-pri');
  await page.click('[data-action="remind"]');
  await expect(page.locator('#toast')).toHaveText('Telefon nömrəsi düzgün deyil');
  expect(await page.evaluate(() => (window as unknown as { __opened: string[] }).__opened)).toHaveLength(1);
});

test('in the desktop window the reminder goes to open_external with its toast', async ({ page }) => {
  await instrument(page, {});
  await openDemo(page);
  await openDetail(page, 'Vaqif Əsgərov');
  await page.click('[data-action="remind"]');
  await expect(page.locator('#toast')).toHaveText('WhatsApp açılır…');
  const calls = await hostCalls(page);
  expect(calls.map((c) => c.command)).toEqual(['open_external']);
  expect(calls[0]?.args.url).toMatch(/^https:\/\/wa\.me\/994771112233\?text=Salam%2C%20Vaqif/);
  expect(await page.evaluate(() => (window as unknown as { __opened: string[] }).__opened)).toEqual([]);
});

test('the statement prints every entry oldest first with its balance, voided ones struck through', async ({
  page,
}) => {
  await instrument(page);
  await openDemo(page);
  await openDetail(page, 'Rəşad Məmmədov');
  await page.click('[data-action="statement"]');
  await expect(page.locator('.m-title')).toHaveText('Çıxarış');
  await expect(page.locator('.xs-sum b')).toHaveText(['Rəşad Məmmədov', '3', '260,00 ₼']);
  await page.screenshot({ path: shot('extras-statement-dialog') });
  await page.click('[data-action="xs-print"]');
  await expect(page.locator('#overlay')).not.toHaveClass(/on/);
  const printed = await page.evaluate(() => (window as unknown as { __printed: string[] }).__printed);
  expect(printed).toHaveLength(1);

  // The sheet as paper shows it.
  const sheet = page.locator('#print-sheet');
  await expect(sheet.locator('.ps-shop')).toHaveText('Demo Mağaza');
  await expect(sheet.locator('.ps-who')).toHaveText('Rəşad Məmmədov · 0709998877');
  await expect(sheet.locator('.ps-day')).toHaveText('Tarix: 2026-07-10');
  const rows = await sheet
    .locator('tbody tr')
    .evaluateAll((trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent ?? '')));
  expect(rows).toEqual([
    ['2026-05-20', 'Borc silinib', '+150,00 ₼', '', 'Sement'],
    ['2026-06-05', 'Borc', '+300,00 ₼', '300,00 ₼', 'Tikinti materialı'],
    ['2026-06-10', 'Ödəniş', '-40,00 ₼', '260,00 ₼', 'Qismən ödəniş'],
  ]);
  await expect(sheet.locator('.ps-close')).toHaveText('Yekun qalıq: 260,00 ₼');
  await page.emulateMedia({ media: 'print' });
  await expect(sheet).toBeVisible();
  await expect(page.locator('#app')).toBeHidden();
  await expect(sheet.locator('tr.ps-void td').first()).toHaveCSS('text-decoration-line', 'line-through');
  await page.screenshot({ path: shot('extras-statement-print'), fullPage: true });
  await page.emulateMedia({ media: 'screen' });
  await expect(sheet).toBeHidden();
});

/** Rows of the element's picture crossed by ink from edge to edge: a line through it. */
async function linesThrough(page: Page, picture: Buffer): Promise<number> {
  return page.evaluate(async (png) => {
    const image = new Image();
    image.src = `data:image/png;base64,${png}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d') as CanvasRenderingContext2D;
    context.drawImage(image, 0, 0);
    const { data } = context.getImageData(0, 0, image.width, image.height);
    let lines = 0;
    for (let y = 0; y < image.height; y++) {
      let ink = 0;
      for (let x = 0; x < image.width; x++) {
        const i = (y * image.width + x) * 4;
        if ((data[i] ?? 255) + (data[i + 1] ?? 255) + (data[i + 2] ?? 255) < 3 * 200) ink++;
      }
      if (ink >= image.width * 0.9) lines++;
    }
    return lines;
  }, picture.toString('base64'));
}

test('on paper a voided row is struck through but its "silinib" tag is not', async ({ page }) => {
  await instrument(page);
  await openDemo(page);
  await openDetail(page, 'Rəşad Məmmədov');
  await page.click('[data-action="statement"]');
  await page.click('[data-action="xs-print"]');
  await page.emulateMedia({ media: 'print' });
  const row = page.locator('#print-sheet tr.ps-void');
  // The control: the same look finds the line through the voided row's day.
  expect(await linesThrough(page, await row.locator('.ps-date').screenshot())).toBeGreaterThan(0);
  expect(await linesThrough(page, await row.locator('.ps-tag').screenshot())).toBe(0);
});

test('a long statement prints on the pages it was laid out in, each numbered, later ones naming the customer', async ({
  page,
}) => {
  await instrument(page);
  await openDemo(page);
  await page.evaluate(() => {
    const c = window.tarvela.S.customers.find((x) => x.name === 'Rəşad Məmmədov');
    for (let i = 0; i < 90; i++) {
      const note = i % 7 === 0 ? 'Uzun qeyd: '.repeat(1 + (i % 5)) + 'ə'.repeat(i) : 'Çörək';
      c?.transactions.push({ id: `x${i}`, type: 'borc', amount: 1, date: '2026-07-01', note });
    }
  });
  await openDetail(page, 'Rəşad Məmmədov');
  await page.click('[data-action="statement"]');
  await page.click('[data-action="xs-print"]');
  const numbers = await page.locator('#print-sheet .ps-page-no').allTextContents();
  expect(numbers.length).toBeGreaterThan(2);
  expect(numbers.at(-1)).toBe(`Səhifə ${numbers.length} / ${numbers.length}`);
  await expect(page.locator('#print-sheet .ps-run')).toHaveCount(numbers.length - 1);
  await expect(page.locator('#print-sheet .ps-run').first()).toContainText('Rəşad Məmmədov');
  // Printed on both paper sizes, the engine adds no page break of its own. Printing takes the
  // sheet away afterwards, so each size is asked for anew.
  for (const format of ['A4', 'Letter'] as const) {
    if (format !== 'A4') {
      await page.click('[data-action="statement"]');
      await page.click('[data-action="xs-print"]');
    }
    const pdf = (
      await page.pdf({ format, path: shot(`statement-${format}`).replace(/png$/, 'pdf') })
    ).toString('latin1');
    expect(pdf.match(/\/Type\s*\/Page\b(?!s)/g)?.length, format).toBe(numbers.length);
  }
});

test('the statement saves as CSV: a download in a browser, save_csv in the desktop window', async ({
  page,
}) => {
  await instrument(page);
  await openDemo(page);
  await openDetail(page, 'Əli Hüseynov');
  await page.click('[data-action="statement"]');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-action="xs-csv"]')]);
  await expect(page.locator('#toast')).toHaveText('Çıxarış saxlanıldı');
  expect(download.suggestedFilename()).toBe('cixaris-Əli Hüseynov-d1-2026-07-10.csv');
  expect(rowsOf(await downloadedText(download))).toEqual([
    ['Mağaza', 'Demo Mağaza'],
    ['Müştəri', 'Əli Hüseynov'],
    ['Telefon', '0501234567'],
    ['Tarix', '2026-07-10'],
    [''],
    ['Tarix', 'Növ', 'Məbləğ', 'Qalıq', 'Qeyd', 'Silinib'],
    ['2026-06-20', 'Borc', '120,00', '120,00', 'Ərzaq', 'xeyr'],
    ['2026-06-28', 'Borc', '50,00', '170,00', '', 'xeyr'],
    ['2026-07-08', 'Ödəniş', '50,00', '120,00', 'Nağd', 'xeyr'],
    ['2026-07-10', 'Borc', '25,00', '145,00', 'Su', 'xeyr'],
    [''],
    ['Yekun qalıq', '', '', '145,00'],
  ]);
});

test('a statement the host cannot write: the toast gives the reason', async ({ page }) => {
  await instrument(page, { fail: 'Permission denied (os error 13)' });
  await openDemo(page);
  await openDetail(page, 'Əli Hüseynov');
  await page.click('[data-action="statement"]');
  await page.click('[data-action="xs-csv"]');
  await expect(page.locator('#toast')).toHaveText('Çıxarış saxlanılmadı: qovluğa yazmağa icazə yoxdur');
  const calls = await hostCalls(page);
  expect(calls.map((c) => [c.command, c.args.name])).toEqual([
    ['save_csv', 'cixaris-Əli Hüseynov-d1-2026-07-10'],
  ]);
});

test('the export writes the customers and the entries of the demo shop, named with the day', async ({
  page,
}) => {
  await instrument(page, {});
  await openDemo(page);
  await page.click('#bnav [data-tab="settings"]');
  await expect(page.locator('.st-lbl').nth(2)).toHaveText('Məlumatlar');
  await page.screenshot({ path: shot('extras-settings'), fullPage: true });
  await page.click('[data-action="export"]');
  await expect(page.locator('#toast')).toHaveText('Məlumatlar ixrac edildi: Documents/Tarvela');
  const calls = await hostCalls(page);
  expect(calls.map((c) => [c.command, c.args.name])).toEqual([
    ['save_csv', 'tarvela-musteriler-2026-07-10'],
    ['save_csv', 'tarvela-emeliyyatlar-2026-07-10'],
  ]);
  const customers = rowsOf(calls[0]?.args.content ?? '');
  expect(customers).toEqual([
    [
      'ID',
      'Client ID',
      'Ad Soyad',
      'Telefon',
      'Limit',
      'Borc',
      'Vəziyyət',
      'Silinmə tarixi',
      'Əməliyyat sayı',
    ],
    ['d1', '', 'Əli Hüseynov', '0501234567', '200,00', '145,00', 'aktiv', '', '4'],
    ['d2', '', 'Nərmin Qasımova', '0557654321', '150,00', '115,00', 'aktiv', '', '4'],
    ['d3', '', 'Rəşad Məmmədov', '0709998877', '250,00', '260,00', 'aktiv', '', '3'],
    ['d4', '', 'Günel Əliyeva', '0512223344', '100,00', '0,00', 'aktiv', '', '4'],
    ['d5', '', 'Vaqif Əsgərov', '0771112233', '200,00', '210,00', 'aktiv', '', '3'],
  ]);
  const entries = rowsOf(calls[1]?.args.content ?? '');
  expect(entries[0]).toEqual([
    'ID',
    'Client ID',
    'Müştəri ID',
    'Müştəri',
    'Tarix',
    'Növ',
    'Məbləğ',
    'Qeyd',
    'Silinib',
  ]);
  expect(entries).toHaveLength(1 + 18);
  expect(entries[1]).toEqual([
    't1',
    '',
    'd1',
    'Əli Hüseynov',
    '2026-06-20',
    'Borc',
    '120,00',
    'Ərzaq',
    'xeyr',
  ]);
  expect(entries.filter((r) => r[8] === 'bəli').map((r) => r[0])).toEqual(['t9']);
});

test('the export in a plain browser downloads the two files; a removed customer is in them', async ({
  page,
}) => {
  await instrument(page);
  await openDemo(page);
  await openDetail(page, 'Günel Əliyeva');
  await page.click('[data-action="remove"]');
  await page.click('#overlay [data-action="m-ok"]');
  await page.click('#bnav [data-tab="settings"]');
  const downloads: Download[] = [];
  page.on('download', (d) => downloads.push(d));
  await page.click('[data-action="export"]');
  await expect(page.locator('#toast')).toHaveText('Məlumatlar ixrac edildi');
  await expect.poll(() => downloads.length).toBe(2);
  expect(downloads.map((d) => d.suggestedFilename())).toEqual([
    'tarvela-musteriler-2026-07-10.csv',
    'tarvela-emeliyyatlar-2026-07-10.csv',
  ]);
  const customers = rowsOf(await downloadedText(downloads[0] as Download));
  expect(customers.at(-1)).toEqual([
    'd4',
    '',
    'Günel Əliyeva',
    '0512223344',
    '100,00',
    '0,00',
    'silinib',
    '2026-07-10',
    '4',
  ]);
  const entries = rowsOf(await downloadedText(downloads[1] as Download));
  expect(entries.slice(-4).map((r) => r[2])).toEqual(['d4', 'd4', 'd4', 'd4']);
});

test('an open card offers "Xatırlat" only with a phone and a debt, and it opens the reminder', async ({
  page,
}) => {
  // Every card keeps the same five quick actions; without a phone or a debt "Xatırlat" is unavailable.
  await instrument(page);
  await openDemo(page);
  const cardOf = (name: string) =>
    page.locator('#clist .cc').filter({ has: page.locator('.cc-name', { hasText: name }) });
  const paidOff = cardOf('Günel Əliyeva');
  await paidOff.locator('.cc-row').click();
  await expect(paidOff.locator('.qa-b')).toHaveText(['Borc', 'Ödəniş', 'Düzəlt', 'Sil', 'Xatırlat']);
  await expect(paidOff.locator('[data-kind="remind"]')).toBeDisabled();

  const ali = cardOf('Əli Hüseynov');
  await ali.locator('.cc-row').click();
  await expect(ali.locator('.qa-b')).toHaveText(['Borc', 'Ödəniş', 'Düzəlt', 'Sil', 'Xatırlat']);
  await expect(ali.locator('[data-kind="remind"]')).toBeEnabled();
  await ali.locator('[data-kind="remind"]').click();
  const opened = await page.evaluate(() => (window as unknown as { __opened: string[] }).__opened);
  expect(opened.map((u) => new URL(u).pathname)).toEqual(['/994501234567']);
  await expect(ali).toHaveClass(/open/);
});

test('failures are told in Azerbaijani, whatever the host said, and wrap inside a 420 px window', async ({
  page,
}) => {
  const cases: [hostSaid: string, toast: string][] = [
    ['Permission denied (os error 13)', 'Çıxarış saxlanılmadı: qovluğa yazmağa icazə yoxdur'],
    ['No space left on device (os error 28)', 'Çıxarış saxlanılmadı: diskdə yer qalmayıb'],
    ['Read-only file system (os error 30)', 'Çıxarış saxlanılmadı: disk yalnız oxumaq üçündür'],
    ['Input/output error (os error 5)', 'Çıxarış saxlanılmadı: fayl yazıla bilmədi'],
    [
      'command save_csv not allowed on window main, URL https://example.test/a/very/long/address/that/runs/on',
      'Çıxarış saxlanılmadı: bu pəncərədə mümkün deyil',
    ],
    ['Something else entirely', 'Çıxarış saxlanılmadı: gözlənilməz xəta'],
  ];
  for (const [hostSaid, expected] of cases) {
    await instrument(page, { fail: hostSaid });
    await openDemo(page);
    await openDetail(page, 'Əli Hüseynov');
    await page.click('[data-action="statement"]');
    await page.click('[data-action="xs-csv"]');
    await expect(page.locator('#toast')).toHaveText(expected);
  }

  // The longest failure the reminder can show stays whole inside the window.
  await page.setViewportSize({ width: 420, height: 820 });
  await page.evaluate(() =>
    window.tarvela.toast(
      'WhatsApp açılmadı: brauzer açıla bilmədi, bir azdan yenidən cəhd edin və ya başqa yol seçin',
    ),
  );
  const box = await page.locator('#toast').boundingBox();
  expect(box).not.toBeNull();
  expect(box?.x ?? -1).toBeGreaterThanOrEqual(0);
  expect((box?.x ?? 0) + (box?.width ?? 0)).toBeLessThanOrEqual(420);
  expect(box?.height ?? 0).toBeGreaterThan(40);
  await page.screenshot({ path: shot('toast-long-narrow') });
});
