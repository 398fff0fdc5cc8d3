// The one way to the backend: its settings, the client, the time limit on queued calls, and the
// full read of a user's ledger.

import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { computeDebt } from '../ledger/risk';
import { S } from '../ledger/state';
import type { Customer, Id, Transaction, TxType } from '../ledger/types';
import { asCaller, type Caller, callerFor } from './caller';
import { scheduleBackup } from './debtListFile';
import { setSyncHopeful, setSyncState } from './hooks';
import { takeLedger } from './ledgerOwner';
import { reconnectDelay } from './reconnect';
import { clockedFetch } from './serverClock';
import { isSignedIn, me } from './session';

const env: Record<string, string | undefined> = import.meta.env ?? {};

/** The project's address; the placeholder until the build fills it in. */
export const SUPABASE_URL: string = env.VITE_SUPABASE_URL || 'https://YOUR_PROJECT.supabase.co';
/** The project's publishable key; the placeholder until the build fills it in. */
export const SUPABASE_ANON_KEY: string = env.VITE_SUPABASE_ANON_KEY || 'YOUR_ANON_KEY';

/** Each setting is tested for its own placeholder only. */
export function isConfigured(url: string, key: string): boolean {
  return !url.includes('YOUR_PROJECT') && !key.includes('YOUR_ANON');
}

export const CONFIGURED: boolean = isConfigured(SUPABASE_URL, SUPABASE_ANON_KEY);

/** The backend client; null when the settings are unfilled. */
export let sb: SupabaseClient | null = null;
let created = false;

/** Creates the client once, at page start; later calls give the same one. */
export function initBackend(): SupabaseClient | null {
  if (!created) {
    created = true;
    if (CONFIGURED) {
      try {
        sb = createClient(SUPABASE_URL, SUPABASE_ANON_KEY, {
          global: { fetch: clockedFetch() },
          realtime: { reconnectAfterMs: (tries: number) => reconnectDelay(tries) },
        });
      } catch {
        sb = null;
      }
    }
  }
  return sb;
}

/** Puts a client in place of the page's own (tests, benchmarks); null leaves the page without one. */
export function useClient(client: SupabaseClient | null): void {
  created = true;
  sb = client;
}

export const SYNC_TIMEOUT_MS = 5000;
let timeoutMs = SYNC_TIMEOUT_MS;

/** Shortens the limit for tests that must not wait five seconds; given nothing, restores it. */
export function useSyncTimeout(ms?: number): void {
  timeoutMs = ms ?? SYNC_TIMEOUT_MS;
}

export type TimeoutLabel =
  | 'cust insert'
  | 'cust update'
  | 'cust delete'
  | 'tx insert'
  | 'tx update'
  | 'tx delete'
  | 'shop update'
  | 'cust orphan insert'
  | 'tx orphan insert';

/**
 * Waits for the call, but at most the sync time limit; then fails with "<label> timeout". The
 * call itself goes on: the backend may still apply it.
 */
export function withTimeout<T>(
  call: PromiseLike<T>,
  label?: TimeoutLabel | '',
  late?: (stillRunning: Promise<unknown>) => void,
  abort?: AbortController,
): Promise<T> {
  const running = Promise.resolve(call);
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      // The request is aborted, but may have reached the backend already: whoever cares learns
      // when the call really ends. Stamps keep such a late write from undoing a newer one.
      late?.(running.catch(() => undefined));
      abort?.abort();
      reject(new Error(`${label || 'Supabase'} timeout`));
    }, timeoutMs);
    running.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

// ---- rows -------------------------------------------------------------------------------------

export interface TransactionRow {
  id: Id;
  customer_id?: Id;
  client_id?: string | null;
  type: TxType;
  amount: number | string;
  note?: string | null;
  tx_date: string;
  voided?: boolean | null;
}

export interface CustomerRow {
  id: Id;
  client_id?: string | null;
  name: string;
  phone?: string | number | null;
  debt_limit?: number | string | null;
  deleted_at?: string | null;
  transactions?: TransactionRow[] | null;
}

function mapRowToTransaction(row: TransactionRow): Transaction {
  const t: Transaction = {
    id: row.id,
    type: row.type,
    amount: Number(row.amount),
    date: row.tx_date,
    note: row.note ?? '',
    voided: Boolean(row.voided),
  };
  if (row.client_id) t.clientId = row.client_id;
  return t;
}

