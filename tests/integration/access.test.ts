// Who may see and change what, through the API: the owner of a ledger, another signed-in user
// and an anonymous caller each try every kind of call on the owner's rows. Nothing of one user
// may be visible to or changeable by another; the owner can do each. Then each row-level
// security policy in turn is loosened or removed, to show that the table of cases notices.

import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type Account, lit, newClient, signedUpAccount, sql, sqlJson } from './support';

type Actor = 'owner' | 'other' | 'anon';

/** The owner's rows made fresh for each case. */
interface Fixture {
  customer: number;
  customerClientId: string;
  removed: number;
  entry: number;
  entryClientId: string;
}

/** Everything of the owner's, read past row-level security. */
interface Snapshot {
  shop: { id: string; shop_name: string } | null;
  customers: { id: number; client_id: string; name: string; deleted_at: string | null }[];
  transactions: { id: number; customer_id: number; owner_id: string; client_id: string; voided: boolean }[];
}

interface Answer {
  status: number;
  data: unknown;
  error: { code?: string } | null;
}

interface Context {
  client: SupabaseClient;
  /** The actor's own user id; none for the anonymous caller. */
  self: string | undefined;
  ownerId: string;
  fx: Fixture;
}

/** What an actor's call must come to. */
type Outcome =
  | { status: number; sees: boolean } // a read: whether the owner's rows are in the answer
  | { status: number; writes: boolean; code?: string }; // a write: whether the owner's rows changed as asked

interface Action {
  name: string;
  tables: ('shops' | 'customers' | 'transactions')[];
  /** The owner has no shop row before this call. */
  noShop?: boolean;
  run: (ctx: Context) => PromiseLike<Answer>;
  /** For reads: whether the answer holds the owner's rows. */
  sees?: (data: unknown, ctx: Context) => boolean;
  /** For writes: whether the owner's rows show the change the call asks for. */
  wrote?: (after: Snapshot, ctx: Context) => boolean;
  expect: Record<Actor, Outcome>;
}

const VICTIM = 'victim';
const hidden = { status: 200, sees: false };
const noChange = (status: number) => ({ status, writes: false });
const refused = {
  other: { status: 403, writes: false, code: '42501' },
  anon: { status: 401, writes: false, code: '42501' },
};

const own = (ctx: Context) => (ctx.self ? { owner_id: ctx.self } : {});
const newCustomer = (name: string) => ({ name, phone: '0500000000', debt_limit: 10, debt: 0 });
const newEntry = (customerId: number) => ({
  customer_id: customerId,
  type: 'borc',
  amount: 3,
  note: 'planted',
  tx_date: '2025-03-03',
});
const mentions = (data: unknown, what: string) => JSON.stringify(data ?? null).includes(what);

