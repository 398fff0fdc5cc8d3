// Every table call the page and its sync engine make, through the official client, with the
// answers the page relies on: statuses, shapes, the wire format of days and amounts, and the
// idempotent inserts keyed by client ids.

import { randomUUID } from 'node:crypto';
import type { SupabaseClient } from '@supabase/supabase-js';
import { beforeAll, describe, expect, it } from 'vitest';
import {
  type Account,
  call,
  confirmAccount,
  confirmServer,
  lit,
  newClient,
  server,
  signedUpAccount,
  sql,
  sqlJson,
  uniqueEmail,
} from './support';

interface CustomerRow {
  id: number;
  owner_id: string;
  client_id: string | null;
  name: string;
  phone: string | null;
  debt_limit: number;
  debt: number;
  deleted_at: string | null;
  transactions?: TransactionRow[];
}

interface TransactionRow {
  id: number;
  customer_id: number;
  owner_id: string;
  client_id: string | null;
  type: 'borc' | 'odenis';
  amount: number;
  note: string | null;
  tx_date: string;
  voided: boolean | null;
}

let me: Account;
let other: Account;

beforeAll(async () => {
  me = await signedUpAccount('ledger', { full_name: 'Nigar', shop_name: 'Nigar Market' });
  other = await signedUpAccount('ledger-other');
  const shop = await other.client
    .from('shops')
    .insert({ id: other.id, shop_name: 'Başqa', email: other.email, full_name: '' })
    .select()
    .single();
  if (shop.error) throw new Error(shop.error.message);
});

async function newCustomer(client: SupabaseClient, ownerId: string, fields: Partial<CustomerRow> = {}) {
  const { data, error } = await client
    .from('customers')
    .insert({ owner_id: ownerId, name: 'Müştəri', phone: '0501234567', debt_limit: 100, debt: 0, ...fields })
    .select()
    .single();
  if (error) throw new Error(error.message);
  return data as CustomerRow;
}

function entry(customerId: number, fields: Partial<TransactionRow> = {}) {
  return {
    customer_id: customerId,
    owner_id: me.id,
    type: 'borc',
    amount: 10,
    note: '',
    tx_date: '2025-03-01',
    ...fields,
  };
}

async function entriesOf(customerId: number): Promise<TransactionRow[]> {
  const { data, error } = await me.client
    .from('transactions')
    .select('*')
    .eq('customer_id', customerId)
    .order('id', { ascending: true });
  if (error) throw new Error(error.message);
  return data as TransactionRow[];
}

describe('the shop row', () => {
  it('reads as null, without an error, before it exists', async () => {
    const answer = await me.client.from('shops').select('*').eq('id', me.id).maybeSingle();
    expect(answer.error).toBeNull();
    expect(answer.data).toBeNull();
    expect(answer.status).toBe(200);
  });

  it('is created and returned as one object', async () => {
    const answer = await me.client
      .from('shops')
      .insert({ id: me.id, shop_name: 'Nigar Market', email: me.email, full_name: 'Nigar' })
      .select()
      .single();
    expect(answer.error).toBeNull();
    expect(answer.status).toBe(201);
    expect(Array.isArray(answer.data)).toBe(false);
    expect(answer.data).toMatchObject({
      id: me.id,
      shop_name: 'Nigar Market',
      email: me.email,
      full_name: 'Nigar',
    });
  });

  it('a second row for the same user is refused as a conflict', async () => {
    const answer = await me.client
      .from('shops')
      .insert({ id: me.id, shop_name: 'Again', email: me.email, full_name: '' })
      .select()
      .single();
    expect(answer.status).toBe(409);
    expect(answer.error?.code).toBe('23505');
  });

  it('updates without asking for rows: 204 and no data', async () => {
    const answer = await me.client
      .from('shops')
      .update({ email: me.email, full_name: 'Nigar Əliyeva' })
      .eq('id', me.id);
    expect(answer).toMatchObject({ error: null, data: null, status: 204 });
    const row = await me.client.from('shops').select('*').eq('id', me.id).maybeSingle();
    expect(row.data?.full_name).toBe('Nigar Əliyeva');
  });

  it('a rename asking for rows returns the changed row', async () => {
    const answer = await me.client.from('shops').update({ shop_name: 'Yeni Ad' }).eq('id', me.id).select();
    expect(answer.error).toBeNull();
    expect(answer.data).toEqual([expect.objectContaining({ id: me.id, shop_name: 'Yeni Ad' })]);
  });

  it('a rename of another user’s shop returns no rows and changes nothing', async () => {
    const answer = await me.client
      .from('shops')
      .update({ shop_name: 'Ələ keçdi' })
      .eq('id', other.id)
      .select();
    expect(answer.error).toBeNull();
    expect(answer.data).toEqual([]);
    expect(await sql(`select shop_name from public.shops where id = ${lit(other.id)}`)).toBe('Başqa');
  });
});

