// Two users on one page: the second never sees the first one's ledger, also when the backend
// cannot give the second one's.

import { expect, test } from '@playwright/test';
import { APP, cardNames, seededAccount, signIn } from './support';

test('after a sign-out, another user whose ledger fails to load sees an empty ledger, not the first one’s', async ({
  page,
}) => {
  const first = await seededAccount('first-user', [
    { name: 'Birinci Müştəri', phone: '0501112233', limit: 100, entries: [['borc', 40, '2026-06-01']] },
  ]);
  const second = await seededAccount('second-user');
  await page.goto(APP);
  await signIn(page, first.email, first.password);
  await expect.poll(() => cardNames(page)).toEqual(['Birinci Müştəri']);
  await page.click('#bnav [data-tab="settings"]');
  await page.click('.st-btn[data-action="logout"]');
  await expect(page.locator('#auth-screen')).toBeVisible();

  let failedReads = 0;
  await page.route('**/rest/v1/customers**', (route) => {
    failedReads++;
    return route.abort();
  });
  await signIn(page, second.email, second.password);
  await expect(page.locator('#app')).toBeVisible();
  await expect.poll(() => failedReads).toBeGreaterThan(0);
  await expect(page.locator('.ph-title')).toHaveText('Test Mağaza');
  expect(await cardNames(page)).toEqual([]);
  await expect(page.locator('#main')).not.toContainText('Birinci');
});
