// The customer detail view over the demo shop on a fixed day: its figures for every kind of
// customer, voiding from the view and from a card, removing, the two layouts; and one signed-in
// round trip whose rows are read back from the server.

import { expect, type Page, test } from '@playwright/test';
import { APP, HARNESS, nodeClient, seededAccount, shot, signIn } from './support';

const DAY = new Date('2026-07-10T12:00:00+04:00');

async function openDemo(page: Page, path = HARNESS): Promise<void> {
  await page.clock.setFixedTime(DAY);
  await page.goto(path);
  await page.click('#demo-btn');
  await expect(page.locator('#app')).toBeVisible();
}

function card(page: Page, name: string) {
  return page.locator('#clist .cc').filter({ has: page.locator('.cc-name', { hasText: name }) });
}

/** Opens the customer's card and follows its "Tam profil" link. */
async function openDetail(page: Page, name: string): Promise<void> {
  await card(page, name).locator('.cc-row').click();
  await card(page, name).locator('[data-action="profile"]').click();
  await expect(page.locator('.dv-name')).toHaveText(name);
}

/** The history as "type amount" lines, top to bottom, voided ones marked. */
async function history(page: Page): Promise<string[]> {
  return page
    .locator('#dv-hist .tx')
    .evaluateAll((els) =>
      els.map(
        (e) =>
          `${e.querySelector('.tx-tl')?.textContent} ${e.querySelector('.tx-amt')?.textContent}` +
          `${e.classList.contains('void') ? ' void' : ''}`,
      ),
    );
}

test('an over-limit customer: figures, risk, actions and the history newest first', async ({ page }) => {
  await openDemo(page);
  await openDetail(page, 'Rəşad Məmmədov');
  await expect(page.locator('.dv-sub')).toHaveText('3 əməliyyat · 0709998877');
  await expect(page.locator('.dv-lbl')).toHaveText('Cari Borc');
  await expect(page.locator('.dv-lbl')).toHaveJSProperty('innerText', 'CARİ BORC');
  await expect(page.locator('.dv-panel')).toHaveClass(/over/);
  await expect(page.locator('#dv-debt')).toHaveText('260,00 ₼');
  await expect(page.locator('.dv-use')).toHaveText('Limit: 250,00 ₼ · 100% istifadə');
  await expect(page.locator('.dv-over')).toHaveText('Limit 10,00 ₼ aşılıb');
  await expect(page.locator('.dv-risk .rtag.high')).toHaveText('Yüksək riskli müştəri');
  await expect(page.locator('.dv-days')).toHaveText('35 gündür ödəniş edilməyib');
  await expect(page.locator('.dv-act')).toHaveText([
    'Borc Əlavə Et',
    'Ödəniş Qeyd Et',
    'Düzəliş Et',
    'Müştərini Sil',
  ]);
  await expect(page.locator('.dv-hl')).toHaveText('Əməliyyat Tarixi');
  expect(await history(page)).toEqual(['Ödəniş -40,00 ₼', 'Borc +300,00 ₼', 'Borc +150,00 ₼ void']);
  const voided = page.locator('#dv-hist .tx.void');
  await expect(voided.locator('.tx-tag')).toHaveText('silinib');
  await expect(voided.locator('.tx-del')).toHaveCount(0);
  await expect(voided).toHaveCSS('opacity', '0.55');
  await expect(page.locator('#dv-hist .tx-del')).toHaveCount(2);
  // No navigation item is marked while a customer is shown.
  await expect(page.locator('[data-tab].on')).toHaveCount(0);
  await page.screenshot({ path: shot('detail-over-narrow') });

  await page.setViewportSize({ width: 1200, height: 820 });
  const panel = await page.locator('.dv-panel').boundingBox();
  const acts = await page.locator('.dv-acts').boundingBox();
  const main = await page.locator('#main').boundingBox();
  expect(panel?.width).toBe(640);
  expect(acts?.width).toBe(680);
  // Both columns are centred in the main area.
  const mid = (main?.x ?? 0) + (main?.width ?? 0) / 2;
  expect(Math.abs((panel?.x ?? 0) + 320 - mid)).toBeLessThan(1);
  expect(Math.abs((acts?.x ?? 0) + 340 - mid)).toBeLessThan(1);
  await page.screenshot({ path: shot('detail-over-wide') });

  await page.click('.dv-back');
  await expect(page.locator('.cv')).toBeVisible();
  await expect(page.locator('[data-tab="customers"].on')).toHaveCount(2);
});

