// Ways a change could be lost or leak between users that a plain fault does not show: a window
// closed while calls are on their way, a sign-out, another user, passes that meet renames.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { S } from '../../ledger/state';
import type { Customer } from '../../ledger/types';
import { addCustomer, addTransaction, deleteTransaction, updateCustomer } from '../../operations/operations';
import { saveDebtListTxt } from '../../sync/debtListFile';
import { loadAll, useSyncTimeout } from '../../sync/gateway';
import { cancelKeep, KEPT_PREFIX, keepLedger } from '../../sync/keptLedger';
import { loadLedger, showKeptLedger } from '../../sync/ledgerCache';
import { takeLedger } from '../../sync/ledgerOwner';
import { readQueue } from '../../sync/pending';
import { flushQueue } from '../../sync/replay';
import { allSent } from '../../sync/sendOrder';
import { MemoryStorage } from '../../sync/testing';
import {
  type Account,
  customersOf,
  entriesOf,
  isRest,
  newAccount,
  openPage,
  type Page,
  until,
} from './support';

let page: Page;
let user: Account;

beforeEach(async () => {
  page = await openPage();
  user = await newAccount('loss');
  await page.signIn(user);
});
afterEach(async () => {
  await allSent();
  await page.close();
});

async function confirmedCustomer(name = 'Əli'): Promise<Customer> {
  addCustomer(name, '050', 500);
  const c = S.customers.at(-1) as Customer;
  await until(() => typeof c.id === 'number');
  await allSent();
  return c;
}

describe('a window closed while calls are on their way', () => {
  it('an entry, a void, an edit and a new customer reach the backend from the next start', async () => {
    const first = await confirmedCustomer('Köhnə');
    addTransaction(first.id, 'borc', 40, '');
    await allSent();
    await loadAll();
    const c = S.customers[0] as Customer;
    const entry = c.transactions[0];
    // Nothing of what follows reaches the server: the window closes first.
    page.proxy.plan = () => 'refuse';
    addTransaction(c.id, 'borc', 7, '');
    deleteTransaction(c.id, entry?.id ?? '');
    updateCustomer(c, 'Yeni', '051', 300);
    addCustomer('Təzə', '052', 100);
    // What the closed window left in storage; its calls end unheard.
    const left = new MemoryStorage();
    for (const [k, v] of page.storage.items) left.setItem(k, v);
    await allSent();
    await page.close();

    page = await openPage(false, left);
    await page.signIn(user);
    await flushQueue();
    await allSent();
    expect(customersOf(user.id).map((r) => [r.name, r.phone, Number(r.debt_limit)])).toEqual([
      ['Yeni', '051', 300],
      ['Təzə', '052', 100],
    ]);
    expect(entriesOf(user.id).map((e) => [Number(e.amount), e.voided])).toEqual([
      [40, true],
      [7, false],
    ]);
  });
});

describe('signing out', () => {
  it('an entry made just before a sign-out goes out under its user, never under the next one', async () => {
    const c = await confirmedCustomer();
    addTransaction(c.id, 'borc', 9, '');
    await page.signOut();
    await allSent();
    await flushQueue();
    const other = await newAccount('loss-other');
    await page.signIn(other);
    await flushQueue();
    expect(readQueue().value.length).toBeGreaterThan(0);
    expect(entriesOf(user.id)).toEqual([]);

    await page.signIn(user);
    await flushQueue();
    expect(entriesOf(user.id).map((e) => Number(e.amount))).toEqual([9]);
    expect(readQueue().value).toEqual([]);
  });
});

describe('a late write never undoes a newer one', () => {
  it.each([
    { what: 'an older stamp keeps the newer values', stamps: [2, 1], name: 'İki' },
    { what: 'a newer stamp applies', stamps: [1, 2], name: 'Bir' },
    { what: 'a write without a stamp applies', stamps: [2, null], name: 'Bir' },
  ])('customer details: $what', async ({ stamps, name }) => {
    const c = await confirmedCustomer('Köhnə');
    const [newer, later] = stamps;
    await page.client.from('customers').update({ name: 'İki', details_stamp: newer }).eq('id', c.id);
    const late = { name: 'Bir', ...(later === null ? {} : { details_stamp: later }) };
    await page.client.from('customers').update(late).eq('id', c.id);
    expect(customersOf(user.id).map((r) => r.name)).toEqual([name]);
  });

  it('each column group keeps its own newest stamp; the shop name too', async () => {
    const c = await confirmedCustomer('Köhnə');
    const to = (data: Record<string, unknown>) => page.client.from('customers').update(data).eq('id', c.id);
    await to({ deleted_at: '2026-07-01', removal_stamp: 5 });
    await to({ name: 'Yeni', details_stamp: 3 });
    await to({ deleted_at: null, removal_stamp: 4 });
    expect(customersOf(user.id).map((r) => [r.name, r.deleted_at])).toEqual([['Yeni', '2026-07-01']]);
    const shop = (data: Record<string, unknown>) => page.client.from('shops').update(data).eq('id', user.id);
    await shop({ shop_name: 'Yeni Mağaza', name_stamp: 9 });
    await shop({ shop_name: 'Köhnə Mağaza', name_stamp: 8 });
    const row = await page.client.from('shops').select('shop_name').eq('id', user.id).single();
    expect(row.data?.shop_name).toBe('Yeni Mağaza');
  });

  it('an edit that lands after the page was opened again and sent the newer one stays undone', async () => {
    const c = await confirmedCustomer('Köhnə');
    useSyncTimeout(300);
    page.proxy.delayMs = 2500;
    page.online.value = false;
    updateCustomer(c, 'Bir', '051', 100);
    page.online.value = true;
    // Its replay runs out of time while the request is held up on its way.
    page.proxy.failNext((m) => m === 'PATCH', 'delay');
    await flushQueue();
    updateCustomer(c, 'İki', '052', 200);
    await allSent();
    // The window is opened again: whatever this one held in memory is gone.
    const left = new MemoryStorage();
    for (const [k, v] of page.storage.items) left.setItem(k, v);
    const late = page.proxy;
    page = await openPage(false, left);
    await page.signIn(user);
    await flushQueue();
    expect(customersOf(user.id).map((r) => r.name)).toEqual(['İki']);
    // The first edit arrives now, late.
    await late.settled();
    await late.stop();
    expect(customersOf(user.id).map((r) => [r.name, r.phone, Number(r.debt_limit)])).toEqual([
      ['İki', '052', 200],
    ]);
    useSyncTimeout();
  });
});

