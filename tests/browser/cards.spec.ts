// The customer card that opens in place: its panel and centring scroll, the band watch, the quick
// actions, the inline entry form with the limit question, and the amount badge. The page's clock
// is stopped, so timers and animation frames move only when the test moves them.

import { expect, type Locator, type Page, test } from '@playwright/test';
import { HARNESS, shot } from './support';

const DAY = new Date('2026-07-10T12:00:00+04:00');
const BY_DEBT = ['Rəşad Məmmədov', 'Vaqif Əsgərov', 'Əli Hüseynov', 'Nərmin Qasımova', 'Günel Əliyeva'];

/** The demo shop on the harness page, its clock stopped. */
async function openDemo(page: Page): Promise<void> {
  await page.clock.install({ time: DAY });
  await page.goto(HARNESS);
  await page.click('#demo-btn');
  await expect(page.locator('#clist .cc')).toHaveCount(5);
  await page.clock.pauseAt(new Date(DAY.getTime() + 60_000));
}

/** A shop of `n` customers, one debt entry each, drawn afresh. */
async function longShop(page: Page, n: number): Promise<void> {
  await page.evaluate((count) => {
    const { S, renderAll } = window.tarvela;
    S.customers = Array.from({ length: count }, (_, i) => ({
      id: 1000 + i,
      name: `Müştəri ${i + 1}`,
      phone: '',
      limit: 1000,
      debt: 500 - i,
      transactions: [{ id: 5000 + i, type: 'borc' as const, amount: 500 - i, date: '2026-07-01', note: '' }],
    }));
    renderAll();
  }, n);
}

/** The card of the customer with exactly this name. */
function card(page: Page, name: string): Locator {
  return page.locator('#clist .cc', { has: page.locator('.cc-name', { hasText: new RegExp(`^${name}$`) }) });
}

/** A quick-action button of a card. */
function qa(wrap: Locator, kind: string): Locator {
  return wrap.locator(`.qa-b[data-kind="${kind}"]`);
}

/** Opens a card by its row and lets the opening run to its end. */
async function openCard(page: Page, name: string): Promise<Locator> {
  const wrap = card(page, name);
  await wrap.locator('.cc-row').click();
  await page.clock.runFor(500);
  await expect(wrap).toHaveClass(/open/);
  return wrap;
}

function openIds(page: Page): Promise<string[]> {
  return page.evaluate(() => [...window.tarvela.UI.expanded]);
}

/** Every intersection watch made before this has delivered its reports for the current layout. */
async function watchesReported(page: Page): Promise<void> {
  await page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        const probe = new IntersectionObserver(() => {
          probe.disconnect();
          resolve();
        });
        probe.observe(document.body);
      }),
  );
}

async function txCount(page: Page, id: string): Promise<number> {
  return page.evaluate(
    (cid) => window.tarvela.S.customers.find((c) => String(c.id) === cid)?.transactions.length ?? -1,
    id,
  );
}

test('a card opens with its panel grown over 0.4 s; one open at a time; its row closes it', async ({
  page,
}) => {
  await openDemo(page);
  const resad = card(page, 'Rəşad Məmmədov');
  const panel = resad.locator('.cc-panel');
  await resad.locator('.cc-row').click();
  await expect(resad).toHaveClass(/open/);
  // Measured once, held at 0 until the next frame, then grown to its height, then let go.
  await expect(panel).toHaveAttribute('style', /height: 0px/);
  await page.clock.runFor(20);
  const grown = await panel.evaluate((el) => el.style.height);
  expect(grown).toMatch(/^[1-9]\d*px$/);
  expect(await panel.evaluate((el) => el.style.transition)).toContain('cubic-bezier(0.16, 1, 0.3, 1)');
  await page.clock.runFor(400);
  expect(await panel.evaluate((el) => el.style.height)).toBe('');
  expect(await panel.evaluate((el) => (el as HTMLElement).offsetHeight)).toBe(Number.parseInt(grown, 10));
  await expect(resad.locator('.qa-b')).toHaveText(['Borc', 'Ödəniş', 'Düzəlt', 'Sil', 'Xatırlat']);
  await page.screenshot({ path: shot('card-open') });

  // Another card opens; the first closes, still looking open until 360 ms have passed.
  const vaqif = card(page, 'Vaqif Əsgərov');
  await vaqif.locator('.cc-row').click();
  expect(await openIds(page)).toEqual(['d5']);
  await expect(panel).toHaveAttribute('style', /height: 0px/);
  await page.clock.runFor(340);
  await expect(resad).toHaveClass(/open/);
  await page.clock.runFor(30);
  await expect(resad).not.toHaveClass(/open/);
  await expect(panel).toBeEmpty();
  await expect(vaqif).toHaveClass(/open/);

  await vaqif.locator('.cc-row').click();
  expect(await openIds(page)).toEqual([]);
  await page.clock.runFor(400);
  await expect(page.locator('.cc.open')).toHaveCount(0);
});

