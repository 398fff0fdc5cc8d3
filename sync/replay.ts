// The replay of the pending-operation queue: one pass at a time over the stored list, in order,
// every 8 seconds and when the network comes back. A change never overtakes an earlier one of the
// same row.

import type { SupabaseClient } from '@supabase/supabase-js';
import { scheduleBackup } from '../ledger/debtList';
import { isTempId } from '../ledger/ids';
import type { Id } from '../ledger/types';
import {
  deleteRow,
  insertCustomer,
  insertTransaction,
  type LateCall,
  type Row,
  type RowRef,
  sb,
  updateRow,
} from './gateway';
import { setSyncState } from './hooks';
import { isOnline } from './online';
import {
  beginPass,
  endPass,
  ensureInsertClientIds,
  isMine,
  isOp,
  type PendingOp,
  readQueue,
  writeQueue,
} from './pending';
import { isBusy } from './sendOrder';
import { backendUser } from './session';
import { settleCustomer } from './store';

export const QUEUE_INTERVAL_MS = 8000;

let _flushing = false;

function fillOwner(data: Row, user: string): void {
  if (!data.owner_id && user) data.owner_id = user;
}

function rowRef(op: PendingOp, user: string): RowRef | null {
  if (op.id !== undefined && op.id !== null) return isTempId(op.id) ? null : { id: op.id };
  const owner = op.userId ?? user;
  return op.clientId && owner ? { clientId: op.clientId, owner } : null;
}

function hasData(op: PendingOp): op is PendingOp & { data: Row } {
  return typeof op.data === 'object' && op.data !== null && !Array.isArray(op.data);
}

/**
 * Keys written by calls that ran out of time but may still land. Operations on them wait until
 * those calls have really ended, so an older write can never land after a newer one.
 */
const unsettled = new Map<string, number>();

/** A call that has not ended after this long is taken as never reaching the backend. */
export const LATE_HOLD_MS = 60_000;

function holdUntilEnded(keys: string[]): LateCall {
  return (stillRunning) => {
    for (const k of keys) unsettled.set(k, (unsettled.get(k) ?? 0) + 1);
    let released = false;
    const release = (): void => {
      if (released) return;
      released = true;
      clearTimeout(cap);
      for (const k of keys) {
        const n = (unsettled.get(k) ?? 1) - 1;
        if (n > 0) unsettled.set(k, n);
        else unsettled.delete(k);
      }
    };
    const cap = setTimeout(release, LATE_HOLD_MS);
    void stillRunning.then(release);
  };
}

/**
 * The user the client's session belongs to, when it is the signed-in user; "" otherwise. An
 * operation of a user is never sent with another session, nor with none (the backend would
 * answer an update that reaches no row as done).
 */
async function sessionUser(client: SupabaseClient): Promise<string> {
  const user = backendUser();
  const auth = (client as Partial<SupabaseClient>).auth;
  if (!user || !auth) return user;
  try {
    const { data } = await auth.getSession();
    return data.session?.user?.id === user ? user : '';
  } catch {
    return '';
  }
}

/** Sends one operation; true when it is done. Operations naming a temporary id wait unsent. */
async function runOp(client: SupabaseClient, op: PendingOp, sessionOwner: string): Promise<boolean> {
  const late = holdUntilEnded(rowKeys(op));
  // The session checked when the pass began still holds while the same user is signed in.
  const user = backendUser() === sessionOwner ? sessionOwner : '';
  if (!isMine(op, user) || (op.userId !== undefined && !user)) return false;
  if (op.table === 'shops') {
    if (op.id === undefined || op.id === null || !hasData(op)) return false;
    return (await updateRow(client, 'shops', { id: op.id }, op.data, 'shop update', late)).ok;
  }
  if (op.table === 'customers') {
    if (op.action === 'insert') {
      if (!hasData(op)) return false;
      fillOwner(op.data, user);
      const r = await insertCustomer(client, op.data, 'cust insert', late);
      if (!r.ok) return false;
      // Its held-back entries go out before the operations behind it in the queue.
      if (op.tempId) await settleCustomer(op.tempId, r.id);
      return true;
    }
    const ref = op.id !== undefined && op.id !== null && !isTempId(op.id) ? { id: op.id } : null;
    if (!ref) return false;
    if (op.action === 'update')
      return hasData(op) && (await updateRow(client, 'customers', ref, op.data, 'cust update', late)).ok;
    if (op.action === 'delete') return (await deleteRow(client, 'customers', ref, 'cust delete', late)).ok;
    return false;
  }
  if (op.table === 'transactions') {
    if (op.action === 'insert') {
      if (!hasData(op) || isTempId(op.data.customer_id as Id)) return false;
      fillOwner(op.data, user);
      return (await insertTransaction(client, op.data, 'tx insert', late)).ok;
    }
    const ref = rowRef(op, user);
    if (!ref) return false;
    if (op.action === 'update')
      return hasData(op) && (await updateRow(client, 'transactions', ref, op.data, 'tx update', late)).ok;
    if (op.action === 'delete') return (await deleteRow(client, 'transactions', ref, 'tx delete', late)).ok;
  }
  return false;
}