const actions: Action[] = [
  {
    name: 'read the shop',
    tables: ['shops'],
    run: ({ client, ownerId }) => client.from('shops').select('*').eq('id', ownerId).maybeSingle(),
    sees: (data) => mentions(data, VICTIM),
    expect: { owner: { status: 200, sees: true }, other: hidden, anon: hidden },
  },
  {
    name: 'read the customers with their entries',
    tables: ['customers', 'transactions'],
    run: ({ client, ownerId }) =>
      client
        .from('customers')
        .select('*, transactions(*)')
        .eq('owner_id', ownerId)
        .is('deleted_at', null)
        .order('id', { ascending: true }),
    sees: (data, { fx }) =>
      (data as { id: number; transactions: { id: number }[] }[]).some(
        (c) => c.id === fx.customer && c.transactions.some((t) => t.id === fx.entry),
      ),
    expect: { owner: { status: 200, sees: true }, other: hidden, anon: hidden },
  },
  {
    name: 'read the removed customers',
    tables: ['customers'],
    run: ({ client, ownerId }) =>
      client
        .from('customers')
        .select('*, transactions(*)')
        .eq('owner_id', ownerId)
        .not('deleted_at', 'is', null)
        .order('deleted_at', { ascending: false }),
    sees: (data, { fx }) => (data as { id: number }[]).some((c) => c.id === fx.removed),
    expect: { owner: { status: 200, sees: true }, other: hidden, anon: hidden },
  },
  {
    name: 'read the entries of a customer',
    tables: ['transactions'],
    run: ({ client, fx }) => client.from('transactions').select('*').eq('customer_id', fx.customer),
    sees: (data, { fx }) => (data as { id: number }[]).some((t) => t.id === fx.entry),
    expect: { owner: { status: 200, sees: true }, other: hidden, anon: hidden },
  },
  {
    name: 'read every table without a filter',
    tables: ['shops', 'customers', 'transactions'],
    run: async ({ client }) => {
      const [shops, customers, transactions] = await Promise.all([
        client.from('shops').select('*'),
        client.from('customers').select('*, transactions(*)'),
        client.from('transactions').select('*'),
      ]);
      const failed = [shops, customers, transactions].find((a) => a.error);
      return failed ?? { status: 200, error: null, data: [shops.data, customers.data, transactions.data] };
    },
    sees: (data) => mentions(data, VICTIM),
    expect: { owner: { status: 200, sees: true }, other: hidden, anon: hidden },
  },
  {
    name: 'insert a customer and an entry (owner from the token)',
    tables: ['customers', 'transactions'],
    run: async ({ client }) => {
      const customer = await client.from('customers').insert(newCustomer('inserted')).select('id');
      const id = (customer.data as { id: number }[] | null)?.[0]?.id;
      if (customer.error || id === undefined) return customer;
      return client.from('transactions').insert(newEntry(id));
    },
    wrote: (after) => {
      const added = after.customers.find((c) => c.name === 'inserted');
      return added !== undefined && after.transactions.some((t) => t.customer_id === added.id);
    },
    // The other user's insert succeeds, as its own row, and leaves the owner's rows alone.
    expect: { owner: { status: 201, writes: true }, other: noChange(201), anon: refused.anon },
  },
  {
    name: 'update a customer',
    tables: ['customers'],
    run: ({ client, fx }) =>
      client.from('customers').update({ name: 'renamed' }).eq('id', fx.customer).select(),
    wrote: (after, { fx }) => after.customers.find((c) => c.id === fx.customer)?.name === 'renamed',
    expect: { owner: { status: 200, writes: true }, other: noChange(200), anon: noChange(200) },
  },
  {
    name: 'rename the shop',
    tables: ['shops'],
    run: ({ client, ownerId }) =>
      client.from('shops').update({ shop_name: 'renamed' }).eq('id', ownerId).select(),
    wrote: (after) => after.shop?.shop_name === 'renamed',
    expect: { owner: { status: 200, writes: true }, other: noChange(200), anon: noChange(200) },
  },
  {
    name: 'void an entry',
    tables: ['transactions'],
    run: ({ client, fx }) => client.from('transactions').update({ voided: true }).eq('id', fx.entry),
    wrote: (after, { fx }) => after.transactions.find((t) => t.id === fx.entry)?.voided === true,
    expect: { owner: { status: 204, writes: true }, other: noChange(204), anon: noChange(204) },
  },
  {
    name: 'delete an entry',
    tables: ['transactions'],
    run: ({ client, fx }) => client.from('transactions').delete().eq('id', fx.entry),
    wrote: (after, { fx }) => !after.transactions.some((t) => t.id === fx.entry),
    expect: { owner: { status: 204, writes: true }, other: noChange(204), anon: noChange(204) },
  },
  {
    name: 'delete a customer',
    tables: ['customers'],
    run: ({ client, fx }) => client.from('customers').delete().eq('id', fx.customer),
    wrote: (after, { fx }) => !after.customers.some((c) => c.id === fx.customer),
    expect: { owner: { status: 204, writes: true }, other: noChange(204), anon: noChange(204) },
  },
  {
    name: 'delete the shop',
    tables: ['shops'],
    run: ({ client, ownerId }) => client.from('shops').delete().eq('id', ownerId),
    wrote: (after) => after.shop === null,
    expect: { owner: { status: 204, writes: true }, other: noChange(204), anon: noChange(204) },
  },
  {
    name: 'move a customer to the trash',
    tables: ['customers'],
    run: ({ client, fx }) =>
      client.from('customers').update({ deleted_at: '2025-06-01' }).eq('id', fx.customer),
    wrote: (after, { fx }) => after.customers.find((c) => c.id === fx.customer)?.deleted_at === '2025-06-01',
    expect: { owner: { status: 204, writes: true }, other: noChange(204), anon: noChange(204) },
  },
  {
    name: 'restore a customer from the trash',
    tables: ['customers'],
    run: ({ client, fx }) => client.from('customers').update({ deleted_at: null }).eq('id', fx.removed),
    wrote: (after, { fx }) => after.customers.find((c) => c.id === fx.removed)?.deleted_at === null,
    expect: { owner: { status: 204, writes: true }, other: noChange(204), anon: noChange(204) },
  },
  {
    name: 'insert a customer naming the owner',
    tables: ['customers'],
    run: ({ client, ownerId }) =>
      client.from('customers').insert({ ...newCustomer(`${VICTIM} planted`), owner_id: ownerId }),
    wrote: (after) => after.customers.some((c) => c.name === `${VICTIM} planted`),
    expect: { owner: { status: 201, writes: true }, ...refused },
  },
  {
    name: 'create the owner’s shop row',
    tables: ['shops'],
    noShop: true,
    run: ({ client, ownerId }) =>
      client
        .from('shops')
        .insert({ id: ownerId, shop_name: 'planted', email: 'x@tarvela.test', full_name: '' }),
    wrote: (after) => after.shop?.shop_name === 'planted',
    expect: { owner: { status: 201, writes: true }, ...refused },
  },
  {
    name: 'insert an entry naming the owner',
    tables: ['transactions'],
    run: ({ client, ownerId, fx }) =>
      client.from('transactions').insert({ ...newEntry(fx.customer), owner_id: ownerId }),
    wrote: (after) => after.transactions.some((t) => t.voided === false && t.client_id === null),
    expect: { owner: { status: 201, writes: true }, ...refused },
  },
  {
    name: 'insert an entry on the owner’s customer',
    tables: ['transactions'],
    run: (ctx) => ctx.client.from('transactions').insert({ ...newEntry(ctx.fx.customer), ...own(ctx) }),
    wrote: (after, { fx }) => after.transactions.filter((t) => t.customer_id === fx.customer).length === 2,
    expect: { owner: { status: 201, writes: true }, ...refused },
  },
  {
    name: 'move the owner’s entry to another customer',
    tables: ['transactions'],
    run: ({ client, fx }) =>
      client.from('transactions').update({ customer_id: fx.removed }).eq('id', fx.entry),
    wrote: (after, { fx }) => after.transactions.find((t) => t.id === fx.entry)?.customer_id === fx.removed,
    expect: { owner: { status: 204, writes: true }, other: noChange(204), anon: noChange(204) },
  },
  {
    name: 'insert-or-ignore a customer with the owner’s client id',
    tables: ['customers'],
    run: (ctx) =>
      ctx.client
        .from('customers')
        .upsert([{ ...newCustomer('replayed'), client_id: ctx.fx.customerClientId, ...own(ctx) }], {
          onConflict: 'owner_id,client_id',
          ignoreDuplicates: true,
        })
        .select(),
    wrote: () => false,
    // For the owner it is a replay and is ignored; another user gets a row of its own.
    expect: { owner: noChange(201), other: noChange(201), anon: refused.anon },
  },
  {
    name: 'insert-or-ignore an entry naming the owner with the owner’s client id',
    tables: ['transactions'],
    run: ({ client, ownerId, fx }) =>
      client
        .from('transactions')
        .upsert([{ ...newEntry(fx.customer), owner_id: ownerId, client_id: fx.entryClientId }], {
          onConflict: 'owner_id,client_id',
          ignoreDuplicates: true,
        })
        .select(),
    wrote: () => false,
    expect: { owner: noChange(201), ...refused },
  },
  {
    name: 'merge a customer naming the owner with the owner’s client id',
    tables: ['customers'],
    run: ({ client, ownerId, fx }) =>
      client.from('customers').upsert(
        { ...newCustomer('merged'), owner_id: ownerId, client_id: fx.customerClientId },
        {
          onConflict: 'owner_id,client_id',
        },
      ),
    wrote: (after, { fx }) => after.customers.find((c) => c.id === fx.customer)?.name === 'merged',
    expect: { owner: { status: 200, writes: true }, ...refused },
  },
];