test('an opening card is scrolled to the middle; near the top the scroll never goes above 0', async ({
  page,
}) => {
  await openDemo(page);
  await longShop(page, 30);
  await page.evaluate(() => {
    const calls: number[] = [];
    (window as unknown as { scrolls: number[] }).scrolls = calls;
    const scrollTo = window.scrollTo.bind(window);
    window.scrollTo = ((x: number, y: number) => {
      calls.push(y);
      scrollTo(x, y);
    }) as typeof window.scrollTo;
  });
  const scrolls = () => page.evaluate(() => (window as unknown as { scrolls: number[] }).scrolls.splice(0));

  const mid = await openCard(page, 'Müştəri 12');
  const [centre, half] = await mid.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return [(r.top + r.bottom) / 2, window.innerHeight / 2];
  });
  expect(Math.abs(centre - half)).toBeLessThan(4);
  const steps = await scrolls();
  expect(steps.length).toBeGreaterThan(10);

  // In search mode the first card sits just under the search box: its middle lies above the
  // window's, so the scroll goes to the top and no further.
  await page.evaluate(() => {
    const { UI, renderAll } = window.tarvela;
    UI.expanded.clear();
    UI.searching = true;
    renderAll();
    window.scrollTo(0, 120);
  });
  await scrolls();
  await openCard(page, 'Müştəri 1');
  const up = await scrolls();
  expect(up.length).toBeGreaterThan(10);
  expect(Math.min(...up)).toBe(0);
  expect(up.at(-1)).toBe(0);
  expect(await page.evaluate(() => window.scrollY)).toBe(0);
});

test('the band watch closes an open card scrolled out of the middle, not one with a form', async ({
  page,
}) => {
  await openDemo(page);
  await longShop(page, 30);
  const plain = await openCard(page, 'Müştəri 10');
  await watchesReported(page);
  await page.evaluate(() => window.scrollBy(0, 2000));
  await watchesReported(page);
  expect(await openIds(page)).toEqual([]);
  await page.clock.runFor(400);
  await expect(plain).not.toHaveClass(/open/);

  const withForm = await openCard(page, 'Müştəri 20');
  await qa(withForm, 'borc').click();
  await watchesReported(page);
  await page.evaluate(() => window.scrollTo(0, 0));
  await watchesReported(page);
  await page.clock.runFor(400);
  await expect(withForm).toHaveClass(/open/);
  await expect(withForm.locator('.if')).toHaveCount(1);
  expect(await openIds(page)).toEqual(['1019']);
});

test('a card opened in the bottom strip stays open until it has been inside the band', async ({ page }) => {
  await openDemo(page);
  await longShop(page, 30);
  // Scrolled so that one card's top just shows at the bottom edge.
  const name = await page.evaluate(() => {
    for (const el of document.querySelectorAll<HTMLElement>('#clist .cc')) {
      const r = el.getBoundingClientRect();
      if (r.top > window.innerHeight * 0.9 && r.top < window.innerHeight - 20) {
        return el.querySelector('.cc-name')?.textContent ?? '';
      }
    }
    const first = document.querySelector<HTMLElement>('#clist .cc:nth-child(8)');
    if (!first) return '';
    window.scrollTo(0, first.getBoundingClientRect().top + window.scrollY - window.innerHeight + 30);
    return first.querySelector('.cc-name')?.textContent ?? '';
  });
  expect(name).not.toBe('');
  const low = card(page, name);
  await low.locator('.cc-row').click();
  // The watch reports the card in the strip before the scroll has moved it: it stays open.
  await watchesReported(page);
  await watchesReported(page);
  expect(await openIds(page)).toEqual([await low.getAttribute('data-id')]);
  await page.clock.runFor(500);
  await watchesReported(page);
  await expect(low).toHaveClass(/open/);
  // Once in the middle, scrolling it away closes it.
  await page.evaluate(() => window.scrollBy(0, -2000));
  await watchesReported(page);
  expect(await openIds(page)).toEqual([]);
});

