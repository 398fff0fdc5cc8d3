// Each hazard the sync engine closes, made to happen through the fault proxy against the real
// server. Where a plain replay would show the hazard, a control test shows that the fault really
// bites without client ids.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { S } from '../../ledger/state';
import type { Customer } from '../../ledger/types';
import { addCustomer, addTransaction, deleteTransaction, updateCustomer } from '../../operations/operations';
import { loadAll, useSyncTimeout } from '../../sync/gateway';
import { queueOp, readQueue } from '../../sync/pending';
import { flushQueue } from '../../sync/replay';
import { allSent } from '../../sync/sendOrder';
import { setMe } from '../../sync/session';
import { flushOrphanedTempCusts, readStore } from '../../sync/store';
import {
  type Account,
  customersOf,
  entriesOf,
  isRest,
  newAccount,
  openPage,
  type Page,
  sleep,
  until,
} from './support';

let page: Page;
let user: Account;

beforeEach(async () => {
  page = await openPage();
  user = await newAccount('hz');
  await page.signIn(user);
});
afterEach(async () => {
  await allSent();
  await page.close();
});

/** A customer created online and confirmed by the server. */
async function confirmedCustomer(name = 'Əli', phone = '050'): Promise<Customer> {
  addCustomer(name, phone, 500);
  const c = S.customers.at(-1) as Customer;
  await until(() => typeof c.id === 'number');
  await allSent();
  return c;
}

const post = (table: string) => (m: string, p: string) => m === 'POST' && isRest(m, p, table);

describe('1. a replay never makes a second row', () => {
  it('control: without a client id, replaying an insert whose answer was lost makes two rows', async () => {
    const c = await confirmedCustomer();
    page.proxy.failNext(post('transactions'), 'drop');
    const row = {
      customer_id: c.id,
      owner_id: user.id,
      type: 'borc',
      amount: 5,
      note: '',
      tx_date: '2026-07-01',
    };
    const first = await page.client.from('transactions').insert(row);
    expect(first.status).toBe(0);
    await page.client.from('transactions').insert(row);
    expect(entriesOf(user.id)).toHaveLength(2);
  });

  it('an entry whose answer was lost is queued and replayed into exactly one row', async () => {
    const c = await confirmedCustomer();
    page.proxy.failNext(post('transactions'), 'drop');
    addTransaction(c.id, 'borc', 5, '');
    await allSent();
    expect(readQueue().value.map((o) => o.table)).toEqual(['transactions', 'customers']);
    await flushQueue();
    expect(readQueue().value).toEqual([]);
    const rows = entriesOf(user.id);
    expect(rows).toHaveLength(1);
    expect(rows[0]?.client_id).toBe(c.transactions[0]?.clientId);
  });

  it('a queued customer insert that outlives the 5 s limit and lands later is read back by client id', async () => {
    page.online.value = false;
    addCustomer('Vüsal', '070', 100);
    const c = S.customers[0] as Customer;
    addTransaction(c.id, 'borc', 30, '');
    page.online.value = true;
    page.proxy.delayMs = 6000;
    page.proxy.failNext(post('customers'), 'delay');
    await flushQueue();
    expect(typeof c.id).toBe('string');
    await until(() => customersOf(user.id).length === 1, 10_000);
    // The late call must end before the row is written again.
    for (let i = 0; i < 50 && readQueue().value.length > 0; i++) {
      await sleep(100);
      await flushQueue();
    }
    expect(customersOf(user.id)).toHaveLength(1);
    expect(c.id).toBe(customersOf(user.id)[0]?.id);
    expect(entriesOf(user.id).map((e) => e.customer_id)).toEqual([c.id]);
    expect(readQueue().value).toEqual([]);
  }, 30_000);

  it('a direct customer insert whose answer was lost: one row, its server id known in this session, held entries sent', async () => {
    page.proxy.failNext(post('customers'), 'drop');
    addCustomer('Nərmin', '055', 100);
    const c = S.customers[0] as Customer;
    addTransaction(c.id, 'borc', 10, '');
    await allSent(); // the direct insert has failed
    await flushQueue();
    await allSent();
    expect(customersOf(user.id)).toHaveLength(1);
    expect(c.id).toBe(customersOf(user.id)[0]?.id);
    expect(entriesOf(user.id).map((e) => [e.customer_id, e.amount])).toEqual([[c.id, 10]]);
    expect(readStore().value).toEqual({});
  });
});

