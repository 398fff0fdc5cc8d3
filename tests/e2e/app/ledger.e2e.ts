// A shopkeeper's working day in the real window: customers, debts and payments through the dialog
// and the card's form, the limit question, a void, an edit, the trash, a new shop name and the
// month's report. Afterwards the backend holds what the window shows, and so does the file.

import { afterEach, describe, expect, it } from 'vitest';
import type { Session } from '../desktop/webdriver.mjs';
import {
  addCustomer,
  backendLedger,
  card,
  cardLines,
  closeHome,
  debtListOf,
  dialogEntry,
  expectedCardLines,
  fill,
  type Home,
  inlineEntry,
  ledgerLines,
  newAccount,
  newHome,
  openApp,
  press,
  register,
  saveShot,
  tab,
  textOf,
  textsOf,
  waitShown,
  waitValue,
} from './support';

let home: Home;
afterEach(async ({ task }) => {
  await closeHome(home, task);
});

const overlayOpen = (session: Session) =>
  session.execute<boolean>("return document.getElementById('overlay').classList.contains('on');");

describe("a shopkeeper's day", () => {
  it('customers, entries, the limit question, a void, an edit, the trash, the shop name and the report', async () => {
    home = newHome();
    const account = newAccount('ledger');
    const app = await openApp(home);
    await waitShown(app, '#auth-screen');
    await register(app, account);

    await addCustomer(app, 'Aynur Məmmədova', '0501234567', '100');
    await addCustomer(app, 'Rəşad Quliyev', '0557654321', '50');

    // The card's inline form: a debt and a payment, the badge under the debt.
    const aynur = await card(app, 'Aynur Məmmədova');
    await press(app, `${aynur} .cc-row`);
    await inlineEntry(app, aynur, 'borc', '30');
    await waitValue('the debt on the card', () => textOf(app, `${aynur} .cc-debt`), '30,00 ₼');
    await saveShot(app, 'card-badge');
    await inlineEntry(app, aynur, 'odenis', '12.5');
    await waitValue('the debt after the payment', () => textOf(app, `${aynur} .cc-debt`), '17,50 ₼');

    // The detail view's dialog, and the limit question answered both ways.
    const rashad = await card(app, 'Rəşad Quliyev');
    await press(app, `${rashad} .cc-row`);
    await press(app, `${rashad} [data-action="profile"]`);
    await waitShown(app, '#dv-debt');
    await dialogEntry(app, 'borc', '40');
    await waitValue('the debt in the detail view', () => textOf(app, '#dv-debt'), '40,00 ₼');
    await dialogEntry(app, 'borc', '20');
    await press(app, '[data-action="m-cancel"]');
    await waitValue('the refused debt left out', () => textOf(app, '#dv-debt'), '40,00 ₼');
    await dialogEntry(app, 'borc', '20');
    await saveShot(app, 'limit-question');
    await press(app, '[data-action="m-ok"]');
    await waitValue('the debt past the limit', () => textOf(app, '#dv-debt'), '60,00 ₼');

    // Void the newest entry, then edit the customer.
    await press(app, '#dv-hist [data-action="void"]');
    await press(app, '[data-action="m-ok"]');
    await waitValue('the debt after the void', () => textOf(app, '#dv-debt'), '40,00 ₼');
    await press(app, '.dv-acts [data-action="edit"]');
    await fill(app, '#m-phone', '055 765 43 21');
    await press(app, '[data-action="m-save"]');
    await waitValue('the new phone', () => textOf(app, '.dv-sub'), '2 əməliyyat · 055 765 43 21');
    await saveShot(app, 'detail');

    // Remove from the detail view, restore from the trash.
    await press(app, '.dv-acts [data-action="remove"]');
    await press(app, '[data-action="m-ok"]');
    await waitShown(app, '#clist');
    await tab(app, 'trash');
    await waitValue('the trash', () => textsOf(app, '.tr-name'), ['Rəşad Quliyev']);
    await saveShot(app, 'trash');
    await press(app, '[data-action="restore"]');
    await waitValue('the empty trash', () => textOf(app, '.empty'), 'Silinmiş müştəri yoxdur');

    // A new shop name, seen in settings and over the customers.
    await tab(app, 'settings');
    await press(app, '[data-action="shop"]');
    await fill(app, '#m-shop', 'Yeni Bərəkət');
    await press(app, '[data-action="m-save"]');
    await waitValue('the dialog closed', () => overlayOpen(app), false);
    await saveShot(app, 'settings');

    // The month's report: 30 + 40 given (the voided 20 left out), 12.5 taken.
    await tab(app, 'report');
    await waitValue('the report cards', () => textsOf(app, '.rp-card-val'), ['70,00', '12,50']);
    expect(await textOf(app, '#rp-count')).toBe('3');
    await saveShot(app, 'report');

    // What the backend holds is what the window shows, and what the file says.
    await tab(app, 'customers');
    await waitValue('the title', () => textOf(app, '.ph-title'), 'Yeni Bərəkət');
    const expected = [
      'Aynur Məmmədova | 0501234567 | 100 | 17.5 | borc 30, odenis 12.5',
      'Rəşad Quliyev | 055 765 43 21 | 50 | 40 | borc 40, borc 20 voided',
    ];
    const ledger = await waitValue(
      'the backend',
      async () => {
        const l = await backendLedger(account);
        return { shop: l.shopName, customers: ledgerLines(l.customers), deleted: l.deleted.length };
      },
      { shop: 'Yeni Bərəkət', customers: expected, deleted: 0 },
      30_000,
    );
    expect(ledger.customers).toEqual(expected);
    const held = await backendLedger(account);
    expect((await cardLines(app)).sort()).toEqual(expectedCardLines(held.customers).sort());
    await waitValue(
      'the debt-list file',
      async () => {
        const { file, expected: text } = debtListOf(home, held);
        return file === text ? 'same' : file;
      },
      'same',
    );
  });
});
