// The customer, amount and shop-name dialogs over the demo shop, on a clock the test moves: their
// texts, the error box, the silent refusals, the limit question's three exits and the flying amount.

import { expect, type Page, test } from '@playwright/test';
import { HARNESS, shot } from './support';

const DAY = new Date('2026-07-10T12:00:00+04:00');

test.beforeEach(async ({ page }) => {
  await page.clock.install({ time: DAY });
  await page.goto(HARNESS);
  await page.click('#demo-btn');
  // Stopped, the clock moves only by runFor, however busy the machine.
  await page.clock.pauseAt(new Date('2026-07-10T12:01:00+04:00'));
});

/** Shows the detail view of the demo customer with this id. */
async function showDetail(page: Page, id: string): Promise<void> {
  await page.evaluate((sel) => {
    window.tarvela.UI.sel = sel;
    window.tarvela.renderAll();
  }, id);
  await expect(page.locator('.dv')).toBeVisible();
}

/** The dialog's fields as label, placeholder, kind and value. */
function fields(page: Page) {
  return page.locator('#overlay .m-fld').evaluateAll((els) =>
    els.map((el) => {
      const input = el.querySelector('input') as HTMLInputElement;
      return [el.querySelector('label')?.textContent, input.placeholder, input.type, input.value];
    }),
  );
}

const overlay = (page: Page) => page.locator('#overlay');

test('the new-customer dialog lists and marks what is missing, in order', async ({ page }) => {
  await page.click('[data-action="new"]');
  await expect(page.locator('.m-title')).toHaveText('Yeni Müştəri');
  expect(await fields(page)).toEqual([
    ['Ad Soyad', 'Məs: Əli Hüseynov', 'text', ''],
    ['Telefon (WhatsApp)', 'Məs: 0501234567', 'tel', ''],
    ['Nisyə Limiti (₼)', 'Məs: 100', 'text', ''],
  ]);
  await expect(page.locator('#m-err')).toBeHidden();
  await expect(page.locator('[data-action="m-save"]')).toHaveText('Əlavə Et');
  await page.clock.runFor(60);
  await expect(page.locator('#m-name')).toBeFocused();
  await page.screenshot({ path: shot('dialog-customer-new') });

  const marked = () => page.locator('#overlay input.bad').evaluateAll((els) => els.map((e) => e.id));
  const cases: [name: string, phone: string, limit: string, error: string, bad: string[]][] = [
    ['', '', '', 'Bütün xanaları doldurun: Ad Soyad, Telefon, Limit', ['m-name', 'm-phone', 'm-limit']],
    ['Aysel', '055', '0', 'Bütün xanaları doldurun: Limit', ['m-limit']],
    ['Aysel', '055', '-5', 'Bütün xanaları doldurun: Limit', ['m-limit']],
    ['   ', '055', '10', 'Bütün xanaları doldurun: Ad Soyad', ['m-name']],
    ['Aysel', '  ', '10', 'Bütün xanaları doldurun: Telefon', ['m-phone']],
  ];
  for (const [name, phone, limit, error, bad] of cases) {
    await page.fill('#m-name', name);
    await page.fill('#m-phone', phone);
    await page.fill('#m-limit', limit);
    await page.click('[data-action="m-save"]');
    await expect(page.locator('#m-err')).toHaveText(error);
    expect(await marked()).toEqual(bad);
  }
  await page.screenshot({ path: shot('dialog-customer-error') });

  // Enter does not submit.
  await page.fill('#m-name', '  Aysel Quliyeva ');
  await page.fill('#m-phone', ' 0551234567 ');
  await page.fill('#m-limit', '80');
  await page.press('#m-limit', 'Enter');
  await expect(overlay(page)).toHaveClass(/on/);

  await page.click('[data-action="m-save"]');
  await expect(overlay(page)).not.toHaveClass(/on/);
  await expect(page.locator('#toast')).toHaveText('Müştəri əlavə edildi');
  await expect(page.locator('.sec-lbl')).toHaveText('Müştərilər (6)');
  const added = await page.evaluate(() => {
    const c = window.tarvela.S.customers.at(-1);
    return c && [c.name, c.phone, c.limit, c.debt];
  });
  expect(added).toEqual(['Aysel Quliyeva', '0551234567', 80, 0]);
});

