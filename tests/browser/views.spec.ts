// Every view of the sample shop in Chromium, narrow and wide: the same states the end-to-end
// suite saves from the real window (tests/e2e/app/views.e2e.ts), for a look at the pairs.

import { expect, type Page, test } from '@playwright/test';
import { HARNESS, shot } from './support';

const SIZES = [
  { name: 'narrow', width: 420, height: 820 },
  { name: 'wide', width: 1280, height: 820 },
];

async function tab(page: Page, name: string): Promise<void> {
  await page.locator(`[data-action="tab"][data-tab="${name}"]:visible`).click();
}

async function walk(page: Page, size: string): Promise<number> {
  let shots = 0;
  const save = async (name: string) => {
    await page.screenshot({ path: shot(`view-${name}-${size}`) });
    shots++;
  };
  const closeDialog = () => page.click('[data-action="m-close"]');
  await tab(page, 'customers');
  await save('customers');
  const card = page.locator('#clist .cc', { hasText: 'Əli Hüseynov' });
  await card.locator('.cc-row').click();
  await card.locator('[data-action="qa"][data-kind="borc"]').click();
  await expect(card.locator('.if-amt')).toBeVisible();
  await save('card-form');
  await page.click('[data-action="new"]');
  await save('dialog-customer');
  await closeDialog();
  await card.locator('[data-action="profile"]').click();
  await expect(page.locator('#dv-debt')).toBeVisible();
  await save('detail');
  await page.click('.dv-acts [data-action="odenis"]');
  await save('dialog-amount');
  await closeDialog();
  await page.locator('#dv-hist [data-action="void"]').first().click();
  await save('dialog-confirm');
  await closeDialog();
  await tab(page, 'report');
  await save('report');
  await tab(page, 'trash');
  await save('trash');
  await tab(page, 'settings');
  await save('settings');
  await page.click('[data-action="shop"]');
  await save('dialog-shop');
  await closeDialog();
  return shots;
}

test('every view and dialog of the sample shop, narrow and wide', async ({ page }) => {
  // Twenty screenshots, each a full page: more than one test's usual time on a busy machine.
  test.setTimeout(240_000);
  await page.goto(HARNESS);
  await page.click('#demo-btn');
  let shots = 0;
  for (const size of SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    shots += await walk(page, size.name);
  }
  expect(shots).toBe(20);
});
