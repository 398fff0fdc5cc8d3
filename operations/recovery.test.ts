// What the page recovers from: a refusal for good, a load that a change overtakes, a customer
// settled in an earlier run, a damaged stored queue. Each case is forced with the stand-in client.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { S } from '../ledger/state';
import type { Customer } from '../ledger/types';
import { registerSyncHooks } from '../sync/hooks';
import { forgetRenames } from '../sync/keptLedger';
import { loadLedger } from '../sync/ledgerCache';
import { takeLedger } from '../sync/ledgerOwner';
import { QKEY, readQueue } from '../sync/pending';
import { flushQueue } from '../sync/replay';
import { allSent } from '../sync/sendOrder';
import { type Answer, type Call, freshPage, USER } from '../sync/testing';
import {
  addCustomer,
  addTransaction,
  deleteTransaction,
  registerOperationHooks,
  tryAddTransaction,
  updateCustomer,
} from './operations';

let toasts: string[];
beforeEach(() => {
  toasts = [];
  registerOperationHooks({ toast: (m) => toasts.push(m), confirm: (_t, _m, _l, ok) => ok() });
});

function loaded(id: number): Customer {
  const c: Customer = { id, name: `Müştəri ${id}`, phone: '050', limit: 1e6, debt: 0, transactions: [] };
  S.customers.push(c);
  return c;
}

const entries = (calls: Call[]) =>
  calls
    .filter((x) => x.table === 'transactions' && x.method === 'upsert')
    .map((x) => (x.values as { amount: number }).amount);

describe('a change the backend refuses for good', () => {
  it('is set aside and told; the customer’s later changes go on and nothing is retried for ever', async () => {
    const page = freshPage((call) =>
      call.table === 'transactions' && (call.values as { amount?: number }).amount === 5
        ? { error: { message: 'new row violates check constraint', code: '23514' }, status: 400 }
        : {},
    );
    const told: unknown[] = [];
    registerSyncHooks({ setAside: (item) => told.push(item) });
    const c = loaded(7);
    addTransaction(7, 'borc', 5, '');
    addTransaction(7, 'borc', 6, '');
    updateCustomer(c, 'Yeni ad', '050', 100);
    await allSent();
    await flushQueue();
    await flushQueue();
    expect(entries(page.calls)).toEqual([5, 6]);
    expect(page.calls.some((x) => (x.values as { name?: string })?.name === 'Yeni ad')).toBe(true);
    expect(readQueue().value).toEqual([]);
    expect(told).toHaveLength(1);
    // The refused entry is not shown as if the backend had it.
    expect(c.debt).toBe(6);
  });

  it('the void of an entry the backend never got is set aside; the customer’s later changes go on', async () => {
    const page = freshPage((call) =>
      call.method === 'update' && call.table === 'transactions' ? { data: [] } : {},
    );
    const told: unknown[] = [];
    registerSyncHooks({ setAside: (item) => told.push(item) });
    const c = loaded(7);
    c.transactions.push({ id: 'tmp_1', clientId: 'lost-entry', type: 'borc', amount: 4, date: '2026-01-02' });
    deleteTransaction(7, 'tmp_1');
    updateCustomer(c, 'Sonra', '050', 100);
    await allSent();
    await flushQueue();
    await flushQueue();
    expect(page.calls.filter((x) => x.table === 'transactions')).toHaveLength(1);
    expect(page.calls.some((x) => (x.values as { name?: string })?.name === 'Sonra')).toBe(true);
    expect(readQueue().value).toEqual([]);
    expect(told).toHaveLength(1);
  });

  it.each([
    { amount: 0.004, recorded: false },
    { amount: 1e13, recorded: false },
    { amount: 0.005, recorded: true },
  ])('an amount of $amount is checked once rounded, before anything is recorded', ({ amount, recorded }) => {
    freshPage();
    const c = loaded(7);
    const done = vi.fn();
    tryAddTransaction(7, 'borc', amount, '', done);
    expect(done).toHaveBeenCalledWith(recorded);
    expect(c.transactions).toHaveLength(recorded ? 1 : 0);
    expect(toasts).toHaveLength(recorded ? 0 : 1);
  });
});