describe('2. a void of an entry whose server id is unknown reaches the backend', () => {
  it.each([
    { when: 'online, entry just sent', offline: false },
    { when: 'offline, entry still queued', offline: true },
  ])('$when: the entry stays voided after the next full load', async ({ offline }) => {
    const c = await confirmedCustomer();
    page.online.value = !offline;
    addTransaction(c.id, 'borc', 40, '');
    addTransaction(c.id, 'borc', 2, '');
    const t = c.transactions[0];
    deleteTransaction(c.id, t?.id ?? '');
    await allSent();
    page.online.value = true;
    await flushQueue();
    await loadAll();
    const again = S.customers[0];
    expect(again?.transactions.map((x) => x.voided)).toEqual([true, false]);
    expect(again?.debt).toBe(2);
  });

  it('a held-back entry voided before its customer is confirmed goes out voided', async () => {
    page.proxy.delayMs = 500;
    page.proxy.failNext(post('customers'), 'delay');
    addCustomer('Rəşad', '070', 100);
    const c = S.customers[0] as Customer;
    addTransaction(c.id, 'borc', 9, '');
    deleteTransaction(c.id, c.transactions[0]?.id ?? '');
    await until(() => typeof c.id === 'number');
    await allSent();
    await flushQueue();
    expect(entriesOf(user.id).map((e) => e.voided)).toEqual([true]);
  });
});

describe('3. the store matches by client id', () => {
  it('two customers with one name and phone are not merged', async () => {
    await confirmedCustomer('Əli', '050');
    page.proxy.failNext(post('customers'), 'error500');
    addCustomer('Əli', '050', 100);
    const second = S.customers[1] as Customer;
    addTransaction(second.id, 'borc', 7, '');
    await allSent(); // the direct insert has failed
    // The store alone must deliver the customer: the queue's copy of its insert is gone. Its
    // entry waits in the queue under the temporary id, and goes once the store has renamed it.
    const left = readQueue().value.filter((op) => !(op.table === 'customers' && op.action === 'insert'));
    page.storage.setItem('tvl_pending_ops', JSON.stringify(left));
    await loadAll();
    await flushOrphanedTempCusts();
    await flushQueue();
    const rows = customersOf(user.id);
    expect(rows).toHaveLength(2);
    expect(rows[1]?.client_id).toBe(second.clientId);
    expect(entriesOf(user.id).map((e) => e.customer_id)).toEqual([rows[1]?.id]);
    expect(readStore().value).toEqual({});
  });
});

describe('4. queued operations replay only under their user', () => {
  it('another user signing in on the page does not consume them; they go out when their user is back', async () => {
    const c = await confirmedCustomer('Köhnə', '050');
    page.online.value = false;
    updateCustomer(c, 'Yeni ad', '050', 500);
    page.online.value = true;
    const other = await newAccount('hz-other');
    await page.signIn(other);
    await flushQueue();
    expect(readQueue().value).toHaveLength(1);
    expect(customersOf(user.id)[0]?.name).toBe('Köhnə');
    await page.signIn(user);
    await flushQueue();
    expect(readQueue().value).toEqual([]);
    expect(customersOf(user.id)[0]?.name).toBe('Yeni ad');
  });

  it('control: the same update replayed under another user is answered as done and writes nothing', async () => {
    const c = await confirmedCustomer('Köhnə', '050');
    const other = await newAccount('hz-other');
    await page.signIn(other);
    const res = await page.client.from('customers').update({ name: 'Yeni ad' }).eq('id', c.id);
    expect(res.error).toBeNull();
    expect(customersOf(user.id)[0]?.name).toBe('Köhnə');
  });
});

describe('5. unreadable stored text', () => {
  it('is kept aside, and the queue goes on working', async () => {
    page.storage.setItem('tvl_pending_ops', '[{"table":');
    page.storage.setItem('tvl_temp_custs', 'nonsense');
    page.online.value = false;
    addCustomer('A', '1', 10);
    page.online.value = true;
    await flushQueue();
    expect(page.storage.getItem('tvl_pending_ops_unreadable')).toBe('[{"table":');
    expect(page.storage.getItem('tvl_temp_custs_unreadable')).toBe('nonsense');
    expect(customersOf(user.id)).toHaveLength(1);
  });
});

describe('6. order and temporary ids', () => {
  it('held-back entries reach the backend in entry order, also when the first is slow', async () => {
    page.proxy.delayMs = 400;
    page.proxy.failNext(post('customers'), 'delay');
    addCustomer('Sıra', '1', 1000);
    const c = S.customers[0] as Customer;
    for (const amount of [1, 2, 3, 4, 5]) addTransaction(c.id, 'borc', amount, '');
    await until(() => typeof c.id === 'number');
    page.proxy.delayMs = 300;
    page.proxy.failNext(post('transactions'), 'delay');
    await sleep(50);
    await allSent();
    expect(entriesOf(user.id).map((e) => e.amount)).toEqual([1, 2, 3, 4, 5]);
  });

  it('a change to a customer whose insert is unanswered never goes out under its temporary id', async () => {
    page.proxy.delayMs = 400;
    page.proxy.failNext(post('customers'), 'delay');
    addCustomer('Ad', '1', 10);
    const c = S.customers[0] as Customer;
    updateCustomer(c, 'Yeni', '2', 20);
    await until(() => typeof c.id === 'number');
    await allSent();
    await flushQueue();
    expect(page.proxy.seen.filter((s) => s.path.includes('tmp_'))).toEqual([]);
    expect(customersOf(user.id).map((r) => [r.name, r.phone, Number(r.debt_limit)])).toEqual([
      ['Yeni', '2', 20],
    ]);
  });
});