let owner: Account;
let other: Account;
let anon: SupabaseClient;

beforeAll(async () => {
  owner = await signedUpAccount('owner');
  other = await signedUpAccount('other');
  anon = newClient();
  // The other user has a ledger of its own, so its reads are not trivially empty.
  await sql(`insert into public.shops (id, shop_name) values (${lit(other.id)}, 'Other shop');
       insert into public.customers (owner_id, name) values (${lit(other.id)}, 'Other customer')`);
});

/** Clears the owner's rows and makes a fresh shop, customer with an entry, and removed customer. */
async function prepare(noShop: boolean): Promise<Fixture> {
  const o = lit(owner.id);
  const customerClientId = randomUUID();
  const entryClientId = randomUUID();
  await sql(`delete from public.transactions where owner_id = ${o};
       delete from public.customers where owner_id = ${o};
       delete from public.shops where id = ${o};`);
  if (!noShop) await sql(`insert into public.shops (id, shop_name) values (${o}, '${VICTIM} shop')`);
  return sqlJson<Fixture>(`
    with c as (
      insert into public.customers (owner_id, client_id, name, phone, debt_limit, debt)
      values (${o}, ${lit(customerClientId)}, '${VICTIM} customer', '0501112233', 100, 10) returning id),
    r as (
      insert into public.customers (owner_id, client_id, name, deleted_at)
      values (${o}, ${lit(randomUUID())}, '${VICTIM} removed', '2025-01-05') returning id),
    t as (
      insert into public.transactions (customer_id, owner_id, client_id, type, amount, note, tx_date)
      select id, ${o}, ${lit(entryClientId)}, 'borc', 10, '${VICTIM} entry', '2025-01-05' from c returning id)
    select json_build_object('customer', (select id from c), 'removed', (select id from r),
      'entry', (select id from t), 'customerClientId', ${lit(customerClientId)},
      'entryClientId', ${lit(entryClientId)})`);
}

