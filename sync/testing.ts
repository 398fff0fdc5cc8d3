// A stand-in for the backend client in unit tests: it records every call as the official client
// would make it (table, method, values, filters, options) and answers as the test scripts. The
// server-backed tests in tests/sync drive the same code through the real client.

import type { SupabaseClient } from '@supabase/supabase-js';
import { S } from '../ledger/state';
import type { PendingOp } from './changeOps';
import { useClientIds } from './clientId';
import { useClient, useSyncTimeout } from './gateway';
import { forgetAnswers, registerSyncHooks, type SyncState } from './hooks';
import { cancelKeep, forgetRenames } from './keptLedger';
import { useOnline } from './online';
import { readQueue } from './pending';
import { me, setMe } from './session';
import { type KeyValueStore, useStorage } from './storage';

export interface Call {
  table: string;
  method: 'select' | 'insert' | 'upsert' | 'update' | 'delete';
  values?: unknown;
  options?: unknown;
  filters: string[];
  returning: boolean;
  /** The user whose session the call carries: the one it was made for, else whoever is signed in when it is sent. */
  session?: string;
}

export interface Answer {
  data?: unknown;
  error?: { message: string } | null;
  status?: number;
}

export type Responder = (call: Call) => Answer | Promise<Answer> | 'hang';

/** A session token of the stand-in client: it names its user. */
const tokenOf = (user: string): string => `token-of-${user}`;

/**
 * A stand-in for the backend client. Its session follows `me`, and a call reads it only when it
 * is sent, as the official client does, unless the call was made with a session of its own.
 * Given `sessionRead`, a call waits for it before it reads the session (as the official client
 * waits for its auth lock), so a test can change who is signed in meanwhile.
 */
export function fakeClient(
  respond: Responder,
  sessionRead?: () => Promise<void>,
): { client: SupabaseClient; calls: Call[] } {
  const calls: Call[] = [];
  const auth = {
    getSession: async () => ({
      data: { session: me.id ? { user: { id: me.id }, access_token: tokenOf(me.id) } : null },
      error: null,
    }),
  };
  const from = (table: string) => {
    const call: Call = { table, method: 'select', filters: [], returning: false };
    let aborted: AbortSignal | null = null;
    let token: string | null = null;
    let read = false;
    const b = {
      select() {
        if (call.method === 'select') call.returning = false;
        else call.returning = true;
        return b;
      },
      insert(values: unknown) {
        call.method = 'insert';
        call.values = values;
        return b;
      },
      upsert(values: unknown, options: unknown) {
        call.method = 'upsert';
        call.values = values;
        call.options = options;
        return b;
      },
      update(values: unknown) {
        call.method = 'update';
        call.values = values;
        return b;
      },
      delete() {
        call.method = 'delete';
        return b;
      },
      eq(c: string, v: unknown) {
        call.filters.push(`${c}=eq.${String(v)}`);
        return b;
      },
      is(c: string, v: unknown) {
        call.filters.push(`${c}=is.${String(v)}`);
        return b;
      },
      not(c: string, op: string, v: unknown) {
        call.filters.push(`${c}=not.${op}.${String(v)}`);
        return b;
      },
      gt(c: string, v: unknown) {
        call.filters.push(`${c}=gt.${String(v)}`);
        return b;
      },
      gte(c: string, v: unknown) {
        call.filters.push(`${c}=gte.${String(v)}`);
        return b;
      },
      lte(c: string, v: unknown) {
        call.filters.push(`${c}=lte.${String(v)}`);
        return b;
      },
      order() {
        return b;
      },
      limit() {
        return b;
      },
      single() {
        return b;
      },
      maybeSingle() {
        return b;
      },
      abortSignal(signal: AbortSignal) {
        aborted = signal;
        return b;
      },
      setHeader(name: string, value: string) {
        if (name === 'Authorization') token = value.replace(/^Bearer /, '');
        return b;
      },
      // biome-ignore lint/suspicious/noThenProperty: the client's query builders are thenables too.
      then(resolve: (a: unknown) => unknown, reject: (e: unknown) => unknown): Promise<unknown> {
        if (token === null && sessionRead && !read) {
          read = true;
          return sessionRead().then(() => b.then(resolve, reject));
        }
        call.session = token === null ? me.id : token.replace(tokenOf(''), '');
        calls.push(call);
        const a = respond(call);
        // A hung call ends only when it is aborted, as a fetch does.
        if (a === 'hang') {
          return new Promise((_, fail) => {
            aborted?.addEventListener('abort', () => fail(new Error('aborted')));
          }).then(resolve, reject);
        }
        return Promise.resolve(a)
          .then((x) => ({
            data: x.data ?? null,
            error: x.error ?? null,
            status: x.status ?? (x.error ? 400 : 200),
          }))
          .then(resolve, reject);
      },
    };
    return b;
  };
  return { client: { from, auth } as unknown as SupabaseClient, calls };
}

export class MemoryStorage implements KeyValueStore {
  readonly items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, value);
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
}

export const USER = '11111111-1111-4111-8111-111111111111';

/** A fresh page: empty ledger, fresh storage, online, signed in as USER, numbered client ids. */
export function freshPage(
  respond: Responder = () => ({}),
  sessionRead?: () => Promise<void>,
): {
  calls: Call[];
  storage: MemoryStorage;
  /** Every state the sync indicator was set to, in order. */
  states: SyncState[];
  setOnline(v: boolean): void;
} {
  const { client, calls } = fakeClient(respond, sessionRead);
  const storage = new MemoryStorage();
  let online = true;
  useStorage(storage);
  cancelKeep();
  forgetRenames();
  forgetAnswers();
  useClient(client);
  useOnline(() => online);
  useSyncTimeout();
  let n = 0;
  useClientIds(() => `cid-${++n}`);
  const states: SyncState[] = [];
  registerSyncHooks({
    syncIndicator: (state) => states.push(state),
    remapView: undefined,
    redrawList: undefined,
  });
  S.shopName = 'Tarvela';
  S.customers = [];
  S.deleted = [];
  setMe({ id: USER, email: 'u@tarvela.test', shopName: 'Mağaza' });
  return {
    calls,
    storage,
    states,
    setOnline(v: boolean) {
      online = v;
    },
  };
}

/** The queue as stored, without the random op ids. */
export function queued(): PendingOp[] {
  return readQueue().value.map(({ opId: _, ...op }) => op);
}