/**
 * The rows an operation writes, as keys: a customer (its row, or the entries inserted on it), an
 * entry by client id, the shop. After an operation fails, later ones on the same keys wait for the
 * next pass: a change never overtakes an earlier one of the same row, not even one whose call
 * timed out and may still land.
 */
function rowKeys(op: PendingOp): string[] {
  const keys: string[] = [];
  if (op.table === 'shops') keys.push('shop');
  if (op.table === 'customers') {
    if (op.id !== undefined && op.id !== null) keys.push(`c:${String(op.id)}`);
    if (op.tempId) keys.push(`c:${op.tempId}`);
  }
  if (op.table === 'transactions') {
    if (op.action === 'insert' && op.data?.customer_id !== undefined)
      keys.push(`c:${String(op.data.customer_id)}`);
    const cid = op.action === 'insert' ? op.data?.client_id : op.clientId;
    if (typeof cid === 'string' && cid) keys.push(`t:${cid}`);
    if (op.id !== undefined && op.id !== null) keys.push(`t#${String(op.id)}`);
  }
  return keys;
}

/** The temporary customer id an update, delete or entry insert names, if any: it cannot be sent yet. */
function namedTempId(op: PendingOp): string | null {
  if (op.table === 'customers' && (op.action === 'update' || op.action === 'delete') && isTempId(op.id)) {
    return String(op.id);
  }
  if (op.table === 'transactions' && op.action === 'insert' && isTempId(op.data?.customer_id as Id)) {
    return String(op.data?.customer_id);
  }
  return null;
}

/** Whether direct calls for the row of this key are still on their way: the replay waits for them. */
function chainBusy(key: string): boolean {
  if (key === 'shop') return isBusy('shop');
  return key.startsWith('c:') && isBusy(key.slice(2));
}

/**
 * One replay pass over the stored queue, in order, one call at a time. What fails stays in its
 * place; what is queued while the pass runs stays behind it. Passes never overlap.
 */
export async function flushQueue(): Promise<void> {
  const client = sb;
  if (!client || !isOnline() || _flushing) return;
  const stored = readQueue();
  const ops = stored.value;
  if (!ops.some((op) => isMine(op, backendUser()))) return;
  _flushing = true;
  setSyncState('sync');
  const base = ops.length;
  const current = beginPass(ops);
  try {
    if (ensureInsertClientIds(ops) && stored.writable) writeQueue(ops);
    const sessionOwner = await sessionUser(client);
    const blocked = new Set<string>();
    // Customers whose operations wait for the customer's own insert, by temporary id.
    const waitingForInsert = new Set<string>();
    for (const op of ops) {
      // Done already by its own direct call while this pass ran: sending it again could land it
      // after a later change of the same row.
      if (!isOp(op) || current.done.has(op)) continue;
      const temp = namedTempId(op);
      if (temp) {
        // Not sent under a temporary id; whatever follows for this customer waits behind it.
        waitingForInsert.add(temp);
        for (const k of rowKeys(op)) blocked.add(k);
        continue;
      }
      const keys = rowKeys(op);
      const isInsert = op.table === 'customers' && op.action === 'insert';
      const held = (k: string) =>
        (blocked.has(k) && !(isInsert && waitingForInsert.has(k.slice(2)))) ||
        unsettled.has(k) ||
        chainBusy(k);
      let ok = false;
      if (!keys.some(held)) {
        try {
          ok = await runOp(client, op, sessionOwner);
        } catch {
          ok = false;
        }
      }
      if (ok) {
        current.done.add(op);
        // Its customer now has a server id; operations renamed to it that were passed over
        // earlier in this pass go first, in the next one.
        if (isInsert && op.tempId && waitingForInsert.has(op.tempId)) {
          const at = ops.indexOf(op);
          for (const earlier of ops.slice(0, at)) {
            if (isOp(earlier) && !current.done.has(earlier)) for (const k of rowKeys(earlier)) blocked.add(k);
          }
        }
      }
      // Keys are read again: a customer insert may have renamed what follows it.
      else for (const k of rowKeys(op)) blocked.add(k);
    }
  } finally {
    endPass();
    const later = readQueue();
    const left = [...ops.filter((op) => !current.done.has(op)), ...later.value.slice(base)];
    if (stored.writable && later.writable) writeQueue(left);
    _flushing = false;
    const user = backendUser();
    setSyncState(left.some((op) => isMine(op, user)) ? 'off' : isOnline() ? 'on' : 'off');
    scheduleBackup();
  }
}

/** Starts a pass; called when the network comes back. */
export function persist(): void {
  void flushQueue();
}

/**
 * The page-wide timer and network events, for the page's whole life: a pass every 8 seconds; back
 * online, the indicator goes "on" and a pass starts; offline, it goes "off". Gives a stop function.
 */
export function startSync(target: EventTarget = globalThis as unknown as EventTarget): () => void {
  setSyncState(isOnline() ? 'on' : 'off');
  const timer = setInterval(() => void flushQueue(), QUEUE_INTERVAL_MS);
  const up = (): void => {
    setSyncState('on');
    persist();
  };
  const down = (): void => setSyncState('off');
  target.addEventListener?.('online', up);
  target.addEventListener?.('offline', down);
  return () => {
    clearInterval(timer);
    target.removeEventListener?.('online', up);
    target.removeEventListener?.('offline', down);
  };
}
