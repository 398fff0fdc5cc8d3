// Edits of one customer from two devices of one user. Device A is the page; device B is a second
// signed-in client that sends exactly what the carry sends for an edit made on its own (possibly
// stale) view, stamped on its own clock corrected by the offset it measured from the server's
// answers. After each case the stored row holds the edit made last in real time, field by field.

import type { SupabaseClient } from '@supabase/supabase-js';
import { createClient } from '@supabase/supabase-js';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { LedgerChange } from '../../ledger/change';
import { S } from '../../ledger/state';
import type { Customer } from '../../ledger/types';
import { addCustomer, updateCustomer } from '../../operations/operations';
import { opsOf } from '../../sync/changeOps';
import { takeLedger } from '../../sync/ledgerOwner';
import { bringLedger, pull } from '../../sync/pull';
import { flushQueue } from '../../sync/replay';
import { allSent } from '../../sync/sendOrder';
import { clockedFetch, ServerClock } from '../../sync/serverClock';
import {
  type Account,
  customersOf,
  newAccount,
  openPage,
  type Page,
  SERVER_KEY,
  SERVER_URL,
  until,
} from './support';

let page: Page;
let user: Account;

beforeEach(async () => {
  page = await openPage();
  user = await newAccount('ed');
  await page.signIn(user);
  takeLedger(user.id);
  expect(await bringLedger()).toBe('loaded');
});
afterEach(async () => {
  await allSent();
  await page.close();
});

/** A second device of the user: its clock is `skew` ms off; it measures the offset unless told not to. */
async function deviceB(skew: number, measures = true) {
  const clock = new ServerClock();
  const now = () => Date.now() + skew;
  const client: SupabaseClient = createClient(SERVER_URL, SERVER_KEY, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    global: { fetch: measures ? clockedFetch(fetch, clock, now) : fetch },
  });
  const { error } = await client.auth.signInWithPassword({ email: user.email, password: user.password });
  if (error) throw new Error(error.message);
  // A few small reads, as the device's own traffic would give it.
  for (let i = 0; i < 3; i++) await client.from('shop_heads').select('head');
  return {
    stamp: () => now() + clock.offset(),
    async edit(id: Customer['id'], fields: Partial<Record<'name' | 'phone' | 'limit', string | number>>) {
      const change = { kind: 'editCustomer', customerId: id, ...fields, stamp: this.stamp() } as LedgerChange;
      const [op] = opsOf(change, { owner: user.id });
      const { error } = await client
        .from('customers')
        .update(op?.data ?? {})
        .eq('id', id);
      if (error) throw new Error(error.message);
    },
  };
}

async function confirmedCustomer(): Promise<Customer> {
  addCustomer('Əli', '050', 100);
  const c = S.customers.at(-1) as Customer;
  await until(() => typeof c.id === 'number');
  await allSent();
  return c;
}

const stored = () => {
  const [row] = customersOf(user.id);
  return { name: row?.name, phone: String(row?.phone ?? ''), limit: Number(row?.debt_limit) };
};

const msTick = () => new Promise((r) => setTimeout(r, 5));

describe('two devices edit one customer', () => {
  // The offset is measured from the answers' `Date` and `X-Server-Time`; without them a device
  // cannot correct a slow clock, and the database's clamp helps only with fast ones. A page reads
  // them only where exposed, and only the API is exposed to pages.
  it.each([
    ['a read', '/rest/v1/shop_heads?select=head', true],
    ['a refusal without the key', '/rest/v1/shop_heads?select=head', false],
    ['a table the API does not have', '/rest/v1/nowhere', true],
  ])('%s carries a Date the page may read', async (_what, path, withKey) => {
    const res = await fetch(`${SERVER_URL}${path}`, {
      headers: { Origin: 'http://page.test', ...(withKey ? { apikey: SERVER_KEY } : {}) },
    });
    const date = Date.parse(res.headers.get('date') ?? '');
    expect(Math.abs(date - Date.now())).toBeLessThan(60_000);
    expect(res.headers.get('access-control-expose-headers')).toMatch(/(^|, )Date(,|$)/);
    expect(res.headers.get('access-control-expose-headers')).toMatch(/(^|, )X-Server-Time(,|$)/);
    expect(Math.abs(Number(res.headers.get('x-server-time')) - Date.now())).toBeLessThan(60_000);
  });

  it("B's clock 10 min slow and corrected: its later rename wins", async () => {
    const c = await confirmedCustomer();
    const b = await deviceB(-600_000);
    updateCustomer(c, 'A-nın adı', c.phone, c.limit);
    await allSent();
    await new Promise((r) => setTimeout(r, 2_000));
    await b.edit(c.id, { name: 'B-nin adı' });
    expect(stored().name).toBe('B-nin adı');
  });

  it.each([
    {
      what: "B changes only the phone from a view without A's rename: the rename stays",
      skew: 0,
      run: async (c: Customer, b: Awaited<ReturnType<typeof deviceB>>) => {
        updateCustomer(c, 'Əli Məmmədov', c.phone, c.limit);
        await allSent();
        await msTick();
        await b.edit(c.id, { phone: '055 111 22 33' });
      },
      want: { name: 'Əli Məmmədov', phone: '055 111 22 33', limit: 100 },
    },
    {
      what: "A changes the phone offline, B the limit later: A's phone arrives and stays",
      skew: 0,
      run: async (c: Customer, b: Awaited<ReturnType<typeof deviceB>>) => {
        page.online.value = false;
        updateCustomer(c, c.name, '070 000 00 00', c.limit);
        await msTick();
        await b.edit(c.id, { limit: 300 });
        page.online.value = true;
        await flushQueue();
      },
      want: { name: 'Əli', phone: '070 000 00 00', limit: 300 },
    },
    {
      what: "B's clock 10 min fast: A's later rename wins",
      skew: 600_000,
      run: async (c: Customer, b: Awaited<ReturnType<typeof deviceB>>) => {
        await b.edit(c.id, { name: 'B-nin adı' });
        await new Promise((r) => setTimeout(r, 2_000));
        updateCustomer(c, 'A-nın adı', c.phone, c.limit);
        await allSent();
      },
      want: { name: 'A-nın adı', phone: '050', limit: 100 },
    },
    {
      what: "A's own two quick edits: the second stays",
      skew: 0,
      run: async (c: Customer) => {
        updateCustomer(c, 'Birinci', c.phone, c.limit);
        updateCustomer(c, 'İkinci', c.phone, 150);
        await allSent();
      },
      want: { name: 'İkinci', phone: '050', limit: 150 },
    },
  ])('$what', async ({ skew, run, want }) => {
    const c = await confirmedCustomer();
    const b = await deviceB(skew);
    await run(c, b);
    expect(stored()).toEqual(want);
    // A shows the winner after its next pull (which changes nothing where A's edit won).
    expect(await pull()).not.toBe('failed');
    const seen = S.customers[0] as Customer;
    expect({ name: seen.name, phone: seen.phone, limit: seen.limit }).toEqual(want);
  });

  it("control: B's clock 10 min slow and not corrected, its later rename is lost", async () => {
    const c = await confirmedCustomer();
    const b = await deviceB(-600_000, false);
    updateCustomer(c, 'A-nın adı', c.phone, c.limit);
    await allSent();
    await new Promise((r) => setTimeout(r, 2_000));
    await b.edit(c.id, { name: 'B-nin adı' });
    expect(stored().name).toBe('A-nın adı');
  });
});
