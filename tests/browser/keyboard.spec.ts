// The book worked with the keyboard alone (Tab, Enter, Space, Escape and typing), and the rules
// every dialog keeps: named by its title, the focus inside while it shows, Tab going round it,
// Escape closing it as its close button does, the focus back on what opened it.

import { expect, type Page, test } from '@playwright/test';
import { APP, cardNames, HARNESS, nodeClient, seededAccount, signIn } from './support';

/** The focused element, described by what a test can tell apart; "nothing" when the focus is lost. */
function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'nothing';
    const card = el.closest<HTMLElement>('.cc')?.dataset.id;
    const parts = [el.tagName.toLowerCase()];
    if (el.id) parts.push(`#${el.id}`);
    const action = (el as HTMLElement).dataset.action;
    if (action)
      parts.push(
        `[${action}${(el as HTMLElement).dataset.kind ? `:${(el as HTMLElement).dataset.kind}` : ''}]`,
      );
    if (card) parts.push(`in ${card}`);
    if (el.closest('#overlay')) parts.push('in dialog');
    return parts.join(' ');
  });
}

/** Presses Tab (or Shift+Tab) until the focus is on `css`; the focus is never lost on the way. */
async function tabTo(page: Page, css: string, back = false): Promise<void> {
  for (let i = 0; i < 60; i++) {
    if (await page.evaluate((sel) => document.activeElement?.matches(sel) ?? false, css)) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    expect(await focused(page), `focus lost on the way to ${css}`).not.toBe('nothing');
  }
  throw new Error(`Tab never reached ${css}; the focus is on ${await focused(page)}`);
}

async function isFocused(page: Page, css: string): Promise<boolean> {
  return page.evaluate((sel) => document.activeElement?.matches(sel) ?? false, css);
}

/** The ledger as the page holds it, to show that an action did or did not run. */
function ledger(page: Page): Promise<string> {
  return page.evaluate(() => JSON.stringify(window.tarvela.S));
}

async function openDemo(page: Page): Promise<void> {
  await page.goto(HARNESS);
  await tabTo(page, '#demo-btn');
  await page.keyboard.press('Enter');
  await expect(page.locator('#app')).toBeVisible();
}

const ali = (page: Page) => page.locator('#clist .cc[data-id="d1"]');

test('the main journey with the keyboard alone: find, open, record, void, detail, back, new customer', async ({
  page,
}) => {
  test.setTimeout(120_000);
  await openDemo(page);

  // Find a customer.
  await tabTo(page, '#q');
  await page.keyboard.type('əli h');
  await expect(page.locator('#clist .cc')).toHaveCount(1);

  // Open the card with Enter, close it with Space, open it again with Space.
  await tabTo(page, '#clist .cc[data-id="d1"] .cc-row');
  const row = ali(page).locator('.cc-row');
  await page.keyboard.press('Enter');
  await expect(ali(page)).toHaveClass(/open/);
  await expect(row).toHaveAttribute('aria-expanded', 'true');
  await page.keyboard.press('Space');
  await expect(ali(page)).not.toHaveClass(/open/);
  await expect(row).toHaveAttribute('aria-expanded', 'false');
  await page.keyboard.press('Space');
  await expect(ali(page)).toHaveClass(/open/);

  // Record a debt through the card's form.
  await tabTo(page, '#clist .cc[data-id="d1"] [data-kind="borc"]');
  await page.keyboard.press('Enter');
  await tabTo(page, '#clist .cc[data-id="d1"] .if-amt');
  await page.keyboard.type('12');
  await page.keyboard.press('Enter');
  await expect(page.locator('#toast')).toHaveText('Borc əlavə edildi');
  await expect(ali(page).locator('.cc-debt')).toHaveText('157,00 ₼');
  await expect.poll(() => focused(page)).toBe('button [qa:borc] in d1');

  // Void it: the question takes the focus on "Ləğv Et"; Tab, Enter confirms.
  await tabTo(page, '#clist .cc[data-id="d1"] .recent [data-action="void"]');
  await page.keyboard.press('Enter');
  await expect(page.getByRole('dialog', { name: 'Əməliyyatı Sil' })).toBeVisible();
  await expect.poll(() => focused(page)).toBe('button [m-cancel] in dialog');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await expect(page.locator('#toast')).toHaveText('Əməliyyat silindi');
  await expect(ali(page).locator('.cc-debt')).toHaveText('145,00 ₼');
  await expect.poll(() => focused(page)).toBe('button [card] in d1');

  // Escape closes the card; the focus stays on its row.
  await tabTo(page, '#clist .cc[data-id="d1"] [data-kind="odenis"]');
  await page.keyboard.press('Escape');
  await expect(ali(page)).not.toHaveClass(/open/);
  await expect.poll(() => focused(page)).toBe('button [card] in d1');

  // The detail view, and back to the card.
  await page.keyboard.press('Enter');
  await tabTo(page, '#clist .cc[data-id="d1"] [data-action="profile"]');
  await page.keyboard.press('Enter');
  await expect(page.locator('h1.dv-name')).toHaveText('Əli Hüseynov');
  await expect(page.locator('#main h1')).toHaveCount(1);
  await expect.poll(() => focused(page)).toBe('h1');
  await tabTo(page, '.dv-back', true);
  await page.keyboard.press('Enter');
  await expect(page.locator('#clist')).toBeVisible();
  await expect.poll(() => focused(page)).toBe('button [card] in d1');

  // A new customer: "Yeni", the three fields, "Əlavə Et".
  await tabTo(page, '[data-action="new"]', true);
  await page.keyboard.press('Enter');
  await expect(page.getByRole('dialog', { name: 'Yeni Müştəri' })).toBeVisible();
  await expect.poll(() => focused(page)).toBe('input #m-name in dialog');
  await page.keyboard.type('Aysel Quliyeva');
  await page.keyboard.press('Tab');
  await page.keyboard.type('0551234567');
  await page.keyboard.press('Tab');
  await page.keyboard.type('80');
  await tabTo(page, '[data-action="m-save"]');
  await page.keyboard.press('Enter');
  await expect(page.locator('#toast')).toHaveText('Müştəri əlavə edildi');
  expect(await page.evaluate(() => window.tarvela.S.customers.map((c) => c.name))).toContain(
    'Aysel Quliyeva',
  );
  await expect.poll(() => focused(page)).toBe('button [new]');
});

