// The trash: a customer removed from its detail view waits there and comes back on restore, in
// the demo and against the server.

import { expect, type Page, test } from '@playwright/test';
import { APP, HARNESS, nodeClient, seededAccount, shot, signIn } from './support';

const DAY = new Date('2026-07-10T12:00:00+04:00');

/** Removes a customer through its card's profile link and the detail view's remove button. */
async function removeCustomer(page: Page, name: string): Promise<void> {
  await page.click('#bnav [data-tab="customers"]');
  await page.locator('.cc-row', { hasText: name }).click();
  await page.locator('.cc.open [data-action="profile"]').click();
  await page.click('.dv-remove');
  await page.click('[data-action="m-ok"]');
  await expect(page.locator('#clist')).toBeVisible();
}

test('the only removed customer is restored: toast, empty trash, back at the end of the ledger', async ({
  page,
}) => {
  await page.clock.install({ time: DAY });
  await page.goto(HARNESS);
  await page.click('#demo-btn');
  await page.click('#bnav [data-tab="trash"]');
  await expect(page.locator('.ph-title')).toHaveText('Silinmiş Müştərilər');
  await expect(page.locator('.tr-body')).toHaveText('Silinmiş müştəri yoxdur');
  await page.screenshot({ path: shot('trash-empty') });

  // Vaqif is over his limit; in the trash his avatar has the plain look.
  await removeCustomer(page, 'Vaqif Əsgərov');
  await page.click('#bnav [data-tab="trash"]');
  await expect(page.locator('.tr-row')).toHaveCount(1);
  await expect(page.locator('.tr-name')).toHaveText('Vaqif Əsgərov');
  await expect(page.locator('.tr-day')).toHaveText('Silinib: 2026-07-10');
  await expect(page.locator('.tr-row .av')).toHaveText('VƏ');
  expect(await page.locator('.tr-row .av').evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(
    'rgb(37, 37, 37)',
  );
  await expect(page.locator('.tr-btn')).toHaveText('Bərpa Et');
  await page.screenshot({ path: shot('trash-narrow') });
  await page.setViewportSize({ width: 1280, height: 860 });
  // Not narrowed to a column: the whole main area less its side padding.
  expect((await page.locator('.tr-row').boundingBox())?.width).toBe(1280 - 200 - 40);
  await page.screenshot({ path: shot('trash-wide') });

  await page.clock.pauseAt(new Date('2026-07-10T12:05:00+04:00'));
  await page.click('.tr-btn');
  await expect(page.locator('#toast')).toHaveText('Bərpa edildi');
  await expect(page.locator('#toast')).toHaveClass(/on/);
  await expect(page.locator('.tr-body')).toHaveText('Silinmiş müştəri yoxdur');
  expect(await page.evaluate(() => window.tarvela.S.customers.map((c) => c.name))).toEqual([
    'Əli Hüseynov',
    'Nərmin Qasımova',
    'Rəşad Məmmədov',
    'Günel Əliyeva',
    'Vaqif Əsgərov',
  ]);
  expect(await page.evaluate(() => window.tarvela.S.customers.at(-1)?.deletedAt)).toBeUndefined();
});

test('signed in: a removed customer is marked removed on the server and unmarked on restore', async ({
  page,
}) => {
  // Equal debts keep ledger order in the list, so the restored customer is seen at its end.
  const account = await seededAccount('trash', [
    { name: 'Aynur Babayeva', phone: '0501000001', limit: 100, entries: [] },
    { name: 'Cavid Rəhimov', phone: '0501000002', limit: 100, entries: [] },
    { name: 'Dilarə Quliyeva', phone: '0501000003', limit: 100, entries: [] },
  ]);
  const client = nodeClient();
  const signed = await client.auth.signInWithPassword({ email: account.email, password: account.password });
  expect(signed.error).toBeNull();
  const deletedAt = async () => {
    const { data, error } = await client.from('customers').select('name, deleted_at').order('id');
    if (error) throw new Error(error.message);
    return data.map((r) => [r.name, r.deleted_at]);
  };

  await page.clock.setFixedTime(DAY);
  await page.goto(APP);
  await signIn(page, account.email, account.password);
  // Sign-in and the first load share a busy machine with the other workers.
  await expect(page.locator('#clist .cc')).toHaveCount(3, { timeout: 30_000 });
  await removeCustomer(page, 'Aynur Babayeva');
  await expect(page.locator('#clist .cc-name')).toHaveText(['Cavid Rəhimov', 'Dilarə Quliyeva']);
  await expect.poll(deletedAt).toEqual([
    ['Aynur Babayeva', '2026-07-10'],
    ['Cavid Rəhimov', null],
    ['Dilarə Quliyeva', null],
  ]);

  await page.click('#bnav [data-tab="trash"]');
  await expect(page.locator('.tr-name')).toHaveText('Aynur Babayeva');
  await page.click('.tr-btn');
  await expect(page.locator('.tr-body')).toHaveText('Silinmiş müştəri yoxdur');
  await expect.poll(deletedAt).toEqual([
    ['Aynur Babayeva', null],
    ['Cavid Rəhimov', null],
    ['Dilarə Quliyeva', null],
  ]);
  await page.click('#bnav [data-tab="customers"]');
  await expect(page.locator('#clist .cc-name')).toHaveText([
    'Cavid Rəhimov',
    'Dilarə Quliyeva',
    'Aynur Babayeva',
  ]);
  await client.auth.signOut();
});