test('usage share rounds halves up; no debt shows 0 %, an empty bar and no risk line', async ({ page }) => {
  await openDemo(page);
  // 145 of 200 is 72.5 %; entered by the card's link to all entries.
  await card(page, 'Əli Hüseynov').locator('.cc-row').click();
  await card(page, 'Əli Hüseynov').locator('[data-action="all"]').click();
  await expect(page.locator('.dv-name')).toHaveText('Əli Hüseynov');
  await expect(page.locator('.dv-use')).toHaveText('Limit: 200,00 ₼ · 73% istifadə');
  await expect(page.locator('.dv-panel')).not.toHaveClass(/over/);
  await expect(page.locator('.dv-over')).toHaveCount(0);
  await page.screenshot({ path: shot('detail-narrow') });
  await page.setViewportSize({ width: 1200, height: 820 });
  await page.screenshot({ path: shot('detail-wide') });
  await page.setViewportSize({ width: 420, height: 820 });

  await page.click('.dv-back');
  await openDetail(page, 'Günel Əliyeva');
  await expect(page.locator('#dv-debt')).toHaveText('0,00 ₼');
  await expect(page.locator('.dv-use')).toHaveText('Limit: 100,00 ₼ · 0% istifadə');
  await expect(page.locator('.dv-fill')).toHaveAttribute('style', 'width:0%');
  await expect(page.locator('.dv-risk')).toHaveCount(0);

  // A middle risk shows its line too.
  await page.click('.dv-back');
  await openDetail(page, 'Vaqif Əsgərov');
  await expect(page.locator('.dv-risk .rtag.mid')).toBeVisible();
  await expect(page.locator('.dv-days')).toHaveText(/^\d+ gündür ödəniş edilməyib$/);
});

test('a selection that names no active customer shows only "Tapılmadı"; the navigation leads away', async ({
  page,
}) => {
  await openDemo(page);
  await page.evaluate(() => {
    window.tarvela.UI.sel = 'yoxdur';
    window.tarvela.renderAll();
  });
  await expect(page.locator('#main')).toHaveText('Tapılmadı');
  await page.click('#bnav [data-tab="customers"]');
  await expect(page.locator('.cv')).toBeVisible();
});

test('voiding from the detail view strikes the entry through and changes debt and usage', async ({
  page,
}) => {
  await openDemo(page);
  await openDetail(page, 'Əli Hüseynov');
  const newest = page.locator('#dv-hist .tx').first();

  // The backdrop closes the question and leaves the entry as it was.
  await newest.locator('.tx-del').click();
  await expect(page.locator('.m-title')).toHaveText('Əməliyyatı Sil');
  await expect(page.locator('.m-msg')).toHaveText(
    'Bu əməliyyat silinsin? Məbləğ borcdan geri çıxılacaq, əməliyyat üzərindən xətt çəkiləcək.',
  );
  await expect(page.locator('.m-row button')).toHaveText(['Ləğv Et', 'Bəli, Sil']);
  await page.mouse.click(200, 40);
  await expect(page.locator('#overlay')).not.toHaveClass(/on/);
  await expect(newest).not.toHaveClass(/void/);
  await expect(page.locator('#dv-debt')).toHaveText('145,00 ₼');

  await newest.locator('.tx-del').click();
  await page.click('[data-action="m-ok"]');
  await expect(page.locator('#toast')).toHaveText('Əməliyyat silindi');
  await expect(newest).toHaveClass(/void/);
  await expect(newest.locator('.tx-tag')).toHaveText('silinib');
  await expect(newest.locator('.tx-del')).toHaveCount(0);
  await expect(newest.locator('.tx-amt')).toHaveCSS('text-decoration-line', 'line-through');
  await expect(page.locator('#dv-debt')).toHaveText('120,00 ₼');
  await expect(page.locator('.dv-use')).toHaveText('Limit: 200,00 ₼ · 60% istifadə');
  // Voided entries still count in the header.
  await expect(page.locator('.dv-sub')).toHaveText('4 əməliyyat · 0501234567');
});

test('voiding from a card changes only that card and the summary', async ({ page }) => {
  await openDemo(page);
  const ali = card(page, 'Əli Hüseynov');
  await ali.locator('.cc-row').click();
  await page.evaluate(() => {
    for (const el of document.querySelectorAll('#clist .cc'))
      (el as HTMLElement & { kept?: boolean }).kept = true;
  });
  const del = ali.locator('.recent .tx-del').first();
  await del.scrollIntoViewIfNeeded();
  const scrolled = await page.evaluate(() => window.scrollY);
  expect(scrolled).toBeGreaterThan(0);

  await del.click();
  await page.click('[data-action="m-ok"]');
  await expect(page.locator('#toast')).toHaveText('Əməliyyat silindi');
  await expect(ali.locator('.cc-debt')).toHaveText('120,00 ₼');
  await expect(ali.locator('.recent .tx').first()).toHaveClass(/void/);
  await expect(page.locator('#tot-amt')).toHaveText('705,00 ₼');
  // Every card is the one drawn before, in the same order, and the card stays open.
  const kept = await page.evaluate(() =>
    [...document.querySelectorAll('#clist .cc')].map(
      (el) => (el as HTMLElement & { kept?: boolean }).kept === true,
    ),
  );
  expect(kept).toEqual([true, true, true, true, true]);
  await expect(ali).toHaveClass(/open/);
  expect(await page.evaluate(() => window.scrollY)).toBe(scrolled);
  await expect(page.locator('.cv')).toBeVisible();
});

