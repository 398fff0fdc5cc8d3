// Requests that cannot be carried out get a clear 4xx answer in the hosted service's error shape
// ({code, details, hint, message}); never a 500, and the server keeps answering afterwards.

import type { SupabaseClient } from '@supabase/supabase-js';
import { beforeAll, describe, expect, it } from 'vitest';
import { type Account, call, signedUpAccount } from './support';

interface Answer {
  status: number;
  error: { code?: string; message?: string } | null;
}

let me: Account;
let customerId: number;

beforeAll(async () => {
  me = await signedUpAccount('bad');
  const { data, error } = await me.client
    .from('customers')
    .insert({ owner_id: me.id, name: 'Yoxlama', phone: '', debt_limit: 0, debt: 0 })
    .select()
    .single();
  if (error) throw new Error(error.message);
  customerId = data.id;
});

const entry = (fields: Record<string, unknown>) => ({
  customer_id: customerId,
  owner_id: me.id,
  type: 'borc',
  amount: 5,
  note: '',
  tx_date: '2025-01-15',
  ...fields,
});

type Case = { name: string; status: number; code: string; run: (c: SupabaseClient) => PromiseLike<Answer> };

const cases: Case[] = [
  {
    name: 'an unknown column in select',
    status: 400,
    code: '42703',
    run: (c) => c.from('customers').select('nope'),
  },
  {
    name: 'an unknown column in a filter',
    status: 400,
    code: '42703',
    run: (c) => c.from('customers').select('*').eq('nope', 1),
  },
  {
    name: 'an unknown column in the order',
    status: 400,
    code: '42703',
    run: (c) => c.from('customers').select('*').order('nope'),
  },
  {
    name: 'an unknown column in an insert',
    status: 400,
    code: 'PGRST204',
    run: (c) => c.from('transactions').insert(entry({ nope: 1 })),
  },
  {
    name: 'an unknown column in an update',
    status: 400,
    code: 'PGRST204',
    run: (c) => c.from('customers').update({ nope: 1 }).eq('id', customerId),
  },
  { name: 'an unknown table', status: 404, code: 'PGRST205', run: (c) => c.from('nope').select('*') },
  {
    name: 'a table of the auth schema',
    status: 404,
    code: 'PGRST205',
    run: (c) => c.from('users').select('*'),
  },
  {
    name: 'an unknown embedded relation',
    status: 400,
    code: 'PGRST200',
    run: (c) => c.from('customers').select('*, shops(*)'),
  },
  {
    name: 'an unclosed embed',
    status: 400,
    code: 'PGRST100',
    run: (c) => c.from('customers').select('*, transactions(*'),
  },
  {
    name: 'an unknown filter operator',
    status: 400,
    code: 'PGRST100',
    run: (c) => c.from('customers').select('*').filter('id', 'zz', '1'),
  },
  {
    name: 'an unclosed in list',
    status: 400,
    code: 'PGRST100',
    run: (c) => c.from('customers').select('*').filter('id', 'in', '(1,2'),
  },
  {
    name: 'is with a value other than null, true or false',
    status: 400,
    code: 'PGRST100',
    run: (c) => c.from('customers').select('*').filter('deleted_at', 'is', 'maybe'),
  },
  {
    name: 'an order with an unknown direction',
    status: 400,
    code: 'PGRST100',
    run: (c) => c.from('customers').select('*').order('id.sideways'),
  },
  {
    name: 'id=eq.abc',
    status: 400,
    code: '22P02',
    run: (c) => c.from('customers').select('*').eq('id', 'abc'),
  },
  {
    name: 'a user id that is not a uuid',
    status: 400,
    code: '22P02',
    run: (c) => c.from('shops').select('*').eq('id', 'not-a-uuid'),
  },
  {
    name: 'an in list with a word among ids',
    status: 400,
    code: '22P02',
    run: (c) => c.from('customers').select('*').in('id', [1, 'two']),
  },
  {
    name: 'amount 0',
    status: 400,
    code: '23514',
    run: (c) => c.from('transactions').insert(entry({ amount: 0 })),
  },
  {
    name: 'a negative amount',
    status: 400,
    code: '23514',
    run: (c) => c.from('transactions').insert(entry({ amount: -5 })),
  },
  {
    name: "type 'x'",
    status: 400,
    code: '23514',
    run: (c) => c.from('transactions').insert(entry({ type: 'x' })),
  },
  {
    name: 'an amount that is not a number',
    status: 400,
    code: '22P02',
    run: (c) => c.from('transactions').insert(entry({ amount: 'beş' })),
  },
  {
    name: 'an amount too large for the column',
    status: 400,
    code: '22003',
    run: (c) => c.from('transactions').insert(entry({ amount: 1e15 })),
  },
  {
    name: 'a day that does not exist',
    status: 400,
    code: '22008',
    run: (c) => c.from('transactions').insert(entry({ tx_date: '2025-02-30' })),
  },
  {
    name: 'a customer without a name',
    status: 400,
    code: '23502',
    run: (c) =>
      c.from('customers').insert({ owner_id: me.id, name: null, phone: '', debt_limit: 0, debt: 0 }),
  },
  {
    name: 'an entry on a customer that does not exist',
    status: 403,
    code: '42501',
    run: (c) => c.from('transactions').insert(entry({ customer_id: 987654321 })),
  },
  {
    name: 'an update without a filter',
    status: 400,
    code: '21000',
    run: (c) => c.from('customers').update({ name: 'hamısı' }),
  },
  {
    name: 'a delete without a filter',
    status: 400,
    code: '21000',
    run: (c) => c.from('transactions').delete(),
  },
  {
    name: 'a schema that is not exposed',
    status: 406,
    code: 'PGRST106',
    run: (c) => c.schema('auth').from('users').select('*'),
  },
];

