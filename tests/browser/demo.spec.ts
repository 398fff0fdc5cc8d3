// The demo shop on a fixed day, the customers view's filters, sort, search and search mode, the
// two layouts, the bottom bar's keyboard rule and the unconfigured page.

import { expect, type Page, test } from '@playwright/test';
import { APP, cardNames, PLAIN, shot } from './support';

/** The sample dates are fixed; risk is rated against 10 July 2026, noon. */
const DAY = new Date('2026-07-10T12:00:00+04:00');

async function openDemo(page: Page, path = APP): Promise<void> {
  await page.clock.setFixedTime(DAY);
  await page.goto(path);
  await page.click('#demo-btn');
  await expect(page.locator('#app')).toBeVisible();
}

const BY_DEBT = ['Rəşad Məmmədov', 'Vaqif Əsgərov', 'Əli Hüseynov', 'Nərmin Qasımova', 'Günel Əliyeva'];

test('the demo shows the five sample customers, their total and the risk counts of the day', async ({
  page,
}) => {
  await openDemo(page);
  expect(await cardNames(page)).toEqual(BY_DEBT);
  await expect(page.locator('.cc-debt')).toHaveText([
    '260,00 ₼',
    '210,00 ₼',
    '145,00 ₼',
    '115,00 ₼',
    '0,00 ₼',
  ]);
  await expect(page.locator('#tot-amt')).toHaveText('730,00 ₼');
  await expect(page.locator('.tot-cnt')).toHaveText('5 müştəri');
  await expect(page.locator('#n-high')).toHaveText('1');
  await expect(page.locator('#n-mid')).toHaveText('2');
  await expect(page.locator('#n-low')).toHaveText('1');
  await expect(page.locator('#n-over')).toHaveText('2');
  await expect(page.locator('#cap-over')).toHaveText('Diqqət');
  await expect(page.locator('.cc.over .cc-name')).toHaveText(['Rəşad Məmmədov', 'Vaqif Əsgərov']);
  await expect(page.locator('.cc.over .cc-meta')).toHaveText([
    '0709998877 · limit aşıldı',
    '0771112233 · limit aşıldı',
  ]);
  await expect(page.locator('.cc .rtag')).toHaveText([
    'Yüksək riskli müştəri',
    '9 gündür ödəniş etməyib',
    'Son ödəniş: 50,00 ₼ · etibarlı',
    '15 gündür ödəniş etməyib',
  ]);
  await expect(page.locator('.av')).toHaveText(['RM', 'VƏ', 'ƏH', 'NQ', 'GƏ']);
  await expect(page.locator('.sec-lbl')).toHaveText('Müştərilər (5)');
  await expect(page.locator('#sync-lbl')).toHaveText('Demo (saxlanmır)');
  await expect(page.locator('#sync-pill')).toHaveAttribute('data-state', 'off');
  await expect(page.locator('#s-user')).toHaveText('demo@tarvela.az (test rejimi)');
  // Full bar over the limit, a share of the limit otherwise, empty without debt.
  const widths = await page
    .locator('.cc-fill')
    .evaluateAll((els) =>
      els.map((e) => Math.round(Number.parseFloat((e as HTMLElement).style.width) * 10) / 10),
    );
  expect(widths).toEqual([100, 100, 72.5, 76.7, 0]);
  await page.screenshot({ path: shot('demo-narrow'), fullPage: true });

  await page.setViewportSize({ width: 1280, height: 860 });
  await page.screenshot({ path: shot('demo-wide'), fullPage: true });
});