test('a long list draws its cards in parts as its end comes near, in order, to the last', async ({
  page,
}) => {
  await openDemo(page);
  await longShop(page, 100);
  const cards = page.locator('#clist .cc');
  expect(await cards.count()).toBeLessThan(100);
  await expect(async () => {
    await page.mouse.wheel(0, 20_000);
    await expect(cards).toHaveCount(100, { timeout: 500 });
  }).toPass();
  const names = await page.locator('#clist .cc-name').allTextContents();
  expect(names).toEqual(Array.from({ length: 100 }, (_, i) => `Müştəri ${i + 1}`));
  await expect(page.locator('#clist-more')).toHaveCount(0);
});

test('Borc opens the debt form; Ödəniş cross-fades and focuses; Ödəniş again closes it', async ({ page }) => {
  await openDemo(page);
  const ali = await openCard(page, 'Əli Hüseynov');
  const slot = ali.locator('.form-slot');
  const borc = qa(ali, 'borc');
  const odenis = qa(ali, 'odenis');

  await borc.click();
  await expect(slot.locator('.if-ban')).toHaveText('BORC ƏLAVƏ EDİLİR — Əli Hüseynov');
  await expect(slot.locator('.if-go')).toHaveText('Borcu Əlavə Et');
  await expect(slot.locator('.if-amt')).toHaveAttribute('inputmode', 'decimal');
  await expect(slot.locator('.if-amt')).toHaveAttribute('placeholder', '0.00');
  await expect(slot.locator('.if-note')).toHaveAttribute('placeholder', 'İstəyə görə');
  expect(await slot.locator('.if-lbl').allInnerTexts()).toEqual(['MƏBLƏĞ (₼)', 'QEYD']);
  await expect(slot.locator('.if-cancel')).toHaveText('Ləğv et');
  await expect(borc).toHaveClass(/on/);
  await page.clock.runFor(500);
  await expect(slot.locator('.if-amt')).not.toBeFocused();
  expect(await slot.evaluate((el) => el.getAttribute('style') ?? '')).toBe('');
  await page.screenshot({ path: shot('card-debt-form') });

  await odenis.click();
  await expect(odenis).toHaveClass(/on/);
  await expect(borc).not.toHaveClass(/on/);
  expect(await page.evaluate(() => window.tarvela.UI.activeForm.get('d1'))).toBe('odenis');
  await page.clock.runFor(140);
  await expect(slot.locator('.if.borc')).toHaveCount(1);
  await page.clock.runFor(20);
  await expect(slot.locator('.if-ban')).toHaveText('ÖDƏNİŞ QEYD EDİLİR — Əli Hüseynov');
  await expect(slot.locator('.if-go')).toHaveText('Ödənişi Qeyd Et');
  await page.clock.runFor(190);
  await expect(slot.locator('.if-amt')).not.toBeFocused();
  await page.clock.runFor(40);
  await expect(slot.locator('.if-amt')).toBeFocused();
  await page.screenshot({ path: shot('card-payment-form') });

  await odenis.click();
  await expect(odenis).not.toHaveClass(/on/);
  expect(await page.evaluate(() => window.tarvela.UI.activeForm.size)).toBe(0);
  await page.clock.runFor(310);
  await expect(slot).toBeEmpty();
  await expect(ali).toHaveClass(/open/);

  // The cancel link closes the form the same way.
  await borc.click();
  await page.clock.runFor(400);
  await slot.locator('.if-cancel').click();
  await page.clock.runFor(310);
  await expect(slot).toBeEmpty();
  await expect(borc).not.toHaveClass(/on/);
  await expect(ali).toHaveClass(/open/);
});

test('an empty, zero or negative amount is refused with a word and focuses the amount field', async ({
  page,
}) => {
  await openDemo(page);
  const ali = await openCard(page, 'Əli Hüseynov');
  await qa(ali, 'odenis').click();
  await page.clock.runFor(500);
  const amount = ali.locator('.if-amt');
  const said: [typed: string, toast: string][] = [
    ['', 'Məbləğ oxunmadı: rəqəmlə yazın, məsələn 12,50'],
    ['0', 'Məbləğ 0,00 ₼-dan böyük olmalıdır'],
    ['-5', 'Məbləğ oxunmadı: rəqəmlə yazın, məsələn 12,50'],
  ];
  for (const [typed, toast] of said) {
    await amount.fill(typed);
    await ali.locator('.if-note').focus();
    await ali.locator('.if-go').click();
    await expect(amount).toBeFocused();
    await expect(page.locator('#toast')).toHaveText(toast);
  }
  expect(await txCount(page, 'd1')).toBe(4);
  await expect(ali.locator('.if')).toHaveCount(1);
});