function snapshot(): Promise<Snapshot> {
  const o = lit(owner.id);
  return sqlJson<Snapshot>(`select json_build_object(
    'shop', (select row_to_json(s) from (select id, shop_name from public.shops where id = ${o}) s),
    'customers', coalesce((select json_agg(c order by c.id) from (select id, client_id, name, deleted_at
      from public.customers where owner_id = ${o}) c), '[]'),
    'transactions', coalesce((select json_agg(t order by t.id) from (select id, customer_id, owner_id, client_id, voided
      from public.transactions where owner_id = ${o}
        or customer_id in (select id from public.customers where owner_id = ${o})) t), '[]'))`);
}

const clients: Record<Actor, () => { client: SupabaseClient; self: string | undefined }> = {
  owner: () => ({ client: owner.client, self: owner.id }),
  other: () => ({ client: other.client, self: other.id }),
  anon: () => ({ client: anon, self: undefined }),
};

/** Runs one case and returns what went against the expectation; empty when it held. */
async function runCase(action: Action, actor: Actor): Promise<string[]> {
  const fx = await prepare(action.noShop ?? false);
  const ctx: Context = { ...clients[actor](), ownerId: owner.id, fx };
  const before = await snapshot();
  const answer = await action.run(ctx);
  const after = await snapshot();
  const want = action.expect[actor];
  const problems: string[] = [];
  if (answer.status !== want.status) {
    problems.push(`status ${answer.status} (${answer.error?.code ?? 'no error'}), expected ${want.status}`);
  }
  if ('code' in want && want.code !== undefined && answer.error?.code !== want.code) {
    problems.push(`error code ${answer.error?.code}, expected ${want.code}`);
  }
  if ('sees' in want) {
    const saw = answer.data !== null && action.sees?.(answer.data, ctx) === true;
    if (saw !== want.sees)
      problems.push(want.sees ? 'the owner’s rows are missing' : 'the owner’s rows are visible');
    if (JSON.stringify(after) !== JSON.stringify(before)) problems.push('a read changed the owner’s rows');
  } else {
    const changed = JSON.stringify(after) !== JSON.stringify(before);
    if (want.writes && !action.wrote?.(after, ctx)) problems.push('the owner’s rows do not show the change');
    if (!want.writes && changed) problems.push('the owner’s rows changed');
    if (actor !== 'owner' && mentions(answer.data, VICTIM))
      problems.push('the answer shows the owner’s rows');
  }
  return problems;
}

const matrix = actions.flatMap((action) =>
  (['owner', 'other', 'anon'] as const).map((actor) => ({ action, actor, name: action.name })),
);

