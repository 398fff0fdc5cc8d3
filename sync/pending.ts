// The stored list of pending operations: backend writes that could not be made at once wait in
// local storage, oldest first, until a replay pass sends them. This module owns the list and
// answers what is still waiting in it, including what the running pass holds; the pass itself
// lives in replay.ts.

import { sameId } from '../ledger/state';
import type { Id } from '../ledger/types';
import { ensureClientId } from './clientId';
import type { Row } from './gateway';
import { backendUser } from './session';
import { readJson, type StoredValue, writeJson } from './storage';

export const QKEY = 'tvl_pending_ops';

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

export function isOp(op: unknown): op is PendingOp {
  return typeof op === 'object' && op !== null && !Array.isArray(op);
}

/** The stored queue, oldest first; missing or unreadable text is an empty queue. */
export function readQueue(): StoredValue<PendingOp[]> {
  return readJson(QKEY, isQueue, () => []);
}

export function writeQueue(ops: unknown[]): void {
  writeJson(QKEY, ops);
}

/** Appends an operation to the stored queue, marked with the signed-in user when there is one. */
export function queueOp(op: PendingOp): void {
  const user = backendUser();
  if (user && op.userId === undefined) op.userId = user;
  const q = readQueue();
  if (!q.writable) return;
  q.value.push(op);
  writeQueue(q.value);
}

/** Whether an operation may be replayed under this sign-in. */
export function isMine(op: unknown, user: string): boolean {
  if (!isOp(op)) return true;
  return op.userId === undefined || op.userId === user;
}

// ---- the running pass ---------------------------------------------------------------------------

/** The operations a replay pass took from storage, and those of them that are done. */
export interface Pass {
  ops: PendingOp[];
  done: Set<PendingOp>;
}

let pass: Pass | null = null;

/** Marks the start of a pass over `ops`; what they hold counts as waiting until it is done. */
export function beginPass(ops: PendingOp[]): Pass {
  pass = { ops, done: new Set() };
  return pass;
}

export function endPass(): void {
  pass = null;
}

/** Every operation still waiting: those the running pass has not done yet, then the stored ones. */
function waitingOps(): PendingOp[] {
  const held = pass ? pass.ops.filter((op) => isOp(op) && !pass?.done.has(op)) : [];
  return [...held, ...readQueue().value.filter(isOp)];
}

/** Whether any waiting operation matches. */
export function hasWaitingOp(matches: (op: PendingOp) => boolean): boolean {
  return waitingOps().some(matches);
}

/** Operations on this customer's row or inserting entries on it, but not the one marked `except`. */
export function namesCustomer(customerId: Id, except?: string): (op: PendingOp) => boolean {
  return (op) =>
    (except === undefined || op.opId !== except) &&
    ((op.table === 'customers' && (sameId(op.id, customerId) || sameId(op.tempId, customerId))) ||
      (op.table === 'transactions' &&
        op.action === 'insert' &&
        sameId(op.data?.customer_id as Id, customerId)));
}

/** Changes of the shop's name, but not the one marked `except`. */
export function namesShop(except?: string): (op: PendingOp) => boolean {
  return (op) => op.table === 'shops' && (except === undefined || op.opId !== except);
}

/** The insert of the entry with this client id. */
export function insertsEntry(clientId: string): (op: PendingOp) => boolean {
  return (op) => op.table === 'transactions' && op.action === 'insert' && op.data?.client_id === clientId;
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
  if (changed && stored.writable) writeQueue(stored.value);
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
  if (left.length !== stored.value.length && stored.writable) writeQueue(left);
}

/** Marks the waiting insert of the entry with this client id as voided. */
export function voidWaitingInsert(clientId: string): void {
  const inserts = insertsEntry(clientId);
  updateWaitingOps((op) => {
    if (!inserts(op) || !op.data || op.data.voided === true) return false;
    op.data.voided = true;
    return true;
  });
}

/** Gives every insert a client id before it is first sent, so that a replay cannot make a second row. */
export function ensureInsertClientIds(ops: PendingOp[]): boolean {
  let changed = false;
  for (const op of ops) {
    if (!isOp(op) || op.action !== 'insert' || !op.data || typeof op.data !== 'object') continue;
    if (op.table !== 'customers' && op.table !== 'transactions') continue;
    if (ensureClientId(op.data)) changed = true;
  }
  return changed;
}
