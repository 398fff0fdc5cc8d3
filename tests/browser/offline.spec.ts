// A start while the backend cannot be reached: a ledger kept on the device shows at once, before
// any call is answered, and the sync indicator never claims "Sinxron" before the server has
// answered; a sign-in with nothing kept says why it cannot go on.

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

for (const last of ['on', 'off', null]) {
  test(`a page reopened while the server is down never shows "Sinxron" (last known state: ${last ?? 'none'})`, async ({
    page,
  }) => {
    const account = await seededAccount(`pill-${last ?? 'none'}`, [
      { name: 'Saxlanan Müştəri', phone: '0501112233', limit: 100, entries: [['borc', 40, '2026-06-01']] },
    ]);
    // Every state the indicator shows, from the markup's first on.
    await page.addInitScript(() => {
      const seen: string[] = [];
      (window as unknown as { pillStates: string[] }).pillStates = seen;
      const note = (): void => {
        const state = document.getElementById('sync-pill')?.dataset.state;
        if (state && seen.at(-1) !== state) seen.push(state);
      };
      document.addEventListener('DOMContentLoaded', note);
      new MutationObserver(note).observe(document, {
        subtree: true,
        attributes: true,
        attributeFilter: ['data-state'],
      });
    });
    const states = () => page.evaluate(() => (window as unknown as { pillStates: string[] }).pillStates);
    await page.goto(APP);
    await signIn(page, account.email, account.password);
    await expect.poll(() => cardNames(page)).toEqual(['Saxlanan Müştəri']);
    // The control: with the server answering, the record does show "on".
    await expect.poll(states).toContain('on');

    await page.evaluate((state) => {
      if (state === null) localStorage.removeItem('tvl_sync_last');
      else localStorage.setItem('tvl_sync_last', state);
    }, last);
    await page.route(/\/(rest|auth)\/v1\//, (route) => route.abort('connectionrefused'));
    await page.reload();
    await expect.poll(() => cardNames(page)).toEqual(['Saxlanan Müştəri']);
    // The client tries each read again a few times before it gives up; the pending state may show meanwhile.
    await expect(page.locator('#sync-lbl')).toHaveText('Oflayn', { timeout: 40_000 });
    const seen = await states();
    // What the first paint shows: pending when the server answered last time, else "Oflayn".
    expect(seen[0]).toBe(last === 'on' ? 'sync' : 'off');
    expect(seen).not.toContain('on');
  });
}