test('a long history is drawn as the page nears its end; a void keeps what is drawn and the scroll', async ({
  page,
}) => {
  await openDemo(page);
  await page.evaluate(() => {
    const transactions = Array.from({ length: 150 }, (_, i) => ({
      id: `long-${i}`,
      type: 'borc' as const,
      amount: i + 1,
      date: '2026-07-01',
    }));
    window.tarvela.S.customers.push({
      id: 'long',
      name: 'Uzun Tarix',
      phone: '',
      limit: 100_000,
      debt: 11_325,
      transactions,
    });
    window.tarvela.UI.sel = 'long';
    window.tarvela.renderAll();
  });
  await expect(page.locator('.dv-sub')).toHaveText('150 əməliyyat');
  const entries = page.locator('#dv-hist .tx');
  const drawnCount = await entries.count();
  expect(drawnCount).toBeLessThan(150);
  // Newest first: the last entry recorded (150 ₼) on top.
  await expect(entries.first().locator('.tx-amt')).toHaveText('+150,00 ₼');

  // Scrolling to the end draws the rest, oldest last.
  await expect(async () => {
    await page.mouse.wheel(0, 20_000);
    await expect(entries).toHaveCount(150, { timeout: 500 });
  }).toPass();
  await expect(entries.last().locator('.tx-amt')).toHaveText('+1,00 ₼');
  await expect(page.locator('#dv-more')).toHaveCount(0);

  const old = entries.nth(140);
  await old.scrollIntoViewIfNeeded();
  const scrolled = await page.evaluate(() => window.scrollY);
  await old.locator('.tx-del').click();
  await page.click('[data-action="m-ok"]');
  await expect(entries.nth(140)).toHaveClass(/void/);
  await expect(entries).toHaveCount(150);
  expect(await page.evaluate(() => window.scrollY)).toBe(scrolled);
  await expect(page.locator('#dv-debt')).toHaveText('11.315,00 ₼');
});

test('removing the customer from the detail view returns to the list without it', async ({ page }) => {
  await openDemo(page);
  await openDetail(page, 'Nərmin Qasımova');
  await page.click('.dv-remove');
  await expect(page.locator('.m-title')).toHaveText('Müştərini Sil');
  await expect(page.locator('.m-msg')).toHaveText('Nərmin Qasımova silinsin?');
  await expect(page.locator('.m-msg b')).toHaveText('Nərmin Qasımova');
  await page.click('[data-action="m-ok"]');
  await expect(page.locator('#toast')).toHaveText('Silindi');
  await expect(page.locator('.cv')).toBeVisible();
  await expect(page.locator('#clist .cc-name')).toHaveCount(4);
  await expect(card(page, 'Nərmin Qasımova')).toHaveCount(0);
  await expect(page.locator('.sec-lbl')).toHaveText('Müştərilər (4)');
});

test('signed in: add, debt, void, edit and remove reach the backend as exactly those rows', async ({
  page,
}) => {
  const account = await seededAccount('detail');
  await page.goto(APP);
  await signIn(page, account.email, account.password);
  await expect(page.locator('.cv')).toBeVisible();

  await page.click('[data-action="new"]');
  await page.fill('#m-name', 'Səbinə Rəhimova');
  await page.fill('#m-phone', '0551112233');
  await page.fill('#m-limit', '100');
  await page.click('[data-action="m-save"]');
  await expect(page.locator('#clist .cc')).toHaveCount(1);
  await openDetail(page, 'Səbinə Rəhimova');
  await expect(page.locator('#dv-hist')).toHaveText('Hələ əməliyyat yoxdur');

  await page.click('.dv-borc');
  await page.fill('#m-amt', '30');
  await page.fill('#m-note', 'Un');
  await page.click('[data-action="m-save"]');
  await expect(page.locator('#dv-debt')).toHaveText('30,00 ₼');
  await page.locator('#dv-hist .tx-del').click();
  await page.click('[data-action="m-ok"]');
  await expect(page.locator('#dv-debt')).toHaveText('0,00 ₼');

  await page.click('.dv-edit');
  await expect(page.locator('#m-name')).toHaveValue('Səbinə Rəhimova');
  await page.fill('#m-name', 'Səbinə Quliyeva');
  await page.fill('#m-limit', '150');
  await page.click('[data-action="m-save"]');
  await expect(page.locator('.dv-name')).toHaveText('Səbinə Quliyeva');

  await page.click('.dv-remove');
  await page.click('[data-action="m-ok"]');
  await expect(page.locator('#clist')).toHaveText('Müştəri yoxdur');

  const client = nodeClient();
  const signed = await client.auth.signInWithPassword({ email: account.email, password: account.password });
  expect(signed.error).toBeNull();
  const rows = async () => {
    const customers = await client.from('customers').select('name, phone, debt_limit, debt, deleted_at');
    const entries = await client.from('transactions').select('type, amount, note, voided');
    return { customers: customers.data, entries: entries.data };
  };
  await expect.poll(rows, { timeout: 20_000 }).toEqual({
    customers: [
      {
        name: 'Səbinə Quliyeva',
        phone: '0551112233',
        debt_limit: 150,
        debt: 0,
        deleted_at: expect.stringMatching(/^\d{4}-\d{2}-\d{2}$/),
      },
    ],
    entries: [{ type: 'borc', amount: 30, note: 'Un', voided: true }],
  });
});