describe('the Part edge cases that need the server', () => {
  it('a customer created offline then given a debt: one pass sends all three with its server id', async () => {
    page.online.value = false;
    addCustomer('Offline', '1', 100);
    const c = S.customers[0] as Customer;
    addTransaction(c.id, 'borc', 25, 'Su');
    expect(readQueue().value.map((o) => `${o.table} ${o.action}`)).toEqual([
      'customers insert',
      'transactions insert',
      'customers update',
    ]);
    page.online.value = true;
    await flushQueue();
    expect(readQueue().value).toEqual([]);
    const [row] = customersOf(user.id);
    expect(c.id).toBe(row?.id);
    expect(entriesOf(user.id).map((e) => [e.customer_id, e.amount])).toEqual([[row?.id, 25]]);
    expect(page.states.slice(-2)).toEqual(['sync', 'on']);
  });

  it('a failed middle operation is left alone while the others go out', async () => {
    const cs = [await confirmedCustomer('A'), await confirmedCustomer('B'), await confirmedCustomer('C')];
    page.online.value = false;
    for (const c of cs) updateCustomer(c, `${c.name}2`, '1', 1);
    page.online.value = true;
    let n = 0;
    page.proxy.plan = ({ method }) => (method === 'PATCH' && ++n === 2 ? 'error500' : null);
    await flushQueue();
    expect(readQueue().value.map((o) => o.data?.name)).toEqual(['B2']);
    expect(customersOf(user.id).map((r) => r.name)).toEqual(['A2', 'B', 'C2']);
    expect(page.states.at(-1)).toBe('off');
  });

  it('after a failed change of a customer, its later changes wait behind it', async () => {
    const c = await confirmedCustomer();
    page.online.value = false;
    updateCustomer(c, 'Bir', '1', 1);
    updateCustomer(c, 'İki', '2', 2);
    page.online.value = true;
    page.proxy.failNext((m) => m === 'PATCH', 'error500');
    await flushQueue();
    expect(readQueue().value.map((o) => o.data?.name)).toEqual(['Bir', 'İki']);
    await flushQueue();
    expect(customersOf(user.id).map((r) => r.name)).toEqual(['İki']);
  });

  it('loadAll brings more than the read cap, at both levels; a failed read leaves the ledger as it was', async () => {
    const { sql, lit } = await import('./support');
    sql(`insert into public.customers (owner_id, name, phone, debt_limit)
           select ${lit(user.id)}, 'M' || g, '0' || g, 100 from generate_series(1, 1203) g`);
    sql(`insert into public.customers (owner_id, name, phone, debt_limit, deleted_at)
           select ${lit(user.id)}, 'D' || g, '', 0, date '2026-01-01' + g from generate_series(1, 3) g`);
    sql(`insert into public.transactions (customer_id, owner_id, type, amount, tx_date)
           select (select min(id) from public.customers where owner_id = ${lit(user.id)}), ${lit(user.id)},
                  'borc', 1, '2026-01-01' from generate_series(1, 2345)`);
    await loadAll();
    expect(S.customers).toHaveLength(1203);
    expect(S.customers[0]?.transactions).toHaveLength(2345);
    expect(S.customers[0]?.debt).toBe(2345);
    expect(S.deleted.map((c) => c.deletedAt)).toEqual(['2026-01-04', '2026-01-03', '2026-01-02']);
    const ids = S.customers.map((c) => Number(c.id));
    expect(ids).toEqual([...ids].sort((a, b) => a - b));

    const before = [S.customers, S.deleted];
    let reads = 0;
    // The last read of the customers fails: nothing read before it shows.
    page.proxy.plan = ({ method, path }) =>
      method === 'GET' && path.startsWith('/rest/v1/customers') && ++reads === 2 ? 'error500' : null;
    expect(await loadAll()).toBe(false);
    expect([S.customers, S.deleted]).toEqual(before);
    expect(S.customers).toBe(before[0]);
    // The indicator does not claim a ledger in sync that could not be read.
    expect(page.states.at(-1)).toBe('off');
  });

  it('nobody signed in: a queued insert waits with no owner and goes out under the next sign-in', async () => {
    setMe(null);
    page.online.value = false;
    queueOp({
      table: 'customers',
      action: 'insert',
      tempId: 'tmp_1',
      data: { owner_id: null, name: 'X', phone: '' },
    });
    page.online.value = true;
    await page.signIn(user);
    await flushQueue();
    expect(customersOf(user.id).map((c) => c.name)).toEqual(['X']);
  });
});

useSyncTimeout();
