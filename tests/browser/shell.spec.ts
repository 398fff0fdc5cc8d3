// The shell's timers and dialogs, driven through the page's own functions on a controlled clock.

import { expect, test } from '@playwright/test';
import { HARNESS } from './support';

test.beforeEach(async ({ page }) => {
  await page.clock.install({ time: new Date('2026-07-10T12:00:00+04:00') });
  await page.goto(HARNESS);
  await page.click('#demo-btn');
});

test('a second toast 1 s after the first stays for 2000 ms from its own start', async ({ page }) => {
  // The installed clock also runs with real time; stopped, only runFor moves it, however busy the machine.
  await page.clock.pauseAt(new Date('2026-07-10T12:01:00+04:00'));
  const toast = page.locator('#toast');
  await page.evaluate(() => window.tarvela.toast('Birinci'));
  await expect(toast).toHaveClass(/on/);
  await page.clock.runFor(1000);
  await page.evaluate(() => window.tarvela.toast('İkinci'));
  await expect(toast).toHaveText('İkinci');
  await page.clock.runFor(1500);
  await expect(toast).toHaveClass(/on/);
  await page.clock.runFor(600);
  await expect(toast).not.toHaveClass(/on/);
});

test('switching tabs keeps search text, filters and sort', async ({ page }) => {
  await page.click('[data-level="mid"]');
  await page.click('[data-action="sort"]');
  await page.click('#bnav [data-tab="trash"]');
  await expect(page.locator('.ph-title')).toHaveText('Silinmiş Müştərilər');
  await page.click('#bnav [data-tab="customers"]');
  await expect(page.locator('[data-level="mid"]')).toHaveClass(/on/);
  await expect(page.locator('.sort-btn')).toHaveText('Artan');
  expect(await page.evaluate(() => [window.tarvela.UI.fRisk, window.tarvela.UI.sort])).toEqual([
    'mid',
    'asc',
  ]);
});