describe('customers and entries', () => {
  it('a new customer comes back as one object with numbers as numbers', async () => {
    const answer = await me.client
      .from('customers')
      .insert({ owner_id: me.id, name: 'Kamran', phone: '0551112233', debt_limit: 150.5, debt: 0 })
      .select()
      .single();
    expect(answer.error).toBeNull();
    expect(answer.status).toBe(201);
    const row = answer.data as CustomerRow;
    expect(row).toMatchObject({ owner_id: me.id, name: 'Kamran', phone: '0551112233', deleted_at: null });
    expect(typeof row.id).toBe('number');
    expect(row.debt_limit).toBe(150.5);
    expect(row.debt).toBe(0);
  });

  it('an entry inserted without asking for it: 201 and no data', async () => {
    const customer = await newCustomer(me.client, me.id);
    const answer = await me.client
      .from('transactions')
      .insert(entry(customer.id, { amount: 12.5, note: 'çörək' }));
    expect(answer).toMatchObject({ error: null, data: null, status: 201 });
    const [row] = await entriesOf(customer.id);
    expect(row).toMatchObject({
      type: 'borc',
      amount: 12.5,
      note: 'çörək',
      tx_date: '2025-03-01',
      voided: false,
    });
  });

  it('entry ids grow with each insert, so their order is the order of entry', async () => {
    const customer = await newCustomer(me.client, me.id);
    for (const note of ['1', '2', '3', '4', '5']) {
      const { error } = await me.client.from('transactions').insert(entry(customer.id, { note }));
      expect(error).toBeNull();
    }
    const rows = await entriesOf(customer.id);
    expect(rows.map((r) => r.note)).toEqual(['1', '2', '3', '4', '5']);
    for (let i = 1; i < rows.length; i++) expect(rows[i]?.id).toBeGreaterThan(rows[i - 1]?.id ?? Infinity);
  });

  it.each([
    { amount: 0.01, debtLimit: 0 },
    { amount: 7, debtLimit: 50 },
    { amount: 12.5, debtLimit: 99.99 },
    { amount: 1234567.89, debtLimit: 2500.75 },
  ])(
    'amount $amount and limit $debtLimit read back as the same JSON numbers',
    async ({ amount, debtLimit }) => {
      const customer = await newCustomer(me.client, me.id, { debt_limit: debtLimit, debt: amount });
      await me.client.from('transactions').insert(entry(customer.id, { amount }));
      const { data } = await me.client
        .from('customers')
        .select('*, transactions(*)')
        .eq('id', customer.id)
        .single();
      const row = data as CustomerRow;
      expect(row.debt_limit).toBe(debtLimit);
      expect(row.debt).toBe(amount);
      expect(row.transactions?.[0]?.amount).toBe(amount);
    },
  );

  it.each(['2025-01-01', '2024-02-29', '2025-12-31', '1999-07-04'])(
    'the day %s reads back as the same text as entry day and removal day',
    async (day) => {
      const customer = await newCustomer(me.client, me.id);
      await me.client.from('transactions').insert(entry(customer.id, { tx_date: day }));
      await me.client.from('customers').update({ deleted_at: day }).eq('id', customer.id);
      const { data } = await me.client
        .from('customers')
        .select('*, transactions(*)')
        .eq('id', customer.id)
        .single();
      const row = data as CustomerRow;
      expect(row.deleted_at).toBe(day);
      expect(row.transactions?.[0]?.tx_date).toBe(day);
    },
  );

  it('the ledger read: active customers by id with their entries, removed ones by removal day', async () => {
    const account = await signedUpAccount('load');
    const c = account.client;
    const ids: number[] = [];
    for (const name of ['Aysel', 'Bəxtiyar', 'Cavid', 'Dilarə', 'Elnur'])
      ids.push((await newCustomer(c, account.id, { name })).id);
    const [aysel, baxtiyar, cavid, dilara, elnur] = ids as [number, number, number, number, number];
    const add = (customerId: number, type: 'borc' | 'odenis', amount: number, note: string) =>
      c.from('transactions').insert({
        customer_id: customerId,
        owner_id: account.id,
        type,
        amount,
        note,
        tx_date: '2025-04-02',
      });
    await add(aysel, 'borc', 20, 'a1');
    await add(aysel, 'odenis', 5, 'a2');
    await add(cavid, 'borc', 3.25, 'c1');
    await add(dilara, 'borc', 8, 'd1');
    await c.from('customers').update({ deleted_at: '2025-05-01' }).eq('id', dilara);
    await c.from('customers').update({ deleted_at: '2025-05-03' }).eq('id', baxtiyar);
    await c.from('customers').update({ deleted_at: '2025-04-20' }).eq('id', elnur);

    const active = await c
      .from('customers')
      .select('*, transactions(*)')
      .eq('owner_id', account.id)
      .is('deleted_at', null)
      .order('id', { ascending: true });
    expect(active.error).toBeNull();
    const activeRows = active.data as CustomerRow[];
    expect(activeRows.map((r) => r.name)).toEqual(['Aysel', 'Cavid']);
    const ayselEntries = [...(activeRows[0]?.transactions ?? [])].sort((x, y) => x.id - y.id);
    expect(ayselEntries.map((t) => [t.type, t.amount, t.note])).toEqual([
      ['borc', 20, 'a1'],
      ['odenis', 5, 'a2'],
    ]);
    expect(activeRows[1]?.transactions).toEqual([
      expect.objectContaining({ amount: 3.25, customer_id: cavid }),
    ]);

    const removed = await c
      .from('customers')
      .select('*, transactions(*)')
      .eq('owner_id', account.id)
      .not('deleted_at', 'is', null)
      .order('deleted_at', { ascending: false });
    expect(removed.error).toBeNull();
    const removedRows = removed.data as CustomerRow[];
    expect(removedRows.map((r) => [r.name, r.deleted_at])).toEqual([
      ['Bəxtiyar', '2025-05-03'],
      ['Dilarə', '2025-05-01'],
      ['Elnur', '2025-04-20'],
    ]);
    // A customer without entries carries an empty list, not a missing key.
    expect(removedRows[0]?.transactions).toEqual([]);
    expect(removedRows[1]?.transactions?.map((t) => t.note)).toEqual(['d1']);
  });

  it.each([
    {
      change: { name: 'Rəşad', phone: '0709998877', debt_limit: 300 },
      check: { name: 'Rəşad', debt_limit: 300 },
    },
    { change: { deleted_at: '2025-06-10' }, check: { deleted_at: '2025-06-10' } },
    { change: { deleted_at: null }, check: { deleted_at: null } },
  ])('a customer update $change answers 204 and is stored', async ({ change, check }) => {
    const customer = await newCustomer(me.client, me.id, { deleted_at: '2025-01-01' });
    const answer = await me.client.from('customers').update(change).eq('id', customer.id);
    expect(answer).toMatchObject({ error: null, data: null, status: 204 });
    const { data } = await me.client.from('customers').select('*').eq('id', customer.id).single();
    expect(data).toMatchObject(check);
  });

  it('a debt written by the page answers 204 and leaves the debt its entries make', async () => {
    const customer = await newCustomer(me.client, me.id, { debt: 99 });
    expect(customer.debt).toBe(0);
    await me.client.from('transactions').insert(entry(customer.id, { amount: 7 }));
    const answer = await me.client.from('customers').update({ debt: 42.5 }).eq('id', customer.id);
    expect(answer).toMatchObject({ error: null, data: null, status: 204 });
    const { data } = await me.client.from('customers').select('debt').eq('id', customer.id).single();
    expect(data).toEqual({ debt: 7 });
  });

  it('voiding an entry answers 204 and keeps the entry, marked', async () => {
    const customer = await newCustomer(me.client, me.id);
    await me.client.from('transactions').insert(entry(customer.id));
    const [row] = await entriesOf(customer.id);
    const answer = await me.client
      .from('transactions')
      .update({ voided: true })
      .eq('id', row?.id ?? -1);
    expect(answer).toMatchObject({ error: null, data: null, status: 204 });
    expect(await entriesOf(customer.id)).toEqual([expect.objectContaining({ id: row?.id, voided: true })]);
  });

  it('deleting an entry, then a customer with its entries, answers 204 each time', async () => {
    const customer = await newCustomer(me.client, me.id);
    await me.client
      .from('transactions')
      .insert([entry(customer.id, { note: 'x' }), entry(customer.id, { note: 'y' })]);
    const [first] = await entriesOf(customer.id);
    const removeEntry = await me.client
      .from('transactions')
      .delete()
      .eq('id', first?.id ?? -1);
    expect(removeEntry).toMatchObject({ error: null, data: null, status: 204 });
    expect((await entriesOf(customer.id)).map((t) => t.note)).toEqual(['y']);
    const removeCustomer = await me.client.from('customers').delete().eq('id', customer.id);
    expect(removeCustomer).toMatchObject({ error: null, data: null, status: 204 });
    expect(await sql(`select count(*) from public.transactions where customer_id = ${customer.id}`)).toBe(
      '0',
    );
    const gone = await me.client.from('customers').select('*').eq('id', customer.id).maybeSingle();
    expect(gone).toMatchObject({ data: null, error: null });
  });

  it('several entries in one insert are all stored, in the order sent', async () => {
    const customer = await newCustomer(me.client, me.id);
    const rows = ['a', 'b', 'c', 'd'].map((note, i) =>
      entry(customer.id, { note, amount: i + 1, type: i % 2 ? 'odenis' : 'borc', client_id: randomUUID() }),
    );
    const answer = await me.client.from('transactions').insert(rows);
    expect(answer).toMatchObject({ error: null, data: null, status: 201 });
    const stored = await entriesOf(customer.id);
    expect(stored.map((t) => [t.note, t.amount, t.type, t.client_id])).toEqual(
      rows.map((r) => [r.note, r.amount, r.type, r.client_id]),
    );
  });

  it('in a bulk insert, a key missing from one row is stored as null, as on the hosted service', async () => {
    const customer = await newCustomer(me.client, me.id);
    const { note: _, ...withoutNote } = entry(customer.id, { amount: 2 });
    const answer = await me.client
      .from('transactions')
      .insert([entry(customer.id, { note: 'has' }), withoutNote]);
    expect(answer.error).toBeNull();
    expect((await entriesOf(customer.id)).map((t) => t.note)).toEqual(['has', null]);
  });

  it('in a bulk insert with defaults for missing keys, a missing day and note take the column defaults', async () => {
    const customer = await newCustomer(me.client, me.id);
    const { note: _n, tx_date: _d, ...bare } = entry(customer.id, { amount: 3 });
    const answer = await me.client
      .from('transactions')
      .insert([entry(customer.id, { note: 'full' }), bare], { defaultToNull: false });
    expect(answer.error).toBeNull();
    expect(answer.status).toBe(201);
    const stored = await entriesOf(customer.id);
    const dbToday = await sql('select current_date::text');
    expect(stored.map((t) => [t.note, t.tx_date])).toEqual([
      ['full', '2025-03-01'],
      ['', dbToday],
    ]);
  });

  it('inserting two rows while asking for one object is refused and nothing is stored', async () => {
    const customer = await newCustomer(me.client, me.id);
    const answer = await me.client
      .from('transactions')
      .insert([entry(customer.id), entry(customer.id)])
      .select()
      .single();
    expect(answer.status).toBe(406);
    expect(answer.error?.code).toBe('PGRST116');
    expect(await entriesOf(customer.id)).toEqual([]);
  });
});