test('an open card shows its recent entries, the voided one struck through', async ({ page }) => {
  await openDemo(page);
  await page.locator('.cc-row', { hasText: 'Rəşad' }).click();
  const card = page.locator('.cc.open');
  await expect(card).toHaveCount(1);
  await expect(card.locator('.tx')).toHaveCount(3);
  await expect(card.locator('.tx.void .tx-tag')).toHaveText('silinib');
  await expect(card.locator('.tx.void .tx-del')).toHaveCount(0);
  await expect(card.locator('.tx-amt')).toHaveText(['-40,00 ₼', '+300,00 ₼', '+150,00 ₼']);
  await expect(card.locator('.rc-all')).toHaveCount(0);
  await page.screenshot({ path: shot('demo-open-card') });

  await page.locator('.cc-row', { hasText: 'Əli Hüseynov' }).click();
  // The card open before keeps its open look while it closes.
  await expect(page.locator('.cc.open')).toHaveCount(1);
  await expect(page.locator('.cc.open .cc-name')).toHaveText('Əli Hüseynov');
  await expect(page.locator('.cc.open .rc-all')).toHaveText('Bütün 4 əməliyyata bax →');
  // The opening card is scrolled to the middle: the tap waits until the page stands still, or it
  // could land where the row was a moment before.
  await page.waitForFunction(
    () =>
      new Promise<boolean>((settled) => {
        const y = window.scrollY;
        requestAnimationFrame(() => requestAnimationFrame(() => settled(window.scrollY === y)));
      }),
  );
  await page.locator('.cc.open .cc-row').click();
  await expect(page.locator('.cc.open')).toHaveCount(0);
});

test('risk and over-limit filters narrow the list; the active card clears on a second click', async ({
  page,
}) => {
  await openDemo(page);
  await page.click('[data-level="high"]');
  expect(await cardNames(page)).toEqual(['Rəşad Məmmədov']);
  await expect(page.locator('[data-level="high"]')).toHaveClass(/on/);
  await page.click('[data-level="high"]');
  expect(await cardNames(page)).toEqual(BY_DEBT);
  await page.click('[data-level="mid"]');
  expect(await cardNames(page)).toEqual(['Vaqif Əsgərov', 'Nərmin Qasımova']);
  await page.click('[data-action="over"]');
  expect(await cardNames(page)).toEqual(['Vaqif Əsgərov']);
  await page.click('[data-level="low"]');
  await expect(page.locator('#clist')).toHaveText('Heç nə tapılmadı');
  await page.click('[data-level="low"]');
  expect(await cardNames(page)).toEqual(['Rəşad Məmmədov', 'Vaqif Əsgərov']);
  await page.click('[data-action="sort"]');
  await expect(page.locator('.sort-btn')).toHaveText('Artan');
  expect(await cardNames(page)).toEqual(['Vaqif Əsgərov', 'Rəşad Məmmədov']);

  // A risk filter stays in force while searching.
  await page.click('[data-action="over"]');
  await page.click('[data-level="high"]');
  await page.click('#q');
  await page.keyboard.type('əli');
  await expect(page.locator('#clist')).toHaveText('Heç nə tapılmadı');
});

test('search finds lower-case text in any case and keeps its caret', async ({ page }) => {
  await openDemo(page);
  await page.click('#q');
  await page.keyboard.type('əli');
  expect(await cardNames(page)).toEqual(['Əli Hüseynov', 'Günel Əliyeva']);
  await page.keyboard.type(' h');
  expect(await cardNames(page)).toEqual(['Əli Hüseynov']);
  await expect(page.locator('#q')).toBeFocused();
  await expect(page.locator('#q')).toHaveValue('əli h');
  await expect(page.locator('#q-clear')).toBeVisible();
  await page.keyboard.type('z');
  await expect(page.locator('#clist')).toHaveText('Heç nə tapılmadı');
  await expect(page.locator('.sec-lbl')).toHaveText('');

  await page.click('#q-clear');
  await expect(page.locator('#q')).toHaveValue('');
  await expect(page.locator('#q')).toBeFocused();
  await expect(page.locator('#q-clear')).toBeHidden();
  expect(await cardNames(page)).toEqual(BY_DEBT);
  await expect(page.locator('#tot-amt')).toHaveCount(0);
});

test('search mode: entered on focus, kept by a card click, left by a click on empty space', async ({
  page,
}) => {
  await openDemo(page);
  await page.click('#q');
  await expect(page.locator('#tot-amt')).toHaveCount(0);
  await expect(page.locator('.fgrid')).toHaveCount(0);
  await expect(page.locator('#q')).toBeFocused();
  await page.keyboard.type('rəşad');
  await page.locator('.cc-row').first().click();
  await expect(page.locator('#q')).toHaveValue('rəşad');
  await expect(page.locator('#tot-amt')).toHaveCount(0);

  await page.locator('.ph').click();
  await expect(page.locator('#tot-amt')).toHaveText('730,00 ₼');
  await expect(page.locator('#q')).toHaveValue('');
  await expect(page.locator('#q')).not.toBeFocused();
  expect(await cardNames(page)).toEqual(BY_DEBT);
});