test('editing: the fields hold the customer, a limit of 0 shows empty and must be filled', async ({
  page,
}) => {
  await page.evaluate(() => {
    const c = window.tarvela.S.customers.find((x) => x.id === 'd2');
    if (c) c.limit = 0;
  });
  await showDetail(page, 'd2');
  await page.click('.dv-edit');
  await expect(page.locator('.m-title')).toHaveText('Müştərini Düzəlt');
  expect(await fields(page)).toEqual([
    ['Ad Soyad', 'Məs: Əli Hüseynov', 'text', 'Nərmin Qasımova'],
    ['Telefon (WhatsApp)', 'Məs: 0501234567', 'tel', '0557654321'],
    ['Nisyə Limiti (₼)', 'Məs: 100', 'text', ''],
  ]);
  await expect(page.locator('[data-action="m-save"]')).toHaveText('Yadda Saxla');
  await page.click('[data-action="m-save"]');
  await expect(page.locator('#m-err')).toHaveText('Bütün xanaları doldurun: Limit');

  await page.fill('#m-name', 'Nərmin Əliyeva');
  await page.fill('#m-limit', '300');
  await page.click('[data-action="m-save"]');
  await expect(page.locator('#toast')).toHaveText('Yeniləndi');
  await expect(page.locator('.dv-name')).toHaveText('Nərmin Əliyeva');
  await expect(page.locator('.dv-use')).toHaveText('Limit: 300,00 ₼ · 38% istifadə');
});

test('the amount dialog refuses an empty, zero or negative amount with a word and records nothing', async ({
  page,
}) => {
  await showDetail(page, 'd1');
  await page.click('.dv-borc');
  await expect(page.locator('.m-title')).toHaveText('Borc Əlavə Et');
  // A text field with the decimal keypad: a number field drops the decimal comma.
  expect(await page.locator('#m-amt').getAttribute('inputmode')).toBe('decimal');
  expect(await fields(page)).toEqual([
    ['Məbləğ (₼)', '0.00', 'text', ''],
    ['Qeyd', 'İstəyə görə', 'text', ''],
  ]);
  await expect(page.locator('[data-action="m-save"]')).toHaveText('Borcu Əlavə Et');
  await page.clock.runFor(60);
  await expect(page.locator('#m-amt')).toBeFocused();
  await page.screenshot({ path: shot('dialog-amount') });
  const said: [typed: string, toast: string][] = [
    ['', 'Məbləğ oxunmadı: rəqəmlə yazın, məsələn 12,50'],
    ['0', 'Məbləğ 0,00 ₼-dan böyük olmalıdır'],
    ['-5', 'Məbləğ oxunmadı: rəqəmlə yazın, məsələn 12,50'],
  ];
  for (const [amount, toast] of said) {
    await page.fill('#m-amt', amount);
    await page.click('[data-action="m-save"]');
    await expect(page.locator('.m-title')).toHaveText('Borc Əlavə Et');
    await expect(page.locator('#toast')).toHaveText(toast);
  }
  // Enter does not submit either.
  await page.fill('#m-amt', '5');
  await page.press('#m-amt', 'Enter');
  await expect(page.locator('.m-title')).toHaveText('Borc Əlavə Et');
  await expect(page.locator('#dv-hist .tx')).toHaveCount(4);
  await expect(page.locator('#dv-debt')).toHaveText('145,00 ₼');
});