test('Tab straight after recording passes over the closing form and keeps the focus once it is gone', async ({
  page,
}) => {
  // The page's clock stands still while Tab is pressed: the form is surely still closing.
  await page.clock.install();
  await openDemo(page);
  await ali(page).locator('.cc-row').click();
  await page.clock.runFor(500);
  await ali(page).locator('[data-kind="borc"]').click();
  await page.clock.runFor(600);
  await ali(page).locator('.if-amt').fill('12');
  await ali(page).locator('.if-amt').press('Enter');
  const path: string[] = [];
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Tab');
    path.push(
      await page.evaluate(() =>
        document.activeElement?.closest('.form-slot') ? 'in the closing form' : 'elsewhere',
      ),
    );
  }
  expect(path).not.toContain('in the closing form');
  await page.clock.runFor(400);
  await expect(ali(page).locator('.form-slot .if')).toHaveCount(0);
  expect(await focused(page)).not.toBe('nothing');
});

test('Tab forward from the empty search field reaches "Yeni" and keeps it once search mode ends', async ({
  page,
}) => {
  await openDemo(page);
  for (let round = 0; round < 5; round++) {
    // The first time forward from the page's start; then back from "Yeni".
    await tabTo(page, '#q', round > 0);
    await expect.poll(() => page.evaluate(() => window.tarvela.UI.searching)).toBe(true);
    await page.keyboard.press('Tab');
    // Leaving the empty field ends search mode a moment later and redraws the whole view.
    await expect.poll(() => page.evaluate(() => window.tarvela.UI.searching)).toBe(false);
    await expect(page.locator('#tot-amt')).toBeVisible();
    expect(await focused(page)).toBe('button [new]');
  }
});

