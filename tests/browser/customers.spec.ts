// The customers view over a ledger loaded from the server.

import { expect, test } from '@playwright/test';
import { APP, cardNames, nodeClient, seededAccount, signIn } from './support';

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

test('a change from another device shows at once, and what is typed in an open card stays; a pull with nothing new redraws nothing', async ({
  page,
}) => {
  const account = await seededAccount('elsewhere', [
    { name: 'Aynur Babayeva', phone: '0501000001', limit: 100, entries: [['borc', 50, '2026-12-01']] },
    { name: 'Cavid Rəhimov', phone: '0501000003', limit: 400, entries: [['borc', 30, '2026-12-03']] },
  ]);
  await page.goto(APP);
  await signIn(page, account.email, account.password);
  await expect(page.locator('#clist .cc')).toHaveCount(2, { timeout: 30_000 });
  const aynur = page.locator('#clist .cc').filter({ hasText: 'Aynur Babayeva' });
  const cavid = page.locator('#clist .cc').filter({ hasText: 'Cavid Rəhimov' });
  await aynur.locator('.cc-row').click();
  await aynur.locator('.qa-b[data-kind="borc"]').click();
  await aynur.locator('.if-amt').fill('12');
  const pulled = () =>
    page.waitForResponse((r) => r.url().includes('/rest/v1/shop_heads') && r.request().method() === 'GET');

  // Nothing new: the list is the very same elements.
  await page.evaluate(() => {
    (window as unknown as { before: Element | null }).before = document.querySelector('#clist .cc');
  });
  await Promise.all([pulled(), page.evaluate(() => window.dispatchEvent(new Event('focus')))]);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  expect(
    await page.evaluate(
      () => (window as unknown as { before: Element | null }).before === document.querySelector('#clist .cc'),
    ),
  ).toBe(true);

  // Another device records 25 on Cavid.
  const other = nodeClient();
  const signed = await other.auth.signInWithPassword({ email: account.email, password: account.password });
  expect(signed.error).toBeNull();
  const row = await other.from('customers').select('id').eq('name', 'Cavid Rəhimov').single();
  const tx = await other.from('transactions').insert({
    customer_id: row.data?.id,
    owner_id: account.id,
    type: 'borc',
    amount: 25,
    note: '',
    tx_date: '2026-12-04',
  });
  expect(tx.error).toBeNull();
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await expect(cavid.locator('.cc-debt')).toHaveText('55,00 ₼');
  await expect(page.locator('#tot-amt')).toHaveText('105,00 ₼');
  await expect(aynur.locator('.if-amt')).toHaveValue('12');
  expect(await page.evaluate(() => document.activeElement?.classList.contains('if-amt'))).toBe(true);
});
