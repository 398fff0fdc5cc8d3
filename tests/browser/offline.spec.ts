// A start while the backend cannot be reached: a ledger kept on the device shows at once, before
// any call is answered; a sign-in with nothing kept says why it cannot go on.

import { expect, type Page, test } from '@playwright/test';
import { APP, cardNames, seededAccount, signIn } from './support';

/** Holds every data request unanswered, as a server that has gone away does until the time limit. */
async function holdDataRequests(page: Page): Promise<void> {
  await page.route('**/rest/v1/**', () => new Promise<void>(() => undefined));
}

test('a reopened page shows the kept ledger at once while no data request is answered', async ({ page }) => {
  const account = await seededAccount('kept-start', [
    { name: 'Saxlanan Müştəri', phone: '0501112233', limit: 100, entries: [['borc', 40, '2026-06-01']] },
  ]);
  await page.goto(APP);
  await signIn(page, account.email, account.password);
  await expect.poll(() => cardNames(page)).toEqual(['Saxlanan Müştəri']);

  await holdDataRequests(page);
  await page.reload();
  // Shown from the device: no answer has come, and none will.
  await expect(page.locator('#app')).toBeVisible();
  await expect.poll(() => cardNames(page)).toEqual(['Saxlanan Müştəri']);
  await expect(page.locator('#clist .cc-debt')).toHaveText('40,00 ₼');
});

test('a sign-in while the data API cannot be reached says why', async ({ page }) => {
  const account = await seededAccount('no-data-api');
  await page.goto(APP);
  await holdDataRequests(page);
  await signIn(page, account.email, account.password);
  // The shop row's read ends at the sync time limit (5 s) with a word, not in silence.
  await expect(page.locator('#amsg')).toHaveText(
    'Serverə qoşulmaq olmadı. İnternet bağlantısını yoxlayıb yenidən cəhd edin.',
    { timeout: 20_000 },
  );
  await expect(page.locator('#auth-screen')).toBeVisible();
});