describe('a start without the backend', () => {
  function reopenedStorage(): MemoryStorage {
    const left = new MemoryStorage();
    for (const [k, v] of page.storage.items) left.setItem(k, v);
    return left;
  }

  it('shows the user’s kept ledger with the waiting changes; another user sees none of it; the backend’s once it answers', async () => {
    const c = await confirmedCustomer('Saxlanan');
    addTransaction(c.id, 'borc', 12, '');
    await allSent();
    expect(await loadLedger()).toBe('loaded');
    page.online.value = false;
    addTransaction(c.id, 'borc', 3, '');
    const left = reopenedStorage();
    await page.close();

    page = await openPage(false, left);
    page.proxy.plan = ({ method, path }) => (isRest(method, path) ? 'refuse' : null);
    const other = await newAccount('loss-other');
    await page.signIn(other);
    takeLedger(other.id);
    expect(await loadLedger()).toBe('none');
    expect(S.customers).toEqual([]);

    await page.signIn(user);
    takeLedger(user.id);
    expect(await loadLedger()).toBe('kept');
    expect(S.customers.map((x) => [x.name, x.debt])).toEqual([['Saxlanan', 15]]);

    page.proxy.plan = () => null;
    await flushQueue();
    expect(await loadLedger()).toBe('loaded');
    expect(S.customers.map((x) => [x.name, x.debt, typeof x.transactions[1]?.id])).toEqual([
      ['Saxlanan', 15, 'number'],
    ]);
  });

  it.each([
    { what: 'the window closes before the kept ledger is written again', keptAgain: false },
    { what: 'the kept ledger was written again before the window closed', keptAgain: true },
  ])(
    'an entry recorded on a customer renamed just before the window closed reaches the backend: $what',
    async ({ keptAgain }) => {
      expect(await loadLedger()).toBe('loaded');
      page.online.value = false;
      addCustomer('Kamran', '050', 100);
      keepLedger();
      page.online.value = true;
      await flushQueue();
      await allSent();
      const serverId = customersOf(user.id)[0]?.id;
      expect(S.customers[0]?.id).toBe(serverId);
      if (keptAgain) keepLedger();
      const left = reopenedStorage();
      cancelKeep();
      await page.close();

      page = await openPage(false, left);
      page.proxy.plan = ({ method, path }) => (isRest(method, path) ? 'refuse' : null);
      await page.signIn(user);
      takeLedger('');
      takeLedger(user.id);
      expect(showKeptLedger()).toBe(true);
      addTransaction(S.customers[0]?.id ?? '', 'borc', 40, '');
      page.proxy.plan = () => null;
      await flushQueue();
      await allSent();
      expect(entriesOf(user.id).map((e) => [e.customer_id, Number(e.amount)])).toEqual([[serverId, 40]]);
      expect(readQueue().value).toEqual([]);
    },
  );

  it('never writes the debt-list file from a ledger that failed to load', async () => {
    const written: string[] = [];
    const host = globalThis as { __TARVELA_INTERNALS__?: unknown };
    host.__TARVELA_INTERNALS__ = {
      invoke: (_: string, args: { content: string }) => written.push(args.content),
    };
    try {
      await confirmedCustomer('Faylda');
      // A device that has kept nothing for the user, and the backend out of reach at start.
      page.storage.removeItem(`${KEPT_PREFIX}${user.id}`);
      takeLedger('');
      takeLedger(user.id);
      // A write asked for by the change above may land until now, from the whole ledger it was
      // made in; from here on the ledger in memory is not the user's whole one, and none may land.
      written.length = 0;
      page.proxy.plan = ({ method, path }) => (isRest(method, path) ? 'refuse' : null);
      expect(await loadLedger()).toBe('none');
      await saveDebtListTxt();
      expect(written).toEqual([]);
      page.proxy.plan = () => null;
      expect(await loadLedger()).toBe('loaded');
      await saveDebtListTxt();
      expect(written.at(-1)).toContain('Faylda');
    } finally {
      delete host.__TARVELA_INTERNALS__;
    }
  });
});
