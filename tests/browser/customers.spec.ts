// The customers view over a ledger loaded from the server.

import { expect, test } from '@playwright/test';
import { APP, cardNames, seededAccount, signIn } from './support';

test('equal debts keep their ledger order in both sort orders; search ignores case', async ({ page }) => {
  const account = await seededAccount('sort', [
    { name: 'Aynur Babayeva', phone: '0501000001', limit: 100, entries: [['borc', 50, '2026-12-01']] },
    {
      name: 'ƏLİ HÜSEYNOV',
      phone: '',
      limit: 100,
      entries: [
        ['borc', 100, '2026-12-01'],
        ['odenis', 20, '2026-12-02'],
      ],
    },
    { name: 'Cavid Rəhimov', phone: '0501000003', limit: 40, entries: [['borc', 50, '2026-12-03']] },
    { name: 'Dilarə Quliyeva', phone: '0501000004', limit: 100, entries: [] },
  ]);
  await page.goto(APP);
  await signIn(page, account.email, account.password);
  // Sign-in and the full load are the slowest steps on a busy machine.
  await expect(page.locator('#clist .cc')).toHaveCount(4, { timeout: 30_000 });
  expect(await cardNames(page)).toEqual([
    'ƏLİ HÜSEYNOV',
    'Aynur Babayeva',
    'Cavid Rəhimov',
    'Dilarə Quliyeva',
  ]);
  await expect(page.locator('#tot-amt')).toHaveText('180,00 ₼');
  await expect(page.locator('.cc.over .cc-meta')).toHaveText('0501000003 · limit aşıldı');
  await expect(page.locator('.cc-meta').nth(0)).toHaveText('');

  await page.click('[data-action="sort"]');
  expect(await cardNames(page)).toEqual([
    'Dilarə Quliyeva',
    'Aynur Babayeva',
    'Cavid Rəhimov',
    'ƏLİ HÜSEYNOV',
  ]);
  await page.click('[data-action="sort"]');
  expect(await cardNames(page)).toEqual([
    'ƏLİ HÜSEYNOV',
    'Aynur Babayeva',
    'Cavid Rəhimov',
    'Dilarə Quliyeva',
  ]);

  await page.click('#q');
  await page.keyboard.type('əli h');
  expect(await cardNames(page)).toEqual(['ƏLİ HÜSEYNOV']);
});