/** A `customers` row with its embedded entries as a ledger customer; the debt is computed, never read. */
export function mapRowToCustomer(row: CustomerRow): Customer {
  const transactions = [...(row.transactions ?? [])]
    .sort((a, b) => Number(a.id) - Number(b.id))
    .map(mapRowToTransaction);
  const c: Customer = {
    id: row.id,
    name: row.name,
    phone: row.phone === null || row.phone === undefined ? '' : String(row.phone),
    limit: Number(row.debt_limit ?? 0) || 0,
    debt: 0,
    transactions,
  };
  if (row.deleted_at) c.deletedAt = row.deleted_at;
  if (row.client_id) c.clientId = row.client_id;
  c.debt = computeDebt(c);
  return c;
}

// ---- the full read ------------------------------------------------------------------------------

/** Reads are cut at this many rows at every level, embedded entries included. */
export const READ_PAGE = 1000;

/** The columns the ledger uses; the rest of each row is never read. */
const CUSTOMER_COLUMNS = 'id,client_id,name,phone,debt_limit,deleted_at';
const ENTRY_COLUMNS = 'id,client_id,type,amount,note,tx_date,voided';
/** Entry reads in flight at once while a ledger loads. */
const ENTRY_READS_AT_ONCE = 3;

/**
 * Every customer, active and removed, with all its entries, read in pages past the read cap:
 * first the customers alone, by ascending id; then their entries, embedded in reads of one page
 * of customers each (a few at once); a customer whose entries fill a page gets the rest read by
 * customer. Each customer is read once and its entries whatever it is meanwhile, so one removed
 * or restored while the ledger loads is neither shown twice nor without its entries. Null when
 * any read fails.
 */
async function readCustomers(caller: Caller, owner: string): Promise<CustomerRow[] | null> {
  const client = caller.client;
  const rows: CustomerRow[] = [];
  let after: number | null = null;
  for (;;) {
    let q = client
      .from('customers')
      .select(CUSTOMER_COLUMNS)
      .eq('owner_id', owner)
      .order('id', { ascending: true })
      .limit(READ_PAGE);
    if (after !== null) q = q.gt('id', after);
    const { data, error } = await asCaller(caller, q);
    if (error || !Array.isArray(data)) return null;
    if (data.length === 0) break;
    rows.push(...(data as unknown as CustomerRow[]));
    after = Number((data[data.length - 1] as unknown as CustomerRow).id);
  }

  const byId = new Map<string, CustomerRow>();
  for (const row of rows) {
    row.transactions = [];
    byId.set(String(row.id), row);
  }
  const pages: CustomerRow[][] = [];
  for (let at = 0; at < rows.length; at += READ_PAGE) pages.push(rows.slice(at, at + READ_PAGE));
  let failed = false;
  const readPage = async (page: CustomerRow[]): Promise<void> => {
    const first = (page[0] as CustomerRow).id;
    const last = (page[page.length - 1] as CustomerRow).id;
    const { data, error } = await asCaller(
      caller,
      client
        .from('customers')
        .select(`id,transactions(${ENTRY_COLUMNS})`)
        .eq('owner_id', owner)
        .gte('id', first)
        .lte('id', last)
        .order('id', { ascending: true })
        .order('id', { ascending: true, referencedTable: 'transactions' })
        .limit(READ_PAGE),
    );
    if (error || !Array.isArray(data)) {
      failed = true;
      return;
    }
    for (const got of data as unknown as CustomerRow[]) {
      const row = byId.get(String(got.id));
      if (!row) continue;
      let txs = got.transactions ?? [];
      if (txs.length >= READ_PAGE) {
        const rest = await readRestOfEntries(caller, owner, got.id, txs);
        if (!rest) {
          failed = true;
          return;
        }
        txs = rest;
      }
      row.transactions = txs;
    }
  };
  let next = 0;
  const worker = async (): Promise<void> => {
    while (!failed && next < pages.length) await readPage(pages[next++] as CustomerRow[]);
  };
  await Promise.all(Array.from({ length: Math.min(ENTRY_READS_AT_ONCE, pages.length) }, worker));
  return failed ? null : rows;
}

async function readRestOfEntries(
  caller: Caller,
  owner: string,
  customerId: Id,
  first: TransactionRow[],
): Promise<TransactionRow[] | null> {
  const all = [...first];
  for (;;) {
    const last = all.reduce((m, t) => Math.max(m, Number(t.id)), 0);
    const { data, error } = await asCaller(
      caller,
      caller.client
        .from('transactions')
        .select(ENTRY_COLUMNS)
        .eq('owner_id', owner)
        .eq('customer_id', customerId)
        .gt('id', last)
        .order('id', { ascending: true })
        .limit(READ_PAGE),
    );
    if (error || !Array.isArray(data)) return null;
    if (data.length === 0) return all;
    all.push(...(data as TransactionRow[]));
  }
}