test('search mode is left when focus goes with an empty field, kept with text', async ({ page }) => {
  await openDemo(page);
  await page.click('#q');
  await expect(page.locator('#tot-amt')).toHaveCount(0);
  await page.keyboard.press('Tab');
  await expect(page.locator('#tot-amt')).toHaveText('730,00 ₼');

  await page.click('#q');
  await page.keyboard.type('ə');
  await page.keyboard.press('Tab');
  await page.waitForTimeout(300);
  await expect(page.locator('#tot-amt')).toHaveCount(0);
  await expect(page.locator('#q')).toHaveValue('ə');
});

test('the narrow layout ends at 767 px, the wide one starts at 768 px', async ({ page }) => {
  await openDemo(page);
  await page.setViewportSize({ width: 767, height: 800 });
  await expect(page.locator('#bnav')).toBeVisible();
  await expect(page.locator('#sidebar')).toBeHidden();
  await expect(page.locator('#bnav .b-item.on .b-lbl')).toHaveText('Müştərilər');

  await page.setViewportSize({ width: 768, height: 800 });
  await expect(page.locator('#sidebar')).toBeVisible();
  await expect(page.locator('#bnav')).toBeHidden();
  await expect(page.locator('#sidebar .s-item.on')).toHaveText('Müştərilər');
  await expect(page.locator('#brand-text')).toHaveText('Demo Mağaza');
  const box = await page.locator('.cv').boundingBox();
  expect(box?.x).toBe(200);

  await page.setViewportSize({ width: 1400, height: 800 });
  expect((await page.locator('.cv').boundingBox())?.width).toBe(1060);
  await page.setViewportSize({ width: 1099, height: 800 });
  expect((await page.locator('.cv').boundingBox())?.width).toBe(899);
  await page.setViewportSize({ width: 1300, height: 800 });
  expect((await page.locator('.cv').boundingBox())?.width).toBe(1060);

  await page.click('#sidebar [data-tab="report"]');
  await expect(page.locator('.ph-title')).toHaveText('Hesabat Paneli');
  await expect(page.locator('#sidebar .s-item.on')).toHaveText('Hesabat');
});

test('the bottom bar slides away while a field has focus and comes back after it', async ({ page }) => {
  await openDemo(page);
  const bar = page.locator('#bnav');
  const opacity = () => bar.evaluate((el) => getComputedStyle(el).opacity);
  await expect.poll(opacity).toBe('1');
  await page.click('#q');
  await expect(page.locator('body')).toHaveClass(/kbd/);
  await expect.poll(opacity).toBe('0');
  expect(await bar.evaluate((el) => getComputedStyle(el).pointerEvents)).toBe('none');
  await page.locator('.ph').click();
  await expect(page.locator('body')).not.toHaveClass(/kbd/);
  await expect.poll(opacity).toBe('1');
});

test('without backend settings the sign-in screen warns and only the demo works', async ({ page }) => {
  await page.clock.setFixedTime(DAY);
  await page.goto(PLAIN);
  await expect(page.locator('#cfg-warn')).toHaveText(
    '⚠ Supabase açarları doldurulmayıb. Aşağıdakı SETUP bölməsinə baxın (kodun başında).',
  );
  await expect(page.locator('#google-btn')).toHaveText('Əvvəlcə Supabase açarlarını doldurun');
  await expect(page.locator('#google-btn')).toBeDisabled();
  await expect(page.locator('#email-btn')).toBeDisabled();
  await page.screenshot({ path: shot('unconfigured') });

  await page.click('#demo-btn');
  await expect(page.locator('#tot-amt')).toHaveText('730,00 ₼');
  expect(await cardNames(page)).toEqual(BY_DEBT);
});