test('Enter in the note records the entry; card and summary change in place, the list is kept', async ({
  page,
}) => {
  await openDemo(page);
  await page.evaluate(() => {
    const w = window as unknown as { listBefore: Element | null; cardBefore: Element | null };
    w.listBefore = document.getElementById('clist');
    w.cardBefore = document.querySelector('#clist .cc[data-id="d3"]');
  });
  const resad = await openCard(page, 'Rəşad Məmmədov');
  await qa(resad, 'odenis').click();
  await page.clock.runFor(400);
  await resad.locator('.if-amt').fill('200.005');
  await resad.locator('.if-note').fill('  Nağd  ');
  await resad.locator('.if-note').press('Enter');
  // A second Enter already on its way to the closing form (which the focus has left) records
  // nothing more.
  await resad.locator('.if-note').dispatchEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });

  await expect(page.locator('#toast')).toHaveText('Ödəniş qeyd edildi');
  expect(await txCount(page, 'd3')).toBe(4);
  const last = await page.evaluate(() =>
    window.tarvela.S.customers.find((c) => c.id === 'd3')?.transactions.at(-1),
  );
  expect(last).toMatchObject({ type: 'odenis', amount: 200.01, note: 'Nağd' });
  await expect(resad.locator('.cc-debt')).toHaveText('59,99 ₼');
  await expect(resad).not.toHaveClass(/over/);
  await expect(resad.locator('.tx').first()).toContainText('Nağd');
  await expect(page.locator('#tot-amt')).toHaveText('529,99 ₼');
  await expect(page.locator('#n-over')).toHaveText('1');
  // Paid off most of the debt today: no longer high risk but reliable.
  await expect(page.locator('#n-high')).toHaveText('0');
  await expect(page.locator('#n-low')).toHaveText('2');
  await expect(resad.locator('.cc-delta')).toHaveText('\u2212200,01 ₼');
  expect(await page.evaluate(() => window.tarvela.UI.activeForm.size)).toBe(0);
  await expect(qa(resad, 'odenis')).not.toHaveClass(/on/);
  await page.clock.runFor(310);
  await expect(resad.locator('.form-slot')).toBeEmpty();
  await expect(resad).toHaveClass(/open/);

  // Its new debt would sort it fourth; it stays first, in the same list and the same card.
  expect(await page.locator('#clist .cc-name').allInnerTexts()).toEqual(BY_DEBT);
  expect(
    await page.evaluate(() => {
      const w = window as unknown as { listBefore: Element | null; cardBefore: Element | null };
      return [
        w.listBefore === document.getElementById('clist'),
        w.cardBefore === document.querySelector('#clist .cc[data-id="d3"]'),
      ];
    }),
  ).toEqual([true, true]);
});

test('two quick entries: the second badge replaces the first; a badge goes after 1200 ms', async ({
  page,
}) => {
  await openDemo(page);
  const gunel = await openCard(page, 'Günel Əliyeva');
  const badge = gunel.locator('.cc-delta');
  const entries: [amount: string, badge: string][] = [
    ['12.5', '+12,50 ₼'],
    ['7', '+7,00 ₼'],
  ];
  for (const [amount, text] of entries) {
    await qa(gunel, 'borc').click();
    await page.clock.runFor(400);
    await gunel.locator('.if-amt').fill(amount);
    await gunel.locator('.if-amt').press('Enter');
    await expect(badge).toHaveText(text);
    await expect(badge).not.toHaveClass(/on/);
    await page.clock.runFor(40);
    await expect(badge).toHaveClass(/on/);
    if (amount === '12.5') await page.screenshot({ path: shot('card-badge') });
    await page.clock.runFor(400);
  }
  await expect(badge).toHaveCount(1);
  await expect(gunel.locator('.cc-debt')).toHaveText('19,50 ₼');
  await page.clock.runFor(800);
  await expect(badge).not.toHaveClass(/on/);
  await page.clock.runFor(260);
  await expect(badge).toHaveCount(0);
});

