// The settings view: the shop name and its rename, the account and its sign-out, the ledger's figures.

import { expect, type Page, test } from '@playwright/test';
import { APP, seededAccount, shot, signIn } from './support';

const DAY = new Date('2026-07-10T12:00:00+04:00');

async function openDemoSettings(page: Page): Promise<void> {
  await page.clock.setFixedTime(DAY);
  await page.goto(APP);
  await page.click('#demo-btn');
  await page.click('#bnav [data-tab="settings"]');
  await expect(page.locator('.ph-title')).toHaveText('Tənzimləmələr');
}

test('the demo shop: its name, the demo account and the figures of the ledger', async ({ page }) => {
  await openDemoSettings(page);
  await expect(page.locator('.st-lbl')).toHaveText(
    ['MAĞAZA ADI', 'HESAB', 'MƏLUMATLAR', 'YAZI ÖLÇÜSÜ', 'BORC SİYAHISI FAYLI'],
    { useInnerText: true },
  );
  await expect(page.locator('#st-shop')).toHaveText('Demo Mağaza');
  await expect(page.locator('#st-logout')).toHaveText('demo@tarvela.az');
  await expect(page.locator('.st-btn')).toHaveText([
    'Dəyiş',
    'Çıxış',
    'CSV',
    'Excel',
    'İdxal',
    'Qovluq seçin',
  ]);
  await expect(page.locator('.st-head')).toHaveText('STATİSTİKA', { useInnerText: true });
  await expect(page.locator('.st-stat span')).toHaveText([
    'Ümumi müştəri',
    'Cəmi borc',
    'Limiti aşan',
    'Silinmiş müştəri',
  ]);
  await expect(page.locator('.st-stat b')).toHaveText(['5', '730,00 ₼', '2', '0']);
  await page.screenshot({ path: shot('settings-narrow'), fullPage: true });
  await page.setViewportSize({ width: 1280, height: 860 });
  expect((await page.locator('.st-body').boundingBox())?.width).toBe(680);
  await page.screenshot({ path: shot('settings-wide'), fullPage: true });
});

test('a rename through "Dəyiş" shows in the row, the sidebar brand and the customers title', async ({
  page,
}) => {
  await openDemoSettings(page);
  await page.setViewportSize({ width: 1280, height: 860 });
  await page.click('[data-action="shop"]');
  await expect(page.locator('#m-shop')).toHaveValue('Demo Mağaza');
  await page.fill('#m-shop', '  Əli & <Oğulları>  ');
  await page.click('[data-action="m-save"]');
  await expect(page.locator('#overlay')).toBeHidden();
  await expect(page.locator('#st-shop')).toHaveText('Əli & <Oğulları>');
  await expect(page.locator('#brand-text')).toHaveText('Əli & <Oğulları>');
  await page.click('#sidebar [data-tab="customers"]');
  await expect(page.locator('.ph-title')).toHaveText('Əli & <Oğulları>');
});

test('a signed-in account shows its e-mail; "Çıxış" signs out to the sign-in screen', async ({ page }) => {
  const account = await seededAccount('settings', [
    { name: 'Aynur Babayeva', phone: '0501000001', limit: 40, entries: [['borc', 50, '2026-07-01']] },
    { name: 'Cavid Rəhimov', phone: '0501000002', limit: 100, entries: [['borc', 20.5, '2026-07-02']] },
  ]);
  await page.goto(APP);
  await signIn(page, account.email, account.password);
  // Sign-in and the first load share a busy machine with the other workers.
  await expect(page.locator('#clist .cc')).toHaveCount(2, { timeout: 30_000 });
  await page.click('#bnav [data-tab="settings"]');
  await expect(page.locator('#st-shop')).toHaveText('Test Mağaza');
  await expect(page.locator('#st-logout')).toHaveText(account.email);
  await expect(page.locator('.st-stat b')).toHaveText(['2', '70,50 ₼', '1', '0']);

  const storedSessions = () =>
    page.evaluate(() => Object.keys(localStorage).filter((k) => k.endsWith('-auth-token')));
  expect(await storedSessions()).toHaveLength(1);
  await page.click('.st-btn[data-action="logout"]');
  await expect(page.locator('#auth-screen')).toBeVisible();
  await expect(page.locator('#app')).toBeHidden();
  // The stored session is gone, so a new start would not sign in again.
  await expect.poll(storedSessions).toEqual([]);
});
