// One database connection serving every caller in turn: each request's transaction ends with it,
// and what a connection keeps between requests (statements parsed and planned once) never lets
// one caller see or change another's rows, nor keeps a refused write.

import { randomUUID } from 'node:crypto';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  type Account,
  call,
  lit,
  newClient,
  type OwnServer,
  signedUpAccount,
  sql,
  startServer,
} from './support';

let single: OwnServer;
let alice: Account & { on: SupabaseClient; customer: number };
let bob: Account & { on: SupabaseClient; customer: number };

/** The account signed in on the one-connection server, with a customer of its own. */
async function onSingle(tag: string) {
  const account = await signedUpAccount(tag);
  const on = newClient(single);
  const signIn = await on.auth.signInWithPassword({ email: account.email, password: account.password });
  if (signIn.error) throw new Error(signIn.error.message);
  const made = await on
    .from('customers')
    .insert({ owner_id: account.id, name: `${tag} müştəri`, debt_limit: 50, debt: 0 })
    .select('id')
    .single();
  if (made.error) throw new Error(made.error.message);
  return { ...account, on, customer: (made.data as { id: number }).id };
}

function entry(owner: string, customer: number, note: string) {
  return { customer_id: customer, owner_id: owner, type: 'borc', amount: 5, note, tx_date: '2025-04-01' };
}

/** Entries stored under `note`, counted by the superuser: only what was committed. */
async function storedWith(note: string): Promise<number> {
  return Number(await sql(`select count(*) from public.transactions where note = ${lit(note)}`));
}

beforeAll(async () => {
  single = await startServer(['--pool', '1']);
  alice = await onSingle('one-conn-alice');
  bob = await onSingle('one-conn-bob');
});

afterAll(async () => {
  await single?.stop();
});

describe('callers in turn on one connection', () => {
  it('the same reads, many times over by two users and the anonymous caller, show each only its own rows', async () => {
    for (let round = 0; round < 8; round++) {
      for (const [me, them] of [
        [alice, bob],
        [bob, alice],
      ] as const) {
        const own = await me.on.from('customers').select('*').eq('id', me.customer).maybeSingle();
        expect(own.error).toBeNull();
        expect((own.data as { owner_id: string }).owner_id).toBe(me.id);
        const theirs = await me.on.from('customers').select('*').eq('id', them.customer).maybeSingle();
        expect(theirs).toMatchObject({ data: null, error: null, status: 200 });
        const all = await me.on.from('customers').select('owner_id');
        expect(new Set((all.data ?? []).map((r) => r.owner_id))).toEqual(new Set([me.id]));
      }
      const anonymous = await newClient(single).from('customers').select('id').eq('id', alice.customer);
      expect(anonymous).toMatchObject({ data: [], error: null });
    }
  });

  it('a write refused for another owner keeps nothing, and the same write for its own owner goes through', async () => {
    const note = `refused-${randomUUID()}`;
    for (let round = 0; round < 3; round++) {
      const refused = await bob.on.from('transactions').insert(entry(alice.id, alice.customer, note));
      expect(refused.status).toBe(403);
      expect(refused.error?.code).toBe('42501');
      const kept = await alice.on.from('transactions').insert(entry(alice.id, alice.customer, note));
      expect(kept).toMatchObject({ error: null, status: 201 });
    }
    expect(await storedWith(note)).toBe(3);
  });
});

describe('each transaction ends with its request', () => {
  it('a write that fails leaves no transaction open: the next write is committed', async () => {
    const note = `after-failure-${randomUUID()}`;
    const failed = await alice.on
      .from('transactions')
      .insert({ ...entry(alice.id, alice.customer, note), type: 'x' });
    expect(failed.status).toBe(400);
    const next = await alice.on.from('transactions').insert(entry(alice.id, alice.customer, note));
    expect(next.status).toBe(201);
    expect(await storedWith(note)).toBe(1);
  });

  it('a single object asked for from a write of two rows is refused, undone, and the next write is committed', async () => {
    const note = `two-rows-${randomUUID()}`;
    const refused = await alice.on
      .from('transactions')
      .insert([entry(alice.id, alice.customer, note), entry(alice.id, alice.customer, note)])
      .select()
      .single();
    expect(refused.status).toBe(406);
    expect(refused.error?.code).toBe('PGRST116');
    expect(await storedWith(note)).toBe(0);
    const next = await alice.on
      .from('transactions')
      .insert(entry(alice.id, alice.customer, note))
      .select()
      .single();
    expect(next.status).toBe(201);
    expect(await storedWith(note)).toBe(1);
  });

  it('a write asked to be rolled back answers as done and keeps nothing; the next one is kept', async () => {
    const note = `rolled-back-${randomUUID()}`;
    const token = (await alice.on.auth.getSession()).data.session?.access_token ?? '';
    const insert = (prefer: string) =>
      call(
        '/rest/v1/transactions',
        {
          method: 'POST',
          headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', Prefer: prefer },
          body: JSON.stringify(entry(alice.id, alice.customer, note)),
        },
        single,
      );
    expect((await insert('tx=rollback')).status).toBe(201);
    expect(await storedWith(note)).toBe(0);
    expect((await insert('return=minimal')).status).toBe(201);
    expect(await storedWith(note)).toBe(1);
  });
});

describe('more kinds of statement than one connection keeps', () => {
  it('reads of seventy shapes, then the first of them again, all answer their own rows', async () => {
    const note = `shapes-${randomUUID()}`;
    const rows = Array.from({ length: 70 }, (_, i) => entry(bob.id, bob.customer, `${note}-${i}`));
    expect((await bob.on.from('transactions').insert(rows)).status).toBe(201);
    // Each offset is a statement of its own.
    const nth = async (i: number) => {
      const { data, error } = await bob.on
        .from('transactions')
        .select('note')
        .like('note', `${note}-%`)
        .order('id', { ascending: true })
        .range(i, i);
      expect(error).toBeNull();
      return (data as { note: string }[])[0]?.note;
    };
    // Each shape twice in a row: first prepared, then run as kept; the oldest are given up.
    for (const pass of [0, 1]) {
      for (let i = 0; i < 70; i++) {
        expect(await nth(i), `pass ${pass}, row ${i}`).toBe(`${note}-${i}`);
        expect(await nth(i), `pass ${pass}, row ${i} again`).toBe(`${note}-${i}`);
      }
    }
    const refused = await alice.on.from('transactions').select('note').like('note', `${note}-%`).range(3, 3);
    expect(refused.data).toEqual([]);
  });
});
