// What the sync tests share: the server under test, accounts, a page (the sync modules with
// their storage, network state and client) signed in through the fault proxy, and a superuser
// line into PostgreSQL to look at rows without row-level security in the way.

import { execFileSync } from 'node:child_process';
import { createHmac, randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { S } from '../../ledger/state';
import { useClientIds } from '../../sync/clientId';
import { useClient, useSyncTimeout } from '../../sync/gateway';
import { forgetAnswers, registerSyncHooks, type SyncState } from '../../sync/hooks';
import { forgetRenames } from '../../sync/keptLedger';
import { useOnline } from '../../sync/online';
import { setMe } from '../../sync/session';
import { useStorage } from '../../sync/storage';
import { MemoryStorage } from '../../sync/testing';
import { FaultProxy } from './proxy';

function required(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run these tests through tests/suites/30-sync`);
  return value;
}

export const SERVER_URL = required('TARVELA_SYNC_URL');
export const SERVER_KEY = required('TARVELA_SYNC_KEY');

export function newClient(url = SERVER_URL, heartbeatMs?: number): SupabaseClient {
  return createClient(url, SERVER_KEY, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    ...(heartbeatMs ? { realtime: { heartbeatIntervalMs: heartbeatMs } } : {}),
  });
}

export interface Account {
  id: string;
  email: string;
  password: string;
}

export async function newAccount(tag: string): Promise<Account> {
  const client = newClient();
  const email = `${tag}-${randomUUID().slice(0, 12)}@tarvela.test`;
  const password = `pw-${randomUUID()}`;
  const { data, error } = await client.auth.signUp({ email, password });
  if (error || !data.user) throw new Error(`sign-up of ${email} failed: ${error?.message}`);
  const shop = await client
    .from('shops')
    .insert({ id: data.user.id, shop_name: 'Mağaza', email, full_name: '' });
  if (shop.error) throw new Error(shop.error.message);
  return { id: data.user.id, email, password };
}

export interface Page {
  client: SupabaseClient;
  proxy: FaultProxy;
  storage: MemoryStorage;
  states: SyncState[];
  online: { value: boolean };
  signIn(account: Account): Promise<void>;
  /** Signs out as the page does: nobody is signed in at once, the client's sign-out follows. */
  signOut(): Promise<void>;
  close(): Promise<void>;
}

/**
 * A fresh page whose client talks to the server through a fault proxy (only REST calls get
 * faults), or straight to it when `direct` (or to the address given, with the realtime heartbeat
 * given). Given `stored`, the page starts with that storage, as a window opened again finds what
 * the last one left.
 */
export async function openPage(
  direct: boolean | { url: string; heartbeatMs?: number } = false,
  stored?: MemoryStorage,
): Promise<Page> {
  const proxy = new FaultProxy(SERVER_URL);
  const url = await proxy.start();
  const client =
    typeof direct === 'object'
      ? newClient(direct.url, direct.heartbeatMs)
      : newClient(direct ? SERVER_URL : url);
  const storage = new MemoryStorage();
  for (const [k, v] of stored?.items ?? []) storage.setItem(k, v);
  const online = { value: true };
  const states: SyncState[] = [];
  useStorage(storage);
  useClient(client);
  useOnline(() => online.value);
  useSyncTimeout();
  useClientIds();
  forgetRenames();
  forgetAnswers();
  registerSyncHooks({ syncIndicator: (s) => states.push(s), remapView: undefined, redrawList: undefined });
  S.shopName = 'Tarvela';
  S.customers = [];
  S.deleted = [];
  setMe(null);
  return {
    client,
    proxy,
    storage,
    states,
    online,
    async signIn(account: Account) {
      setMe(null);
      await client.auth.signOut();
      const { error } = await client.auth.signInWithPassword({
        email: account.email,
        password: account.password,
      });
      if (error) throw new Error(error.message);
      setMe({ id: account.id, email: account.email, shopName: 'Mağaza' });
    },
    async signOut() {
      setMe(null);
      await client.auth.signOut();
    },
    async close() {
      await proxy.stop();
    },
  };
}

export const isRest = (method: string, path: string, table?: string) =>
  path.startsWith('/rest/v1/') && (!table || path.startsWith(`/rest/v1/${table}`)) && method !== 'OPTIONS';

// ---- the database, as its superuser ---------------------------------------------------------

export function sql(text: string): string {
  return execFileSync(
    'psql',
    ['-X', '-q', '-A', '-t', '-v', 'ON_ERROR_STOP=1', required('TARVELA_SYNC_DB_CONNINFO'), '-c', text],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 256 * 1024 * 1024 },
  ).trim();
}

export function sqlJson<T>(text: string): T {
  const out = sql(text);
  return JSON.parse(out || 'null') as T;
}

export function lit(value: string): string {
  return `'${value.replaceAll("'", "''")}'`;
}

export interface DbCustomer {
  id: number;
  client_id: string | null;
  name: string;
  phone: string;
  debt_limit: number;
  deleted_at: string | null;
}
export interface DbEntry {
  id: number;
  customer_id: number;
  client_id: string | null;
  type: string;
  amount: number;
  voided: boolean;
}

export function customersOf(owner: string): DbCustomer[] {
  return (
    sqlJson<DbCustomer[]>(
      `select json_agg(c order by c.id) from (select id, client_id, name, phone, debt_limit, deleted_at::text
         from public.customers where owner_id = ${lit(owner)}) c`,
    ) ?? []
  );
}

export function entriesOf(owner: string): DbEntry[] {
  return (
    sqlJson<DbEntry[]>(
      `select json_agg(t order by t.id) from (select id, customer_id, client_id, type, amount, coalesce(voided, false) as voided
         from public.transactions where owner_id = ${lit(owner)}) t`,
    ) ?? []
  );
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Waits until `check` holds, or fails after `ms`. */
export async function until(check: () => boolean, ms = 15_000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out waiting');
    await sleep(20);
  }
}

// ---- tokens -----------------------------------------------------------------------------------

/**
 * The client's session as it is after a sleep past its access token's hour: the token it holds
 * (re-signed with the server's secret, the same but for its expiry) and its expiry both passed;
 * the refresh token still good. Gives the expired token.
 */
export async function expireSession(client: SupabaseClient): Promise<string> {
  const { data } = await client.auth.getSession();
  const session = data.session;
  if (!session) throw new Error('not signed in');
  const secrets = JSON.parse(
    readFileSync(`${required('TARVELA_SYNC_SERVER_DATA')}/secrets.json`, 'utf8'),
  ) as { jwt_secret: string };
  const [head, body] = session.access_token.split('.');
  const claims = JSON.parse(Buffer.from(body ?? '', 'base64url').toString('utf8')) as { exp: number };
  const past = Math.floor(Date.now() / 1000) - 120;
  const payload = Buffer.from(JSON.stringify({ ...claims, exp: past })).toString('base64url');
  const signature = createHmac('sha256', secrets.jwt_secret).update(`${head}.${payload}`).digest('base64url');
  const expired = `${head}.${payload}.${signature}`;
  const auth = client.auth as unknown as {
    storage: { setItem(k: string, v: string): unknown };
    storageKey: string;
  };
  await auth.storage.setItem(
    auth.storageKey,
    JSON.stringify({ ...session, access_token: expired, expires_at: past }),
  );
  return expired;
}