test.describe('the inline form opened from the keyboard', () => {
  for (const row of [
    { kind: 'borc', typed: '12', toast: 'Borc əlavə edildi', debt: '157,00 ₼' },
    { kind: 'odenis', typed: '5', toast: 'Ödəniş qeyd edildi', debt: '140,00 ₼' },
  ]) {
    test(`Enter on "${row.kind}" puts the focus in the amount field at once; what is typed is recorded`, async ({
      page,
    }) => {
      // The clock stands still: the form is still growing while the amount is typed.
      await page.clock.install();
      await openDemo(page);
      await openCard(page);
      await page.clock.runFor(500);
      await ali(page).locator(`[data-kind="${row.kind}"]`).focus();
      await page.keyboard.press('Enter');
      expect(await focused(page)).toBe('input in d1');
      await expect(ali(page).locator('.if-amt')).toBeFocused();
      await page.keyboard.type(row.typed);
      await page.keyboard.press('Enter');
      await expect(page.locator('#toast')).toHaveText(row.toast);
      await expect(ali(page).locator('.cc-debt')).toHaveText(row.debt);
      await expect(page.getByRole('dialog')).toHaveCount(0);
    });
  }

  test('a redraw for changes from elsewhere keeps the card opened with Enter, its form and the focus where the user put it', async ({
    page,
  }) => {
    await page.clock.install();
    await openDemo(page);
    // What a pull or the live channel does when another device changed the shop.
    const changedElsewhere = () =>
      page.evaluate(() => window.tarvela.remapTempId('tmp_elsewhere', 'elsewhere'));
    const row = ali(page).locator('.cc-row');
    await row.focus();
    await page.keyboard.press('Enter');
    // Half way through the opening.
    await page.clock.runFor(150);
    await changedElsewhere();
    await page.clock.runFor(500);
    await expect(ali(page)).toHaveClass(/open/);
    await expect(row).toBeFocused();
    await ali(page).locator('[data-kind="borc"]').focus();
    await page.keyboard.press('Enter');
    await page.keyboard.type('1');
    await changedElsewhere();
    await expect(ali(page).locator('.if-amt')).toBeFocused();
    await page.keyboard.type('2');
    await page.clock.runFor(500);
    await changedElsewhere();
    await expect(ali(page).locator('.if-amt')).toBeFocused();
    await expect(ali(page).locator('.if-amt')).toHaveValue('12');
    await page.keyboard.press('Enter');
    await expect(ali(page).locator('.cc-debt')).toHaveText('157,00 ₼');
  });
});

test('signed in, a card opened with Enter as the page starts keeps its place and the focus through the start and through changes pushed from another device', async ({
  page,
}) => {
  test.setTimeout(120_000);
  const account = await seededAccount('kbd-live', [
    { name: 'Birinci', phone: '0501112233', limit: 500, entries: [['borc', 40, '2026-06-01']] },
    { name: 'İkinci', phone: '0502223344', limit: 500, entries: [['borc', 30, '2026-06-01']] },
  ]);
  const other = nodeClient();
  const signed = await other.auth.signInWithPassword({ email: account.email, password: account.password });
  if (signed.error) throw new Error(signed.error.message);
  const second = await other.from('customers').select('id').eq('name', 'İkinci').single();
  if (second.error) throw new Error(second.error.message);
  /** Another device records on "İkinci"; the page hears of it through the live channel and pulls. */
  const recordElsewhere = async (amount: number, debt: string): Promise<void> => {
    const tx = await other.from('transactions').insert({
      customer_id: second.data.id,
      owner_id: account.id,
      type: 'borc',
      amount,
      note: '',
      tx_date: '2026-06-02',
    });
    if (tx.error) throw new Error(tx.error.message);
    await expect(page.locator('#clist .cc', { hasText: 'İkinci' }).locator('.cc-debt')).toHaveText(debt, {
      timeout: 30_000,
    });
  };

  await page.goto(APP);
  await signIn(page, account.email, account.password);
  await expect.poll(() => cardNames(page)).toEqual(['Birinci', 'İkinci']);
  const card = page.locator('#clist .cc', { hasText: 'Birinci' });
  await card.locator('.cc-row').focus();
  await page.keyboard.press('Enter');
  await expect(card).toHaveClass(/open/);
  await expect(page.locator('#sync-lbl')).toHaveText('Sinxron', { timeout: 30_000 });
  await recordElsewhere(5, '35,00 ₼');
  await expect(card).toHaveClass(/open/);
  await expect(card.locator('.cc-row')).toBeFocused();

  await card.locator('[data-kind="borc"]').focus();
  await page.keyboard.press('Enter');
  await page.keyboard.type('7');
  await recordElsewhere(6, '41,00 ₼');
  await expect(card.locator('.if-amt')).toBeFocused();
  await page.keyboard.type('5');
  await expect(card.locator('.if-amt')).toHaveValue('75');
  await page.keyboard.press('Enter');
  await expect(card.locator('.cc-debt')).toHaveText('115,00 ₼');
});

// ---- the dialog rules, one row per dialog --------------------------------------------------------

interface DialogCase {
  title: string;
  /** Brings the page to where the opener is, and gives the opener's selector. */
  setUp(page: Page): Promise<string>;
  /** Keys that open the dialog once the opener has the focus (Enter unless told). */
  open?: (page: Page) => Promise<void>;
  /** Whether Enter in the dialog's first field leaves it open (it never submits those dialogs). */
  enterInField?: string;
}

async function openCard(page: Page): Promise<void> {
  await ali(page).locator('.cc-row').focus();
  await page.keyboard.press('Enter');
  await expect(ali(page)).toHaveClass(/open/);
}