test('the limit question: confirm records, "Ləğv Et" drops the form, closing keeps what was typed', async ({
  page,
}) => {
  await openDemo(page);
  const ali = await openCard(page, 'Əli Hüseynov');
  const borc = qa(ali, 'borc');
  const dialog = page.locator('#overlay .m-box');

  async function askFor(amount: string): Promise<void> {
    if ((await ali.locator('.if').count()) === 0) {
      await borc.click();
      await page.clock.runFor(400);
    }
    await ali.locator('.if-amt').fill(amount);
    await ali.locator('.if-go').click();
    await expect(dialog.locator('.m-title')).toHaveText('Limit Aşımı');
  }

  // Closed by its button or the backdrop: nothing recorded, the form open with the amount.
  await askFor('60');
  await dialog.locator('.m-close').click();
  await expect(page.locator('#overlay')).not.toHaveClass(/on/);
  await askFor('60');
  await page.locator('#overlay').click({ position: { x: 10, y: 10 } });
  await expect(page.locator('#overlay')).not.toHaveClass(/on/);
  await expect(ali.locator('.if-amt')).toHaveValue('60');
  await expect(borc).toHaveClass(/on/);
  expect(await txCount(page, 'd1')).toBe(4);

  // "Ləğv Et": the form closes; no toast, no badge, nothing recorded.
  await askFor('60');
  await dialog.locator('[data-action="m-cancel"]').click();
  await expect(borc).not.toHaveClass(/on/);
  await page.clock.runFor(310);
  await expect(ali.locator('.form-slot')).toBeEmpty();
  await expect(ali.locator('.cc-delta')).toHaveCount(0);
  await expect(page.locator('#toast')).not.toHaveClass(/on/);
  expect(await txCount(page, 'd1')).toBe(4);

  // Confirmed: recorded, with toast and badge; the card turns over-limit in place.
  await askFor('60');
  await dialog.locator('[data-action="m-ok"]').click();
  await expect(page.locator('#toast')).toHaveText('Borc əlavə edildi');
  await expect(ali.locator('.cc-delta')).toHaveText('+60,00 ₼');
  await expect(ali.locator('.cc-debt')).toHaveText('205,00 ₼');
  await expect(ali).toHaveClass(/over/);
  await expect(page.locator('#n-over')).toHaveText('3');
  expect(await txCount(page, 'd1')).toBe(5);
});

test('a full redraw draws the open card and its form open and working; a tab change closes them', async ({
  page,
}) => {
  await openDemo(page);
  const gunel = await openCard(page, 'Günel Əliyeva');
  await qa(gunel, 'odenis').click();
  await page.clock.runFor(500);
  await page.evaluate(() => window.tarvela.renderAll());
  await expect(gunel).toHaveClass(/open/);
  await expect(gunel.locator('.cc-panel')).not.toHaveAttribute('style', /height/);
  await expect(gunel.locator('.if.odenis')).toHaveCount(1);
  await expect(qa(gunel, 'odenis')).toHaveClass(/on/);
  await gunel.locator('.if-amt').fill('5');
  await gunel.locator('.if-amt').press('Enter');
  await expect(page.locator('#toast')).toHaveText('Ödəniş qeyd edildi');
  await expect(gunel.locator('.cc-debt')).toHaveText('-5,00 ₼');
  // The form's field gave up the focus as the form closed, so the bottom bar is back.
  await page.clock.runFor(400);
  await expect(page.locator('body')).not.toHaveClass(/kbd/);

  await page.click('#bnav [data-tab="report"]');
  await page.click('#bnav [data-tab="customers"]');
  await expect(page.locator('.cc.open')).toHaveCount(0);
  expect(await openIds(page)).toEqual([]);
});

test('Düzəlt opens the customer dialog; Sil asks, then removes the customer and redraws', async ({
  page,
}) => {
  await openDemo(page);
  const vaqif = await openCard(page, 'Vaqif Əsgərov');
  await qa(vaqif, 'edit').click();
  await expect(page.locator('#overlay .m-title')).toHaveText('Müştərini Düzəlt');
  await expect(page.locator('#m-name')).toHaveValue('Vaqif Əsgərov');
  await page.locator('#overlay .m-close').click();
  await expect(vaqif).toHaveClass(/open/);
  await qa(vaqif, 'del').click();
  const dialog = page.locator('#overlay .m-box');
  await expect(dialog.locator('.m-title')).toHaveText('Müştərini Sil');
  await expect(dialog.locator('.m-msg')).toHaveText('Vaqif Əsgərov silinsin?');
  await expect(dialog.locator('.m-msg b')).toHaveText('Vaqif Əsgərov');
  await expect(dialog.locator('[data-action="m-ok"]')).toHaveText('Bəli, Sil');
  await dialog.locator('[data-action="m-ok"]').click();
  await expect(page.locator('#toast')).toHaveText('Silindi');
  expect(await page.locator('#clist .cc-name').allInnerTexts()).toEqual(
    BY_DEBT.filter((n) => n !== 'Vaqif Əsgərov'),
  );
  expect(await openIds(page)).toEqual([]);
});
