import { beforeEach, describe, expect, it, test } from 'vitest';
import { S } from '../ledger/state';
import type { Customer } from '../ledger/types';
import type { SyncState } from './hooks';
import { readQueue } from './pending';
import { setMe } from './session';
import { backupKey } from './storage';
import {
  addTempCustTx,
  clearTempCust,
  flushOrphanedTempCusts,
  readStore,
  saveTempCust,
  TCUST_KEY,
} from './store';
import { type Call, freshPage, type Responder, USER } from './testing';

let states: SyncState[];
function page(respond?: Responder) {
  const p = freshPage(respond);
  states = p.states;
  return p;
}

function loaded(id: number, name: string, phone: string, clientId?: string): Customer {
  const c: Customer = {
    id,
    name,
    phone,
    limit: 100,
    debt: 0,
    transactions: [],
    ...(clientId ? { clientId } : {}),
  };
  S.customers.push(c);
  return c;
}

const tx = (amount: number, client_id?: string) => ({
  type: 'borc' as const,
  amount,
  note: '',
  tx_date: '2026-07-01',
  ...(client_id ? { client_id } : {}),
});

describe('the record', () => {
  beforeEach(() => {
    page();
  });
  it('saving again keeps the entries; adding to a missing record does nothing; clearing removes it', () => {
    saveTempCust('tmp_1', { name: 'A' });
    addTempCustTx('tmp_1', tx(5));
    saveTempCust('tmp_1', { name: 'B' });
    addTempCustTx('tmp_2', tx(6));
    expect(readStore().value).toEqual({ tmp_1: { data: { name: 'B' }, txs: [tx(5)] } });
    clearTempCust('tmp_1');
    expect(readStore().value).toEqual({});
  });
});

describe('flushOrphanedTempCusts', () => {
  it('an empty store: nothing sent, indicator unchanged', async () => {
    const p = page();
    await flushOrphanedTempCusts();
    expect(p.calls).toEqual([]);
    expect(states).toEqual([]);
  });

  it('a record of another user stays untouched', async () => {
    const p = page();
    const rec = { data: { owner_id: 'someone-else', name: 'A', phone: '1' }, txs: [tx(1)] };
    p.storage.setItem(TCUST_KEY, JSON.stringify({ tmp_1: rec }));
    await flushOrphanedTempCusts();
    expect(p.calls).toEqual([]);
    expect(p.storage.getItem(TCUST_KEY)).toBe(JSON.stringify({ tmp_1: rec }));
  });

  it('matches by client id first: a same-named customer with another client id is not merged', async () => {
    const p = page((call) => (call.table === 'customers' ? { data: [{ id: 90 }] } : {}));
    loaded(3, 'Əli', '050', 'other');
    saveTempCust('tmp_1', { owner_id: USER, name: 'Əli', phone: '050', client_id: 'mine' });
    await flushOrphanedTempCusts();
    expect(p.calls.map((c) => [c.table, c.method])).toEqual([['customers', 'upsert']]);
    expect(readStore().value).toEqual({});
  });

  it('a record with a client id finds its loaded customer, sends its entries for it and shows them once', async () => {
    const p = page();
    const c = loaded(3, 'Əli', '050', 'mine');
    c.transactions.push({ id: 31, clientId: 'tx-a', type: 'borc', amount: 4, date: '2026-07-01' });
    saveTempCust('tmp_1', { owner_id: USER, name: 'Əli', phone: '050', client_id: 'mine' });
    addTempCustTx('tmp_1', tx(4, 'tx-a'));
    addTempCustTx('tmp_1', tx(6, 'tx-b'));
    await flushOrphanedTempCusts();
    expect(p.calls.map((x) => [x.table, (x.values as { customer_id: number }).customer_id])).toEqual([
      ['transactions', 3],
      ['transactions', 3],
    ]);
    expect(c.transactions.map((t) => t.amount)).toEqual([4, 6]);
    expect(String(c.transactions[1]?.id)).toMatch(/^tmp_\d+_1$/);
    expect(c.debt).toBe(10);
    expect(states).toEqual(['sync', 'on']);
  });

  test.each([
    { name: 'same name and phone', rec: { name: 'Əli', phone: '050' }, inserts: 0 },
    { name: 'phone stored as a number', rec: { name: 'Əli', phone: 50 }, inserts: 0, phone: '50' },
    { name: 'name differing in case', rec: { name: 'əli', phone: '050' }, inserts: 1 },
    { name: 'phone differing in one character', rec: { name: 'Əli', phone: '051' }, inserts: 1 },
  ])('an old record without client id: $name', async ({ rec, inserts, phone }) => {
    const p = page((call) => (call.table === 'customers' ? { data: [{ id: 90 }] } : {}));
    loaded(3, 'Əli', phone ?? '050');
    p.storage.setItem(TCUST_KEY, JSON.stringify({ tmp_1: { data: { owner_id: USER, ...rec }, txs: [] } }));
    await flushOrphanedTempCusts();
    expect(p.calls.filter((c: Call) => c.table === 'customers')).toHaveLength(inserts);
  });

  it('old entries get client ids that are stored before they are sent, so a retry cannot double them', async () => {
    let n = 0;
    const p = page((call) =>
      call.table === 'transactions' && ++n === 2 ? { error: { message: 'x' }, status: 500 } : {},
    );
    loaded(3, 'Əli', '050');
    p.storage.setItem(
      TCUST_KEY,
      JSON.stringify({
        tmp_1: { data: { owner_id: USER, name: 'Əli', phone: '050' }, txs: [tx(1), tx(2), tx(3)] },
      }),
    );
    await flushOrphanedTempCusts();
    const rec = readStore().value.tmp_1;
    expect(rec?.txs.map((t) => t.amount)).toEqual([1, 2, 3]);
    const ids = rec?.txs.map((t) => t.client_id);
    expect(ids?.every(Boolean)).toBe(true);
    expect(p.calls.map((c) => (c.values as { client_id: string }).client_id)).toEqual(ids?.slice(0, 2));
    expect(states).toEqual(['sync', 'on']);
  });

  it('a customer insert that fails leaves the record whole and tries the next', async () => {
    const p = page((call) =>
      (call.values as { name?: string })?.name === 'A'
        ? { error: { message: 'x' }, status: 0 }
        : { data: [{ id: 5 }] },
    );
    saveTempCust('tmp_1', { owner_id: USER, name: 'A', phone: '1', client_id: 'a' });
    saveTempCust('tmp_2', { owner_id: USER, name: 'B', phone: '1', client_id: 'b' });
    await flushOrphanedTempCusts();
    expect(p.calls).toHaveLength(2);
    expect(Object.keys(readStore().value)).toEqual(['tmp_1']);
  });

  it('nobody signed in, offline, or demo: nothing', async () => {
    const p = page();
    saveTempCust('tmp_1', { owner_id: USER, name: 'A', phone: '1' });
    setMe(null);
    await flushOrphanedTempCusts();
    setMe({ id: 'demo', email: '', shopName: '' });
    await flushOrphanedTempCusts();
    expect(p.calls).toEqual([]);
  });

  it('unreadable store text is kept under the backup key and counts as empty', async () => {
    const p = page();
    p.storage.setItem(TCUST_KEY, '{"tmp_1":');
    saveTempCust('tmp_2', { name: 'A' });
    expect(p.storage.getItem(backupKey(TCUST_KEY))).toBe('{"tmp_1":');
    expect(Object.keys(readStore().value)).toEqual(['tmp_2']);
    expect(readQueue().value).toEqual([]);
  });
});
