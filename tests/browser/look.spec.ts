// How the page looks where engines and fonts differ: scrollbars, the packaged font's reach and
// the confirmation dialog's buttons.

import { expect, test } from '@playwright/test';
import chromium from './chromium.json' with { type: 'json' };
import { HARNESS } from './support';

// Headless Chromium hides scrollbars unless told not to.
test.use({ launchOptions: { ...chromium, ignoreDefaultArgs: ['--hide-scrollbars'] } });

test.beforeEach(async ({ page }) => {
  await page.goto(HARNESS);
  await page.click('#demo-btn');
});

test('scrollbars are 2 px, on the page and in every scrolling box', async ({ page }) => {
  const widths = await page.evaluate(() => {
    const box = document.createElement('div');
    box.style.cssText = 'width:100px;height:50px;overflow:scroll';
    box.innerHTML = '<div style="height:500px"></div>';
    document.body.append(box);
    document.body.style.minHeight = '5000px';
    const root = document.documentElement;
    return { page: window.innerWidth - root.clientWidth, box: box.offsetWidth - box.clientWidth };
  });
  expect(widths).toEqual({ page: 2, box: 2 });
});

test('the arrow of "əməliyyata bax →" comes from the packaged font', async ({ page }) => {
  const faces = await page.evaluate(async () => (await document.fonts.load('10px Inter', '→')).length);
  expect(faces).toBe(1);
});

test("the confirmation dialog's two buttons share their top edge and height", async ({ page }) => {
  await page.evaluate(() => window.tarvela.mConfirm('Sil?', 'Əminsiniz?', 'Sil', () => {}));
  const cancel = await page.locator('[data-action="m-cancel"]').boundingBox();
  const ok = await page.locator('[data-action="m-ok"]').boundingBox();
  expect(cancel && ok).toBeTruthy();
  expect(cancel?.y).toBe(ok?.y);
  expect(cancel?.height).toBe(ok?.height);
  const padding = await page
    .locator('[data-action="m-cancel"]')
    .evaluate((el) => getComputedStyle(el).padding);
  expect(padding).toBe('12px');
});