describe('the access matrix', () => {
  it.each(matrix)('$actor: $name', async ({ action, actor }) => {
    expect(await runCase(action, actor)).toEqual([]);
  });
});

// ---- each policy matters --------------------------------------------------------------------

const POLICY_FILE = new URL('../../backend/schema/002_row_security.sql', import.meta.url);

interface Policy {
  name: string;
  table: string;
  create: string;
}

function policiesFromSchema(): Policy[] {
  const text = readFileSync(POLICY_FILE, 'utf8');
  return [...text.matchAll(/create policy (\w+) on ([\w.]+)[^;]*;/g)].map((m) => ({
    name: m[1] ?? '',
    table: m[2] ?? '',
    create: m[0],
  }));
}

const installed = () =>
  sql(`select json_agg(p order by policyname) from (select policyname, tablename, permissive, roles::text, cmd,
       qual, with_check from pg_policies where schemaname = 'public') p`);

function restore(policy: Policy): Promise<string> {
  return sql(`begin; drop policy if exists ${policy.name} on ${policy.table}; ${policy.create} commit;`);
}

interface Weakening {
  name: string;
  policy: string;
  /** The policy's replacement; none to drop it. */
  replacement?: string;
  /** Cases that must notice: the other user or the anonymous caller gaining access, or the owner losing it. */
  noticedBy: Actor[];
}

const weakenings: Weakening[] = [
  {
    name: 'shops_own allowing every row',
    policy: 'shops_own',
    replacement: 'using (true) with check (true)',
    noticedBy: ['other'],
  },
  {
    name: 'customers_own allowing every row',
    policy: 'customers_own',
    replacement: 'using (true) with check (true)',
    noticedBy: ['other'],
  },
  {
    name: 'transactions_own allowing every row',
    policy: 'transactions_own',
    replacement: 'using (true) with check (true)',
    noticedBy: ['other'],
  },
  {
    name: 'transactions_own without the check of the customer’s owner',
    policy: 'transactions_own',
    replacement: 'using (owner_id = (select auth.uid())) with check (owner_id = (select auth.uid()))',
    noticedBy: ['other'],
  },
  { name: 'shops_own dropped', policy: 'shops_own', noticedBy: ['owner'] },
  { name: 'customers_own dropped', policy: 'customers_own', noticedBy: ['owner'] },
  { name: 'transactions_own dropped', policy: 'transactions_own', noticedBy: ['owner'] },
];

describe('each policy matters', () => {
  const policies = policiesFromSchema();
  let original = '';

  beforeAll(async () => {
    original = await installed();
  });

  afterAll(async () => {
    // Whatever happened above, leave the database with the policies of the schema.
    if ((await installed()) !== original) for (const policy of policies) await restore(policy);
    expect(await installed()).toBe(original);
  });

  it('the schema file holds the three policies', () => {
    expect(policies.map((p) => p.name).sort()).toEqual(['customers_own', 'shops_own', 'transactions_own']);
  });

  it.each(weakenings)('the matrix fails with $name', async ({ policy: name, replacement, noticedBy }) => {
    const policy = policies.find((p) => p.name === name);
    if (!policy) throw new Error(`no policy ${name} in the schema`);
    const table = policy.table.replace(/^public\./, '') as Action['tables'][number];
    const failures: string[] = [];
    try {
      await sql(
        replacement
          ? `begin; drop policy ${policy.name} on ${policy.table};
             create policy ${policy.name} on ${policy.table} for all to authenticated ${replacement}; commit;`
          : `drop policy ${policy.name} on ${policy.table};`,
      );
      for (const { action, actor } of matrix) {
        if (!action.tables.includes(table) || !noticedBy.includes(actor)) continue;
        const problems = await runCase(action, actor);
        if (problems.length > 0) failures.push(`${actor}: ${action.name}: ${problems.join('; ')}`);
      }
    } finally {
      await restore(policy);
    }
    expect(await installed()).toBe(original);
    expect(failures.length, 'cases that noticed the change').toBeGreaterThan(0);
  });

  it('with every policy restored, the matrix holds again', async () => {
    const failures: string[] = [];
    for (const { action, actor } of matrix) {
      const problems = await runCase(action, actor);
      if (problems.length > 0) failures.push(`${actor}: ${action.name}: ${problems.join('; ')}`);
    }
    expect(failures).toEqual([]);
  });
});