describe('a change made while the ledger loads', () => {
  it.each([
    { change: 'an entry', act: () => addTransaction(7, 'borc', 7, ''), debt: 17 },
    { change: 'a void', act: () => deleteTransaction(7, 70), debt: 0 },
  ])(
    '$change shows in the loaded ledger and in the kept copy, also when its call landed after the read',
    async ({ act, debt }) => {
      let release: () => void = () => undefined;
      const gate = new Promise<void>((r) => (release = r));
      let hold = false;
      const rows = [{ id: 7, name: 'Müştəri 7', phone: '050', debt_limit: 1e6, client_id: 'k7' }];
      const entry = { id: 70, client_id: 'e70', type: 'borc', amount: 10, tx_date: '2026-01-02', note: '' };
      const page = freshPage(async (call): Promise<Answer> => {
        if (call.table !== 'customers' || call.method !== 'select') return {};
        if (call.filters.some((f) => f.startsWith('id=gt.'))) return { data: [] };
        if (call.filters.some((f) => f.startsWith('id=gte.'))) {
          if (hold) await gate;
          return { data: [{ id: 7, transactions: [entry] }] };
        }
        return { data: rows };
      });
      expect(await loadLedger()).toBe('loaded');
      hold = true;
      const loading = loadLedger();
      await vi.waitFor(() =>
        expect(page.calls.filter((x) => x.filters.some((f) => f.startsWith('id=gte.')))).toHaveLength(2),
      );
      act();
      await allSent();
      expect(readQueue().value).toEqual([]);
      release();
      expect(await loading).toBe('loaded');
      expect(S.customers[0]?.debt).toBe(debt);
      const kept = JSON.parse(page.storage.getItem(`tvl_ledger_${USER}`) ?? '{}') as {
        customers: Customer[];
      };
      expect(kept.customers[0]?.debt).toBe(debt);
    },
  );
});

describe('a customer settled in an earlier run', () => {
  afterEach(() => vi.useRealTimers());

  it('shows under its server id at an offline start, and an entry on it reaches the backend', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval'] });
    let down = false;
    const page = freshPage((call): Answer => {
      if (down) return { error: { message: 'TypeError: fetch failed' }, status: 0 };
      if (call.table === 'customers' && call.method === 'upsert') return { data: [{ id: 41 }] };
      if (call.table === 'customers' && call.method === 'select') return { data: [] };
      return {};
    });
    expect(await loadLedger()).toBe('loaded');
    // Made offline and kept so; a pass settles it later, with no other change after.
    page.setOnline(false);
    addCustomer('Aygün', '055', 300);
    await vi.advanceTimersByTimeAsync(2000);
    page.setOnline(true);
    await flushQueue();
    await allSent();
    expect(S.customers[0]?.id).toBe(41);
    await vi.advanceTimersByTimeAsync(2000);

    // The next day, the window opens again while the server is down.
    forgetRenames();
    takeLedger('');
    takeLedger(USER);
    down = true;
    expect(await loadLedger()).toBe('kept');
    const c = S.customers[0] as Customer;
    expect(c.id).toBe(41);
    addTransaction(c.id, 'borc', 9, '');
    await allSent();
    down = false;
    await flushQueue();
    await allSent();
    const sent = page.calls.filter((x) => x.table === 'transactions' && x.method === 'upsert');
    expect(sent.map((x) => (x.values as { customer_id: unknown }).customer_id)).toContain(41);
    expect(readQueue().value).toEqual([]);
  });
});

describe('a damaged stored queue', () => {
  it('sends what can still be read, keeps the text, and tells the user', async () => {
    const page = freshPage();
    const told: number[] = [];
    registerSyncHooks({ queueDamaged: (n) => told.push(n) });
    const good = {
      table: 'customers',
      action: 'update',
      id: 7,
      data: { name: 'A' },
      userId: USER,
      opId: 'a',
    };
    const text = `[${JSON.stringify(good)},{"table":"transactions","action":"ins`;
    page.storage.setItem(QKEY, text);
    await flushQueue();
    expect(page.calls.map((x) => [x.table, x.method, x.filters[0]])).toEqual([
      ['customers', 'update', 'id=eq.7'],
    ]);
    expect(page.storage.getItem(`${QKEY}_unreadable`)).toBe(text);
    expect(told).toEqual([1]);
  });
});