async function showDetail(page: Page): Promise<void> {
  await page.evaluate(() => {
    window.tarvela.UI.sel = 'd1';
    window.tarvela.renderAll();
  });
  await expect(page.locator('.dv')).toBeVisible();
}

const inCard = (css: string) => async (page: Page) => {
  await openCard(page);
  return `#clist .cc[data-id="d1"] ${css}`;
};
const inDetail = (css: string) => async (page: Page) => {
  await showDetail(page);
  return css;
};

/** The void button of the newest entry in the list that `list` brings on screen. */
async function newestVoid(page: Page, list: (page: Page) => Promise<string>): Promise<string> {
  const css = await list(page);
  const tid = await page.locator(`${css} [data-action="void"]`).first().getAttribute('data-tid');
  return `${css} [data-action="void"][data-tid="${tid}"]`;
}

const DIALOGS: DialogCase[] = [
  { title: 'Yeni Müştəri', setUp: async () => '[data-action="new"]', enterInField: '#m-name' },
  { title: 'Müştərini Düzəlt', setUp: inCard('[data-kind="edit"]'), enterInField: '#m-name' },
  { title: 'Müştərini Sil', setUp: inCard('[data-kind="del"]') },
  { title: 'Əməliyyatı Sil', setUp: async (page) => newestVoid(page, inCard('.recent')) },
  {
    title: 'Limit Aşımı',
    setUp: async (page) => {
      await openCard(page);
      await ali(page).locator('[data-kind="borc"]').focus();
      await page.keyboard.press('Enter');
      return '#clist .cc[data-id="d1"] .if-amt';
    },
    open: async (page) => {
      await page.keyboard.type('5000');
      await page.keyboard.press('Enter');
    },
  },
  { title: 'Borc Əlavə Et', setUp: inDetail('.dv-acts [data-action="borc"]'), enterInField: '#m-amt' },
  { title: 'Ödəniş Qeyd Et', setUp: inDetail('.dv-acts [data-action="odenis"]'), enterInField: '#m-note' },
  { title: 'Müştərini Düzəlt', setUp: inDetail('.dv-acts [data-action="edit"]'), enterInField: '#m-phone' },
  { title: 'Müştərini Sil', setUp: inDetail('.dv-acts [data-action="remove"]') },
  { title: 'Əməliyyatı Sil', setUp: async (page) => newestVoid(page, inDetail('#dv-hist')) },
  { title: 'Çıxarış', setUp: inDetail('[data-action="statement"]') },
  {
    title: 'Limit Aşımı',
    setUp: inDetail('.dv-acts [data-action="borc"]'),
    open: async (page) => {
      await page.keyboard.press('Enter');
      await expect(page.locator('#m-amt')).toBeFocused();
      await page.keyboard.type('5000');
      await tabTo(page, '[data-action="m-save"]');
      await page.keyboard.press('Enter');
    },
  },
  {
    title: 'Mağaza Adı',
    setUp: async (page) => {
      await page.locator('#bnav [data-tab="settings"]').click();
      return '[data-action="shop"]';
    },
    enterInField: '#m-shop',
  },
];

for (const [i, d] of DIALOGS.entries()) {
  test(`dialog ${i + 1}, "${d.title}": named, focus inside, Tab goes round, Escape closes, focus returns`, async ({
    page,
  }) => {
    await openDemo(page);
    const opener = await d.setUp(page);
    await page.locator(opener).focus();
    await (d.open ?? ((p: Page) => p.keyboard.press('Enter')))(page);
    const dialog = page.getByRole('dialog', { name: d.title });
    await expect(dialog).toBeVisible();
    await expect(dialog).toHaveAttribute('aria-modal', 'true');
    const before = await ledger(page);

    const insideBox = () => page.evaluate(() => !!document.activeElement?.closest('#overlay .m-box'));
    await expect.poll(insideBox).toBe(true);
    const stops = await dialog.locator('button:visible, input:visible').count();
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let n = 0; n < stops + 2; n++) {
        await page.keyboard.press(key);
        expect(await insideBox(), `${key} ${n + 1} left the dialog`).toBe(true);
      }
    }
    if (d.enterInField) {
      await page.locator(d.enterInField).focus();
      await page.keyboard.press('Enter');
      await expect(dialog).toBeVisible();
    }

    await page.keyboard.press('Escape');
    await expect(page.locator('#overlay')).not.toHaveClass(/on/);
    expect(await ledger(page)).toBe(before);
    await expect.poll(() => isFocused(page, opener)).toBe(true);
  });
}