describe('bad input through the client', () => {
  it.each(cases)('$name: $status $code', async ({ run, status, code }) => {
    const answer = await run(me.client);
    expect(answer.status).toBe(status);
    expect(answer.error?.code).toBe(code);
    expect(Object.keys(answer.error ?? {}).sort()).toEqual(['code', 'details', 'hint', 'message']);
    expect(answer.error?.message).toBeTruthy();
    // Nothing was written by a refused write, and the server still answers.
    const entries = await me.client.from('transactions').select('id').eq('customer_id', customerId);
    expect(entries).toMatchObject({ error: null, data: [] });
  });
});

describe('bad input the client would never send', () => {
  const token = () => me.session.access_token;
  const json = (body: string, method = 'POST') => ({
    method,
    body,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token()}` },
  });

  it.each([
    { name: 'a body that is not JSON', path: '/rest/v1/customers', init: () => json('{"name": ') },
    { name: 'a body of numbers', path: '/rest/v1/customers', init: () => json('[1, 2]') },
    { name: 'a body that is a string', path: '/rest/v1/customers', init: () => json('"x"') },
    {
      name: 'an update body that is an array',
      path: '/rest/v1/customers?id=eq.1',
      init: () => json('[]', 'PATCH'),
    },
    {
      name: 'rows with different keys and no column list',
      path: '/rest/v1/customers',
      init: () => json('[{"name": "a"}, {"phone": "b"}]'),
    },
    { name: 'a limit that is not a number', path: '/rest/v1/customers?limit=abc', init: () => ({}) },
    { name: 'a negative offset', path: '/rest/v1/customers?offset=-1', init: () => ({}) },
    { name: 'a filter without an operator', path: '/rest/v1/customers?id=5', init: () => ({}) },
    {
      name: 'a select of nested parentheses',
      path: `/rest/v1/customers?select=${'('.repeat(500)}`,
      init: () => ({}),
    },
    {
      name: 'a column list with an unknown column',
      path: '/rest/v1/customers?columns=nope',
      init: () => json('[]'),
    },
    {
      name: 'a conflict target with an unknown column',
      path: '/rest/v1/customers?on_conflict=nope',
      init: () => json('[]'),
    },
  ])('$name: 4xx in the error shape', async ({ path, init }) => {
    const answer = await call(path, init());
    expect(answer.status).toBeGreaterThanOrEqual(400);
    expect(answer.status).toBeLessThan(500);
    const body = (await answer.json()) as Record<string, unknown>;
    expect(Object.keys(body).sort()).toEqual(['code', 'details', 'hint', 'message']);
    const alive = await me.client.from('customers').select('id').eq('id', customerId);
    expect(alive.data).toEqual([{ id: customerId }]);
  });

  it('an oversized body is refused without harm', async () => {
    const note = 'x'.repeat(9 * 1024 * 1024);
    // The server answers 413 as soon as it has read the length, and closes the connection when the
    // body stops coming or its grace runs out: on a busy machine the client may still be writing
    // then, and sees the connection closed instead of the answer.
    const outcome = await call('/rest/v1/transactions', json(JSON.stringify(entry({ note })))).then(
      (answer) => answer.status,
      (err: unknown) => (closedWhileSending(err) ? 'closed' : Promise.reject(err)),
    );
    expect([413, 'closed']).toContain(outcome);
    const alive = await me.client.from('customers').select('id').eq('id', customerId);
    expect(alive.data).toEqual([{ id: customerId }]);
  });
});

/** Whether a failed fetch is the server closing the connection while the body was still going out. */
function closedWhileSending(err: unknown): boolean {
  const code = (err as { cause?: { code?: string } })?.cause?.code;
  return err instanceof TypeError && ['EPIPE', 'ECONNRESET', 'UND_ERR_SOCKET'].includes(code ?? '');
}
