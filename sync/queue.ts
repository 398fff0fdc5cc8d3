// The pending-operation queue: backend writes that could not be made at once wait in local
// storage and are replayed in order, every 8 seconds and when the network comes back.

import type { SupabaseClient } from '@supabase/supabase-js';
import { scheduleBackup } from '../ledger/debtList';
import { isTempId } from '../ledger/ids';
import { S, sameId } from '../ledger/state';
import type { Id } from '../ledger/types';
import { newClientId } from './clientId';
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
import { redrawList, remapView, setSyncState } from './hooks';
import { isOnline } from './online';
import { isBusy } from './sendOrder';
import { backendUser } from './session';
import { readJson, type StoredValue, writeJson } from './storage';
import { settleCustomer } from './store';

export const QKEY = 'tvl_pending_ops';
export const QUEUE_INTERVAL_MS = 8000;

/** One backend write waiting to be replayed, stored as JSON. */
export interface PendingOp {
  table: string;
  action: string;
  /** The row to change: a customer's or an entry's server id, or the user's id for "shops". */
  id?: Id;
  /** On a customer insert: the temporary id the customer carries until the insert is answered. */
  tempId?: string;
  data?: Row;
  /** Names an entry's row by its client id when the page does not know its server id. */
  clientId?: string;
  /** Who queued it; replayed only while that user is signed in. Absent when nobody was. */
  userId?: string;
  /** Marks an operation written ahead of its direct call, so that the call's success can take it out again. */
  opId?: string;
}

function isQueue(v: unknown): v is PendingOp[] {
  return Array.isArray(v);
}

function isOp(op: unknown): op is PendingOp {
  return typeof op === 'object' && op !== null && !Array.isArray(op);
}

/** The stored queue, oldest first; missing or unreadable text is an empty queue. */
export function readQueue(): StoredValue<PendingOp[]> {
  return readJson(QKEY, isQueue, () => []);
}

/** Appends an operation to the stored queue, marked with the signed-in user when there is one. */
export function queueOp(op: PendingOp): void {
  const user = backendUser();
  if (user && op.userId === undefined) op.userId = user;
  const q = readQueue();
  if (!q.writable) return;
  q.value.push(op);
  writeJson(QKEY, q.value);
}

/** Whether an operation may be replayed under this sign-in. */
function isMine(op: unknown, user: string): boolean {
  if (!isOp(op)) return true;
  return op.userId === undefined || op.userId === user;
}

let _flushing = false;
interface Pass {
  ops: PendingOp[];
  done: Set<PendingOp>;
}
let pass: Pass | null = null;

export function isFlushing(): boolean {
  return _flushing;
}

/**
 * Changes every operation still waiting, in the running pass and in the stored queue; `change`
 * says whether it changed the operation.
 */
export function updateWaitingOps(change: (op: PendingOp) => boolean): void {
  if (pass) {
    for (const op of pass.ops) if (isOp(op) && !pass.done.has(op)) change(op);
  }
  const stored = readQueue();
  let changed = false;
  for (const op of stored.value) if (isOp(op) && change(op)) changed = true;
  if (changed && stored.writable) writeJson(QKEY, stored.value);
}

/**
 * Whether an operation on this customer's row or entries is still waiting, in the running pass
 * or in the stored queue: a new change to the customer then goes behind it instead of past it.
 */
export function hasWaitingOpFor(customerId: Id, except?: string): boolean {
  const names = (op: unknown): boolean =>
    isOp(op) &&
    (except === undefined || op.opId !== except) &&
    ((op.table === 'customers' && (sameId(op.id, customerId) || sameId(op.tempId, customerId))) ||
      (op.table === 'transactions' &&
        op.action === 'insert' &&
        sameId(op.data?.customer_id as Id, customerId)));
  if (pass?.ops.some((op) => !pass?.done.has(op) && names(op))) return true;
  return readQueue().value.some(names);
}

/** Whether a change of the shop's name is still waiting. */
export function hasWaitingShopOp(except?: string): boolean {
  const names = (op: unknown): boolean =>
    isOp(op) && op.table === 'shops' && (except === undefined || op.opId !== except);
  if (pass?.ops.some((op) => !pass?.done.has(op) && names(op))) return true;
  return readQueue().value.some(names);
}

/** Takes out the operation written ahead of a direct call that has succeeded. */
export function removeWaitingOp(opId: string): void {
  // One the running pass holds is only marked done: the pass skips it and its write-back drops
  // it. The stored queue keeps its length meanwhile, since the write-back finds what was queued
  // during the pass by position.
  const held = pass?.ops.filter((op) => isOp(op) && op.opId === opId) ?? [];
  if (pass && held.length > 0) {
    for (const op of held) pass.done.add(op);
    return;
  }
  const stored = readQueue();
  const left = stored.value.filter((op) => !isOp(op) || op.opId !== opId);
  if (left.length !== stored.value.length && stored.writable) writeJson(QKEY, left);
}

/** Gives a customer its server id wherever the page still holds its temporary one. */
export function remapTempId(tempId: string, realId: Id): void {
  for (const list of [S.customers, S.deleted]) {
    for (const c of list) if (sameId(c.id, tempId)) c.id = realId;
  }
  remapView(tempId, realId);
  updateWaitingOps((op) => {
    if (
      op.table === 'customers' &&
      (op.action === 'update' || op.action === 'delete') &&
      sameId(op.id, tempId)
    ) {
      op.id = realId;
      return true;
    }
    if (
      op.table === 'transactions' &&
      op.action === 'insert' &&
      op.data &&
      sameId(op.data.customer_id as Id, tempId)
    ) {
      op.data.customer_id = realId;
      return true;
    }
    return false;
  });
  redrawList();
}

/** Marks the waiting insert of the entry with this client id as voided. */
export function voidWaitingInsert(clientId: string): void {
  updateWaitingOps((op) => {
    if (op.table !== 'transactions' || op.action !== 'insert' || op.data?.client_id !== clientId)
      return false;
    if (op.data.voided === true) return false;
    op.data.voided = true;
    return true;
  });
}

/** Gives every insert a client id before it is first sent, so that a replay cannot make a second row. */
function ensureClientIds(ops: PendingOp[]): boolean {
  let changed = false;
  for (const op of ops) {
    if (!isOp(op) || op.action !== 'insert' || !op.data || typeof op.data !== 'object') continue;
    if (op.table !== 'customers' && op.table !== 'transactions') continue;
    if (typeof op.data.client_id !== 'string' || !op.data.client_id) {
      op.data.client_id = newClientId();
      changed = true;
    }
  }
  return changed;
}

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

/** Whether a waiting insert carries the entry with this client id. */
export function hasWaitingInsert(clientId: string): boolean {
  const names = (op: unknown): boolean =>
    isOp(op) && op.table === 'transactions' && op.action === 'insert' && op.data?.client_id === clientId;
  if (pass?.ops.some((op) => !pass?.done.has(op) && names(op))) return true;
  return readQueue().value.some(names);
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
  const current: Pass = { ops, done: new Set() };
  pass = current;
  try {
    if (ensureClientIds(ops) && stored.writable) writeJson(QKEY, ops);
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
    pass = null;
    const later = readQueue();
    const left = [...ops.filter((op) => !current.done.has(op)), ...later.value.slice(base)];
    if (stored.writable && later.writable) writeJson(QKEY, left);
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