test('a payment larger than the debt is recorded and flies up as a minus amount', async ({ page }) => {
  await showDetail(page, 'd4');
  await page.click('.dv-odenis');
  await expect(page.locator('.m-title')).toHaveText('Ödəniş Qeyd Et');
  await expect(page.locator('[data-action="m-save"]')).toHaveText('Ödənişi Qeyd Et');
  await page.fill('#m-amt', '12.5');
  await page.fill('#m-note', '  Nağd  ');
  await page.click('[data-action="m-save"]');
  await expect(overlay(page)).not.toHaveClass(/on/);
  await expect(page.locator('#toast')).toHaveText('Ödəniş qeyd edildi');
  await expect(page.locator('#dv-debt')).toHaveText('-12,50 ₼');
  await expect(page.locator('.dv-use')).toHaveText('Limit: 100,00 ₼ · 0% istifadə');
  await expect(page.locator('.dv-fill')).toHaveAttribute('style', 'width:0%');
  await expect(page.locator('#dv-hist .tx-day').first()).toHaveText('2026-07-10 · Nağd');

  const fly = page.locator('.fly');
  await expect(fly).toHaveText('\u221212,50 ₼');
  await expect(fly).toHaveClass(/odenis/);
  await expect(fly).toHaveCSS('color', 'rgb(95, 168, 130)');
  await page.clock.runFor(1000);
  await expect(fly).toHaveCount(0);
});

test('the limit question: "Ləğv Et", the close button and the backdrop record nothing; confirming does', async ({
  page,
}) => {
  await showDetail(page, 'd1');
  const ask = async () => {
    await page.click('.dv-borc');
    await page.fill('#m-amt', '60');
    await page.click('[data-action="m-save"]');
    await expect(page.locator('.m-title')).toHaveText('Limit Aşımı');
  };
  await ask();
  await expect(page.locator('.m-msg')).toHaveText(
    'Əli Hüseynov üçün bu borc limiti 5,00 ₼ aşır. Yeni borc 205,00 ₼ (limit: 200,00 ₼) olacaq. Davam edilsin?',
  );
  await expect(page.locator('#m-amt')).toHaveCount(0);
  await page.screenshot({ path: shot('dialog-limit-question') });

  const exits: [string, () => Promise<void>][] = [
    ['Ləğv Et', () => page.click('[data-action="m-cancel"]')],
    ['close button', () => page.click('.m-close')],
    ['backdrop', () => page.mouse.click(200, 40)],
  ];
  for (const [what, leave] of exits) {
    if (what !== 'Ləğv Et') await ask();
    await leave();
    await expect(overlay(page), what).not.toHaveClass(/on/);
    await expect(page.locator('#dv-debt'), what).toHaveText('145,00 ₼');
    await expect(page.locator('#dv-hist .tx'), what).toHaveCount(4);
    await expect(page.locator('#toast'), what).not.toHaveClass(/on/);
    await expect(page.locator('.fly'), what).toHaveCount(0);
  }

  await ask();
  const figure = await page.locator('#dv-debt').boundingBox();
  await page.click('[data-action="m-ok"]');
  await expect(page.locator('#toast')).toHaveText('Borc əlavə edildi');
  await expect(page.locator('#dv-debt')).toHaveText('205,00 ₼');
  await expect(page.locator('.dv-panel')).toHaveClass(/over/);
  await expect(page.locator('.dv-over')).toHaveText('Limit 5,00 ₼ aşılıb');
  const fly = page.locator('.fly');
  await expect(fly).toHaveText('+60,00 ₼');
  await expect(fly).toHaveCSS('color', 'rgb(212, 121, 95)');
  // Centred on the debt figure, its top edge on the figure's.
  const at = await fly.evaluate((el) => [Number.parseFloat(el.style.left), Number.parseFloat(el.style.top)]);
  expect(at[0]).toBeCloseTo((figure?.x ?? 0) + (figure?.width ?? 0) / 2, 0);
  expect(at[1]).toBeCloseTo(figure?.y ?? 0, 0);
  await page.screenshot({ path: shot('flying-amount') });
  await page.clock.runFor(1000);
  await expect(fly).toHaveCount(0);
});