describe('inserts keyed by client ids', () => {
  it.each([{ table: 'customers' as const }, { table: 'transactions' as const }])(
    'insert-or-ignore twice into $table leaves one row per client id',
    async ({ table }) => {
      const customer = await newCustomer(me.client, me.id);
      const ids = [randomUUID(), randomUUID(), randomUUID()];
      const rows: Record<string, unknown>[] =
        table === 'customers'
          ? ids.map((client_id, i) => ({
              owner_id: me.id,
              client_id,
              name: `K${i}`,
              phone: '',
              debt_limit: 0,
              debt: 0,
            }))
          : ids.map((client_id, i) => entry(customer.id, { client_id, note: `T${i}` }));
      const options = { onConflict: 'owner_id,client_id', ignoreDuplicates: true };

      const first = await me.client.from(table).upsert(rows, options);
      expect(first).toMatchObject({ error: null, status: 201 });
      const second = await me.client.from(table).upsert(rows, options).select();
      expect(second.error).toBeNull();
      expect(second.status).toBe(201);
      expect(second.data).toEqual([]);

      // A replay holding one new row returns only that row.
      const extra = randomUUID();
      const more: Record<string, unknown>[] =
        table === 'customers'
          ? [...rows, { owner_id: me.id, client_id: extra, name: 'New', phone: '', debt_limit: 0, debt: 0 }]
          : [...rows, entry(customer.id, { client_id: extra, note: 'new' })];
      const third = await me.client.from(table).upsert(more, options).select();
      expect(third.error).toBeNull();
      expect((third.data ?? []).map((r: { client_id: string }) => r.client_id)).toEqual([extra]);

      const counts = await sqlJson<Record<string, number>>(
        `select json_object_agg(client_id, n) from (select client_id, count(*) as n from public.${table}
       where owner_id = ${lit(me.id)} and client_id in (${[...ids, extra].map(lit).join(', ')}) group by client_id) c`,
      );
      expect(counts).toEqual(Object.fromEntries([...ids, extra].map((id) => [id, 1])));
    },
  );

  it('a customer’s server id can be read back by its client id, and an entry voided by its client id', async () => {
    const clientId = randomUUID();
    const customer = await newCustomer(me.client, me.id, { client_id: clientId });
    const found = await me.client
      .from('customers')
      .select('id')
      .eq('owner_id', me.id)
      .eq('client_id', clientId)
      .maybeSingle();
    expect(found).toMatchObject({ error: null, data: { id: customer.id } });

    const entryId = randomUUID();
    await me.client.from('transactions').insert(entry(customer.id, { client_id: entryId }));
    const voided = await me.client
      .from('transactions')
      .update({ voided: true })
      .eq('owner_id', me.id)
      .eq('client_id', entryId)
      .select();
    expect(voided.data).toEqual([expect.objectContaining({ client_id: entryId, voided: true })]);
  });

  it('the same client id may exist once for each owner', async () => {
    const shared = randomUUID();
    const mine = await newCustomer(me.client, me.id, { client_id: shared });
    const theirs = await newCustomer(other.client, other.id, { client_id: shared });
    expect(theirs.id).not.toBe(mine.id);
  });

  it('a merge upsert that only updates answers 200 and changes the row', async () => {
    const clientId = randomUUID();
    const row = { owner_id: me.id, client_id: clientId, name: 'Old', phone: '', debt_limit: 10, debt: 0 };
    const first = await me.client.from('customers').upsert(row, { onConflict: 'owner_id,client_id' });
    expect(first.status).toBe(201);
    const second = await me.client
      .from('customers')
      .upsert({ ...row, name: 'New' }, { onConflict: 'owner_id,client_id' });
    expect(second.error).toBeNull();
    expect(second.status).toBe(200);
    expect(await sql(`select name from public.customers where client_id = ${lit(clientId)}`)).toBe('New');
  });
});

