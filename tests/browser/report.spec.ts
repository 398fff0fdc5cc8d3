// The report of the demo shop on a fixed day, and of a ledger without entries.

import { expect, type Page, test } from '@playwright/test';
import { APP, seededAccount, shot, signIn } from './support';

/** The sample shop's entries run from May to 10 July 2026. */
const DAY = new Date('2026-07-10T12:00:00+04:00');

async function openDemoReport(page: Page): Promise<void> {
  await page.clock.setFixedTime(DAY);
  await page.goto(APP);
  await page.click('#demo-btn');
  await page.click('#bnav [data-tab="report"]');
  await expect(page.locator('.ph-title')).toHaveText('Hesabat Paneli');
}

/** Each column's two bar heights in px as drawn (fractions kept), oldest month first. */
function barHeights(page: Page): Promise<number[][]> {
  return page
    .locator('.rp-col')
    .evaluateAll((cols) =>
      cols.map((col) =>
        [...col.querySelectorAll('.rp-bar')].map((b) => Number.parseFloat((b as HTMLElement).style.height)),
      ),
    );
}

const round2 = (x: number) => Math.round(x * 100) / 100;

test('the demo report: this month, the chart and the month history', async ({ page }) => {
  await openDemoReport(page);
  await expect(page.locator('.rp-badge')).toHaveText('İYUL 2026', { useInnerText: true });
  await expect(page.locator('.rp-card-lbl')).toHaveText(['VERİLƏN BORC', 'YIĞILAN PUL'], {
    useInnerText: true,
  });
  await expect(page.locator('.rp-card-val')).toHaveText(['305,00', '120,00']);
  await expect(page.locator('.rp-card-cap')).toHaveText(['₼ bu ay', '₼ bu ay']);
  // More credit given than collected: the minus of the amount, no "+".
  await expect(page.locator('#rp-net')).toHaveText('-185,00 ₼');
  await expect(page.locator('#rp-count')).toHaveText('7');

  await expect(page.locator('.rp-mon')).toHaveText([
    'Avq',
    'Sen',
    'Okt',
    'Noy',
    'Dek',
    'Yan',
    'Fev',
    'Mar',
    'Apr',
    'May',
    'İyu',
    'İyu',
  ]);
  await expect(page.locator('.rp-col.cur .rp-mon')).toHaveText('İyu');
  await expect(page.locator('.rp-col').last()).toHaveClass(/cur/);
  // June's 610 ₼ of credit is the scale; the voided 150 ₼ of May counts nowhere.
  const heights = (await barHeights(page)).map((pair) => pair.map(round2));
  expect(heights).toEqual([
    ...Array.from({ length: 9 }, () => [1, 1]),
    [round2((120 / 610) * 70), round2((20 / 610) * 70)],
    [70, round2((165 / 610) * 70)],
    [35, round2((120 / 610) * 70)],
  ]);
  const juneDebt = page.locator('.rp-col').nth(10).locator('.rp-bar.borc');
  expect(await juneDebt.evaluate((b) => b.getBoundingClientRect().height)).toBe(70);
  const colours = await page
    .locator('.rp-col:nth-last-child(-n+2) .rp-bar')
    .evaluateAll((bars) => bars.map((b) => getComputedStyle(b).backgroundColor));
  expect(colours).toEqual([
    'rgba(192, 98, 74, 0.18)',
    'rgba(74, 140, 106, 0.18)',
    'rgba(192, 98, 74, 0.55)',
    'rgba(74, 140, 106, 0.55)',
  ]);

  await expect(page.locator('.rp-div')).toHaveText('AYLIQ TARİX', { useInnerText: true });
  const months = page.locator('.rp-month');
  await expect(months.locator('.rp-month-name')).toHaveText(['İyul 2026CARİ', 'İyun 2026', 'May 2026']);
  await expect(months.locator('.rp-month-cnt')).toHaveText(['7 əməliyyat', '8 əməliyyat', '2 əməliyyat']);
  await expect(months.locator('.rp-month-net')).toHaveText(['-185,00 ₼', '-445,00 ₼', '-100,00 ₼']);
  await expect(months.locator('.rp-month-cap')).toHaveText(['xalis', 'xalis', 'xalis']);
  await expect(months.nth(1).locator('.rp-mini-val')).toHaveText(['610,00 ₼', '165,00 ₼']);
  await expect(months.nth(1).locator('.rp-mini-lbl')).toHaveText(['BORC', 'ÖDƏNİŞ'], { useInnerText: true });
  await expect(page.locator('.rp-body .empty')).toHaveCount(0);
  await page.screenshot({ path: shot('report-narrow'), fullPage: true });

  await page.setViewportSize({ width: 1280, height: 860 });
  expect((await page.locator('.rp-body').boundingBox())?.width).toBe(680);
  await page.screenshot({ path: shot('report-wide'), fullPage: true });
});

test('a ledger without entries: zero figures, stubs, only the current month and the empty text', async ({
  page,
}) => {
  const account = await seededAccount('report-empty', [
    { name: 'Aynur Babayeva', phone: '0501000001', limit: 100, entries: [] },
  ]);
  await page.clock.setFixedTime(DAY);
  await page.goto(APP);
  await signIn(page, account.email, account.password);
  // Sign-in and the first load share a busy machine with the other workers.
  await expect(page.locator('#clist .cc')).toHaveCount(1, { timeout: 30_000 });
  await page.click('#bnav [data-tab="report"]');

  await expect(page.locator('.rp-card-val')).toHaveText(['0,00', '0,00']);
  await expect(page.locator('#rp-net')).toHaveText('+0,00 ₼');
  await expect(page.locator('#rp-count')).toHaveText('0');
  expect((await barHeights(page)).flat()).toEqual(Array(24).fill(1));
  await expect(page.locator('.rp-month')).toHaveCount(1);
  await expect(page.locator('.rp-month-name')).toHaveText('İyul 2026CARİ');
  await expect(page.locator('.rp-month-cnt')).toHaveText('0 əməliyyat');
  await expect(page.locator('.rp-month-net')).toHaveText('+0,00 ₼');
  await expect(page.locator('.rp-body .empty')).toHaveText('Hələ heç bir əməliyyat yoxdur');
});