test('the shop-name dialog: empty does nothing; a new name reaches the brand and the title', async ({
  page,
}) => {
  await page.click('#bnav [data-tab="settings"]');
  await page.click('[data-action="shop"]');
  await expect(page.locator('.m-title')).toHaveText('Mağaza Adı');
  expect(await fields(page)).toEqual([['Mağaza Adı', 'Məs: Əli Market', 'text', 'Demo Mağaza']]);
  await expect(page.locator('[data-action="m-save"]')).toHaveText('Yadda Saxla');
  await page.clock.runFor(100);
  await expect(page.locator('#m-shop')).not.toBeFocused();
  await page.screenshot({ path: shot('dialog-shop') });

  await page.fill('#m-shop', '   ');
  await page.click('[data-action="m-save"]');
  await expect(overlay(page)).toHaveClass(/on/);
  await expect(page.locator('#toast')).not.toHaveClass(/on/);

  await page.fill('#m-shop', ' Əli <Market> ');
  await page.click('[data-action="m-save"]');
  await expect(overlay(page)).not.toHaveClass(/on/);
  await expect(page.locator('#toast')).toHaveText('Ad yeniləndi');
  await expect(page.locator('#brand-text')).toHaveText('Əli <Market>');
  // The bottom bar comes back 60 ms after the field lost its focus.
  await page.clock.runFor(100);
  await page.click('#bnav [data-tab="customers"]');
  await expect(page.locator('.ph-title')).toHaveText('Əli <Market>');
});

test("a new customer's server id arriving while a dialog is open: the entry and the void still land on it", async ({
  page,
}) => {
  await page.evaluate(() => {
    window.tarvela.S.customers.push({
      id: 'tmp_1',
      name: 'Yeni Adam',
      phone: '0501112233',
      limit: 100,
      debt: 10,
      transactions: [{ id: 'tmp_2', type: 'borc', amount: 10, date: '2026-07-10' }],
    });
  });
  await showDetail(page, 'tmp_1');
  await page.click('.dv-borc');
  await page.fill('#m-amt', '5');
  await page.evaluate(() => window.tarvela.remapTempId('tmp_1', 777));
  await page.click('[data-action="m-save"]');
  await expect(page.locator('#toast')).toHaveText('Borc əlavə edildi');
  await expect(page.locator('#dv-debt')).toHaveText('15,00 ₼');

  // The question is open when the id comes; the view is drawn again under it.
  await page.evaluate(() => {
    const c = window.tarvela.S.customers.find((x) => x.id === 777);
    if (c) c.id = 'tmp_3';
    window.tarvela.UI.sel = 'tmp_3';
    window.tarvela.renderAll();
  });
  await page.locator('#dv-hist .tx-del').last().click();
  await page.evaluate(() => window.tarvela.remapTempId('tmp_3', 778));
  await expect(page.locator('#dv-hist .tx-del').first()).toHaveAttribute('data-cid', '778');
  await page.click('[data-action="m-ok"]');
  await expect(page.locator('#toast')).toHaveText('Əməliyyat silindi');
  await expect(page.locator('#dv-debt')).toHaveText('5,00 ₼');
  await expect(page.locator('#dv-hist .tx.void')).toHaveCount(1);
});

test('a field chosen before the dialog focuses its first one keeps the focus and what is typed', async ({
  page,
}) => {
  const cases: [open: string, first: string, chosen: string][] = [
    ['[data-action="new"]', '#m-name', '#m-phone'],
    ['[data-action="new"]', '#m-name', '#m-limit'],
  ];
  for (const [open, first, chosen] of cases) {
    await page.click(open);
    // Within the dialog's first 60 ms: the shopkeeper has already picked another field.
    await page.click(chosen);
    await page.keyboard.type('0557654321');
    await page.clock.runFor(100);
    await expect(page.locator(chosen)).toBeFocused();
    await expect(page.locator(chosen)).toHaveValue('0557654321');
    await expect(page.locator(first)).toHaveValue('');
    await page.click('#overlay [data-action="m-close"]');
  }
  await page.evaluate(() => {
    window.tarvela.UI.sel = 'd1';
    window.tarvela.renderAll();
  });
  await page.click('.dv-acts [data-action="borc"]');
  await page.click('#m-note');
  await page.keyboard.type('Çörək');
  await page.clock.runFor(100);
  await expect(page.locator('#m-note')).toBeFocused();
  await expect(page.locator('#m-note')).toHaveValue('Çörək');
  await expect(page.locator('#m-amt')).toHaveValue('');
});