/** Most recently removed first; the same day in ascending id. */
function byRemovalDay(a: CustomerRow, b: CustomerRow): number {
  const da = a.deleted_at ?? '';
  const db = b.deleted_at ?? '';
  if (da !== db) return da < db ? 1 : -1;
  return Number(a.id) - Number(b.id);
}

/**
 * Reads the signed-in user's whole ledger into `S`, the active customers and the removed ones,
 * with that user's session (never another's, nor none: the reads would come back empty). A read
 * that fails leaves the ledger as it was. True when the ledger was read.
 */
export async function loadAll(): Promise<boolean> {
  const client = sb;
  if (!client || !isSignedIn()) return false;
  const owner = me.id;
  const caller = await callerFor(client, owner);
  if (!caller) return false;
  setSyncState('sync');
  let rows: CustomerRow[] | null = null;
  try {
    rows = await readCustomers(caller, owner);
  } catch {
    rows = null;
  }
  // A ledger read for one user never lands in another user's session.
  const read = rows !== null && me.id === owner;
  if (rows && read) {
    takeLedger(owner);
    S.customers = rows.filter((r) => !r.deleted_at).map(mapRowToCustomer);
    S.deleted = rows
      .filter((r) => r.deleted_at)
      .sort(byRemovalDay)
      .map(mapRowToCustomer);
  }
  // A read that failed says the backend is out of reach; one for another user says nothing.
  if (read) setSyncState('on');
  else if (rows === null) setSyncState('off');
  else setSyncHopeful();
  scheduleBackup();
  return read;
}

// ---- writes shared by the operations, the queue and the store ----------------------------------

/**
 * Why a call did not do what it was sent for. `offline`: no answer (the network, or the server is
 * down); `timedOut`: no answer within the limit (it may still land); `notSignedIn`: the session was
 * refused (401); `passing`: the backend could not do it now (5xx, 408, 429) and may later;
 * `notYet`: the row it names is not there yet; `refused`: the backend will never take it as it is
 * (a constraint, a value it cannot hold, any other 4xx).
 */
export type FailReason = 'offline' | 'timedOut' | 'notSignedIn' | 'passing' | 'notYet' | 'refused';

export interface Failed {
  ok: false;
  reason: FailReason;
  message: string;
}

/** How a write ended: done, or why not. */
export type WriteResult = { ok: true } | Failed;
export type CustomerInsertResult = { ok: true; id: Id } | Failed;

export type Row = Record<string, unknown>;

interface Answer {
  error: { message: string; code?: string } | null;
  status: number;
}

/** Whether the call ended without an answer: it may or may not have reached the backend. */
export function unanswered(r: Failed): boolean {
  return r.reason === 'offline' || r.reason === 'timedOut';
}

/** A thrown call or a time-out ended without an answer. */
function fromThrown(e: unknown): Failed {
  const message = e instanceof Error ? e.message : String(e);
  return { ok: false, reason: message.endsWith(' timeout') ? 'timedOut' : 'offline', message };
}

/** Status codes that say "not now" rather than "never". */
const PASSING_STATUS = new Set([408, 429]);

function reasonOf(res: Answer): FailReason {
  const code = res.error?.code ?? '';
  // SQL states of class 22 (data exception) and 23 (constraint): the row as sent can never go in.
  if (/^2[23]/.test(code)) return 'refused';
  if (res.status === 0) return 'offline';
  if (res.status === 401) return 'notSignedIn';
  if (res.status >= 400 && res.status < 500 && !PASSING_STATUS.has(res.status)) return 'refused';
  return 'passing';
}

function fromAnswer(res: Answer): WriteResult {
  if (!res.error) return { ok: true };
  return { ok: false, reason: reasonOf(res), message: res.error.message };
}

/** Told of a call that ran out of time and may still reach the backend. */
export type LateCall = (stillRunning: Promise<unknown>) => void;

/** A query builder of the client; most can be handed an abort signal (single-row reads cannot). */
interface Abortable<T> extends PromiseLike<T> {
  abortSignal?(signal: AbortSignal): PromiseLike<T>;
}

/** Runs the call; with a label, within the time limit, aborting it when the limit passes. */
function limited<T>(call: Abortable<T>, label?: TimeoutLabel, late?: LateCall): Promise<T> {
  if (!label) return Promise.resolve(call);
  const abort = new AbortController();
  const running = call.abortSignal ? call.abortSignal(abort.signal) : call;
  return withTimeout(running, label, late, abort);
}

