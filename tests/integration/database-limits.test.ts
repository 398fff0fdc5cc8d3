// The database side keeps answering too: a statement that runs out of time, a pool with no free
// connection, an answer that cannot be made; and the auth role holds no power beyond its schema.

import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  type Account,
  newClient,
  type OwnServer,
  signedUpAccount,
  sql,
  startServer,
  type Target,
} from './support';

let me: Account;
let customerId: number;

beforeAll(async () => {
  me = await signedUpAccount('dblimits');
  const { data, error } = await me.client
    .from('customers')
    .insert({ owner_id: me.id, name: 'Kilidli', debt_limit: 10, debt: 0 })
    .select('id')
    .single();
  if (error) throw new Error(error.message);
  customerId = (data as { id: number }).id;
});

afterAll(async () => {
  await sql('rollback').catch(() => undefined);
});

/** The account signed in on another server of the same database. */
async function signedInOn(target: Target): Promise<SupabaseClient> {
  const client = newClient(target);
  const { error } = await client.auth.signInWithPassword({ email: me.email, password: me.password });
  if (error) throw new Error(error.message);
  return client;
}

/** Holds the customer's row locked from another session until `release` runs. */
async function lockCustomer(): Promise<() => Promise<void>> {
  await sql(`begin; select 1 from public.customers where id = ${customerId} for update`);
  return async () => {
    await sql('rollback');
  };
}

async function waitForBlockedStatement(): Promise<void> {
  for (;;) {
    const blocked = await sql(
      // Within the lock's transaction the statistics are a snapshot unless cleared.
      "select pg_stat_clear_snapshot(); select count(*) from pg_stat_activity where application_name = 'tarvela-server' and wait_event_type = 'Lock'",
    );
    if (Number(blocked) > 0) return;
  }
}

describe('time limits', () => {
  let quick: OwnServer;
  let narrow: OwnServer;
  let onQuick: SupabaseClient;
  let onNarrow: SupabaseClient;

  beforeAll(async () => {
    quick = await startServer(['--statement-timeout', '300']);
    narrow = await startServer(['--pool', '1', '--pool-wait', '300']);
    onQuick = await signedInOn(quick);
    onNarrow = await signedInOn(narrow);
  });

  afterAll(async () => {
    await Promise.all([quick?.stop(), narrow?.stop()]);
  });

  it('a statement that waits past its time is ended and answered 504 with the database code', async () => {
    const release = await lockCustomer();
    const answer = await onQuick.from('customers').update({ name: 'Bekləyən' }).eq('id', customerId);
    await release();
    expect(answer.status).toBe(504);
    expect(answer.error).toMatchObject({
      code: '57014',
      message: expect.stringMatching(/statement timeout/),
    });
    // Nothing was written, and the connection serves the next call.
    const read = await onQuick.from('customers').select('name').eq('id', customerId).single();
    expect(read.data).toEqual({ name: 'Kilidli' });
  });

  it('a call that finds no free connection in time is answered 504 PGRST003; the waiting write then goes through', async () => {
    const release = await lockCustomer();
    // A query is sent once something waits for it.
    const waiting = Promise.resolve(
      onNarrow.from('customers').update({ name: 'Sonra' }).eq('id', customerId),
    );
    await waitForBlockedStatement();
    const refused = await onNarrow.from('customers').select('id');
    await release();
    expect(refused.status).toBe(504);
    expect(refused.error).toEqual({
      code: 'PGRST003',
      details: null,
      hint: null,
      message: 'Timed out acquiring connection from connection pool.',
    });
    expect((await waiting).status).toBe(204);
    const read = await onNarrow.from('customers').select('name').eq('id', customerId).single();
    expect(read.data).toEqual({ name: 'Sonra' });
  });
});

describe('answers made before the commit', () => {
  it('an insert asking for its row back with a number beyond a double is answered with it, stored once', async () => {
    const huge = `1${'0'.repeat(400)}`;
    const answer = await me.client
      .from('customers')
      .insert({ owner_id: me.id, client_id: 'huge-limit', name: 'Böyük', debt_limit: '1e400', debt: 0 })
      .select('id, debt_limit')
      .single();
    expect(answer.status).toBe(201);
    expect(answer.error).toBeNull();
    const stored = await sql(
      `select count(*) || ':' || min(debt_limit)::text from public.customers where owner_id = '${me.id}' and client_id = 'huge-limit'`,
    );
    expect(stored).toBe(`1:${huge}`);
  });
});

describe('the auth role', () => {
  it('creates and grants no roles', async () => {
    expect(await sql("select rolcreaterole from pg_roles where rolname = 'supabase_auth_admin'")).toBe('f');
    await expect(
      sql('set role supabase_auth_admin; grant pg_execute_server_program to supabase_auth_admin'),
    ).rejects.toThrow(/permission denied|must have admin option/);
    await sql('reset role');
    expect(
      await sql("select pg_has_role('supabase_auth_admin', 'pg_execute_server_program', 'member')"),
    ).toBe('f');
  });
});
