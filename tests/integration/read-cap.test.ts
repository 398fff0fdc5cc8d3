// Reads are cut at 1,000 rows at every level, without an error, as on the hosted service; a
// client that needs everything pages with range() and an exact count.

import { beforeAll, describe, expect, it } from 'vitest';
import { type Account, lit, newClient, signedUpAccount, sqlJson, startServer } from './support';

const MAX_ROWS = 1000;
const ENTRIES = MAX_ROWS + 1;

let me: Account;
let customerId: number;
let entryIds: number[];

beforeAll(async () => {
  me = await signedUpAccount('cap');
  const customer = await me.client
    .from('customers')
    .insert({ owner_id: me.id, name: 'Çox', phone: '', debt_limit: 0, debt: 0 })
    .select()
    .single();
  if (customer.error) throw new Error(customer.error.message);
  customerId = customer.data.id;
  const rows = Array.from({ length: ENTRIES }, (_, i) => ({
    customer_id: customerId,
    owner_id: me.id,
    type: 'borc',
    amount: 1,
    note: `n${i}`,
    tx_date: '2025-02-02',
  }));
  const inserted = await me.client.from('transactions').insert(rows);
  if (inserted.error) throw new Error(inserted.error.message);
  entryIds = await sqlJson<number[]>(
    `select json_agg(id order by id) from public.transactions where owner_id = ${lit(me.id)}`,
  );
});

describe('the read cap', () => {
  it('the bulk insert itself is not capped', () => {
    expect(entryIds).toHaveLength(ENTRIES);
  });

  it('cuts a customer’s embedded entries at 1,000', async () => {
    const { data, error, status } = await me.client
      .from('customers')
      .select('*, transactions(*)')
      .eq('owner_id', me.id)
      .is('deleted_at', null)
      .order('id', { ascending: true });
    expect(error).toBeNull();
    expect(status).toBe(200);
    expect(data).toHaveLength(1);
    expect(data?.[0]?.transactions).toHaveLength(MAX_ROWS);
  });

  it('cuts a top-level read at 1,000, also when more are asked for', async () => {
    const plain = await me.client.from('transactions').select('id').eq('customer_id', customerId);
    expect(plain.data).toHaveLength(MAX_ROWS);
    const wide = await me.client
      .from('transactions')
      .select('id')
      .eq('customer_id', customerId)
      .range(0, 1999);
    expect(wide.data).toHaveLength(MAX_ROWS);
  });

  it.each([{ pageSize: 1000 }, { pageSize: 400 }, { pageSize: 250 }])(
    'pages of $pageSize with an exact count: every page partial (206), together everything',
    async ({ pageSize }) => {
      const seen: number[] = [];
      for (let from = 0; from < ENTRIES; from += pageSize) {
        const page = await me.client
          .from('transactions')
          .select('id', { count: 'exact' })
          .eq('customer_id', customerId)
          .order('id', { ascending: true })
          .range(from, from + pageSize - 1);
        expect(page.error).toBeNull();
        expect(page.count).toBe(ENTRIES);
        expect(page.status, `page from ${from}`).toBe(206);
        expect(page.data?.length).toBe(Math.min(pageSize, ENTRIES - from));
        seen.push(...(page.data ?? []).map((r) => r.id as number));
      }
      expect(seen).toEqual(entryIds);
    },
  );

  it('a page that holds every row answers 200 with the count', async () => {
    const page = await me.client
      .from('customers')
      .select('id', { count: 'exact' })
      .eq('owner_id', me.id)
      .range(0, 9);
    expect(page.status).toBe(200);
    expect(page.count).toBe(1);
    expect(page.data).toHaveLength(1);
  });

  it('pages an embedded list with its own range', async () => {
    const seen: number[] = [];
    for (let from = 0; from < ENTRIES; from += 500) {
      const { data, error } = await me.client
        .from('customers')
        .select('id, transactions(id)')
        .eq('id', customerId)
        .order('id', { referencedTable: 'transactions', ascending: true })
        .range(from, from + 499, { referencedTable: 'transactions' })
        .single();
      expect(error).toBeNull();
      seen.push(...(data?.transactions ?? []).map((t: { id: number }) => t.id));
    }
    expect(seen).toEqual(entryIds);
  });
});

describe('reads that multiply their answer', () => {
  it('an embed named twice at one level is refused; once it is read as usual', async () => {
    const twice = await me.client.from('customers').select('id,a:transactions(id),b:transactions(id)');
    expect(twice.error).toMatchObject({ code: 'PGRST100', message: expect.stringMatching(/more than once/) });
    expect(twice.status).toBe(400);
    const once = await me.client.from('customers').select('id,a:transactions(id)');
    expect(once.error).toBeNull();
    expect(once.data?.[0]?.a).toHaveLength(MAX_ROWS);
  });

  it('an answer larger than the cap is refused; a smaller one is sent', async () => {
    const own = await startServer(['--max-answer-bytes', '20000']);
    try {
      const client = newClient(own);
      const { error: signInError } = await client.auth.signInWithPassword({
        email: me.email,
        password: me.password,
      });
      expect(signInError).toBeNull();
      const large = await client.from('transactions').select('*');
      expect(large.status).toBe(400);
      expect(large.error).toMatchObject({ code: '54000' });
      const small = await client.from('transactions').select('id').limit(10);
      expect(small.data).toHaveLength(10);
    } finally {
      await own.stop();
    }
  });
});