export const CLIENT_KEY = 'owner_id,client_id';

/**
 * Inserts a customer row and gives its server id. A row that names a client id is inserted only
 * when the owner has none with that id yet; when it already has one (the answer to an earlier
 * insert was lost), that row's id is read back.
 */
export async function insertCustomer(
  caller: Caller,
  data: Row,
  label?: TimeoutLabel,
  late?: LateCall,
): Promise<CustomerInsertResult> {
  const client = caller.client;
  try {
    const cid = typeof data.client_id === 'string' ? data.client_id : '';
    if (!cid) {
      const res = await limited(
        asCaller(caller, client.from('customers').insert(data).select().single()),
        label,
        late,
      );
      const r = fromAnswer(res);
      if (!r.ok) return r;
      const id = (res.data as { id?: Id } | null)?.id;
      return id === undefined ? { ok: false, reason: 'passing', message: 'no row' } : { ok: true, id };
    }
    const res = await limited(
      asCaller(
        caller,
        client.from('customers').upsert(data, { onConflict: CLIENT_KEY, ignoreDuplicates: true }).select(),
      ),
      label,
      late,
    );
    const r = fromAnswer(res);
    if (!r.ok) return r;
    const inserted = (res.data as { id?: Id }[] | null)?.[0]?.id;
    if (inserted !== undefined) return { ok: true, id: inserted };
    const back = await limited(
      asCaller(
        caller,
        client
          .from('customers')
          .select('id')
          .eq('owner_id', String(data.owner_id))
          .eq('client_id', cid)
          .maybeSingle(),
      ),
      label,
      late,
    );
    const rb = fromAnswer(back);
    if (!rb.ok) return rb;
    const id = (back.data as { id?: Id } | null)?.id;
    return id === undefined ? { ok: false, reason: 'passing', message: 'no row' } : { ok: true, id };
  } catch (e) {
    return fromThrown(e);
  }
}

/** Inserts an entry row; one that names a client id is inserted at most once per owner. */
export async function insertTransaction(
  caller: Caller,
  data: Row,
  label?: TimeoutLabel,
  late?: LateCall,
): Promise<WriteResult> {
  const client = caller.client;
  try {
    const call =
      typeof data.client_id === 'string' && data.client_id
        ? client.from('transactions').upsert(data, { onConflict: CLIENT_KEY, ignoreDuplicates: true })
        : client.from('transactions').insert(data);
    return fromAnswer(await limited(asCaller(caller, call), label, late));
  } catch (e) {
    return fromThrown(e);
  }
}

export type RowRef = { id: Id } | { clientId: string; owner: string };

/** Updates one row, named by its server id, or by its owner and client id when the server id is unknown. */
export async function updateRow(
  caller: Caller,
  table: 'customers' | 'transactions' | 'shops',
  ref: RowRef,
  data: Row,
  label?: TimeoutLabel,
  late?: LateCall,
): Promise<WriteResult> {
  try {
    const q = caller.client.from(table).update(data);
    if ('id' in ref && table === 'shops') {
      // The shop's row is made at sign-in: an update that reaches none is tried again later.
      const res = await limited(asCaller(caller, q.eq('id', ref.id).select('id')), label, late);
      const r = fromAnswer(res);
      return r.ok && Array.isArray(res.data) && res.data.length === 0
        ? { ok: false, reason: 'notYet', message: 'no shop row' }
        : r;
    }
    if ('id' in ref) return fromAnswer(await limited(asCaller(caller, q.eq('id', ref.id)), label, late));
    // A row named by its client id may not be there yet (its insert is still on its way): the
    // update is done only when it has changed a row.
    const call = q.eq('owner_id', ref.owner).eq('client_id', ref.clientId).select('id');
    const res = await limited(asCaller(caller, call), label, late);
    const r = fromAnswer(res);
    if (!r.ok || (Array.isArray(res.data) && res.data.length > 0)) return r;
    return { ok: false, reason: 'notYet', message: 'no row yet' };
  } catch (e) {
    return fromThrown(e);
  }
}

export async function deleteRow(
  caller: Caller,
  table: 'customers' | 'transactions',
  ref: RowRef,
  label?: TimeoutLabel,
  late?: LateCall,
): Promise<WriteResult> {
  try {
    const q = caller.client.from(table).delete();
    const call = 'id' in ref ? q.eq('id', ref.id) : q.eq('owner_id', ref.owner).eq('client_id', ref.clientId);
    return fromAnswer(await limited(asCaller(caller, call), label, late));
  } catch (e) {
    return fromThrown(e);
  }
}