describe('tokens and headers', () => {
  it.each([
    { name: 'a token with a changed signature', token: () => `${me.session.access_token.slice(0, -4)}AAAA` },
    { name: 'a token that is not a JWT', token: () => 'not-a-token' },
    { name: 'a token from another server', token: async () => signedUpOnConfirmingServerToken() },
  ])('$name is refused with 401', async ({ token }) => {
    const answer = await call('/rest/v1/shops?select=*', {
      headers: { Authorization: `Bearer ${await token()}` },
    });
    expect(answer.status).toBe(401);
    const body = (await answer.json()) as { code: string };
    expect(body.code).toBe('PGRST301');
  });

  it('a wrong publishable key is refused with 401', async () => {
    const answer = await call('/rest/v1/shops?select=*', { headers: { apikey: 'sb_publishable_wrong' } });
    expect(answer.status).toBe(401);
  });

  it.each([
    { name: 'a read', path: '/rest/v1/customers?select=*' },
    { name: 'an error', path: '/rest/v1/customers?select=nope' },
  ])('$name carries the headers a page of another origin needs', async ({ path }) => {
    const answer = await call(path, { headers: { Origin: 'tarvela://localhost' } });
    expect(answer.headers.get('access-control-allow-origin')).toBe('*');
    const exposed = (answer.headers.get('access-control-expose-headers') ?? '').toLowerCase();
    for (const header of ['content-range', 'x-supabase-api-version']) expect(exposed).toContain(header);
  });

  it('answers a preflight with the asked-for headers', async () => {
    const answer = await fetch(new URL('/rest/v1/transactions', server.url), {
      method: 'OPTIONS',
      headers: {
        Origin: 'tarvela://localhost',
        'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers':
          'apikey,authorization,content-profile,content-type,prefer,x-client-info',
      },
    });
    expect(answer.status).toBe(204);
    expect(answer.headers.get('access-control-allow-origin')).toBe('*');
    expect(answer.headers.get('access-control-allow-methods')).toContain('PATCH');
    expect(answer.headers.get('access-control-allow-headers')).toContain('prefer');
  });
});

async function signedUpOnConfirmingServerToken(): Promise<string> {
  // The confirming server shares the database but signs with its own secret; its tokens are
  // worth nothing here. Sign up there, confirm, and sign in to get one.
  const client = newClient(confirmServer);
  const email = uniqueEmail('foreign-token');
  await client.auth.signUp({ email, password: 'secret-9' });
  confirmAccount(email);
  const { data } = await client.auth.signInWithPassword({ email, password: 'secret-9' });
  return data.session?.access_token ?? '';
}
