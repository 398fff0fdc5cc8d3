// The stored list of pending operations: backend writes wait in local storage, oldest first,
// from the moment they are made until the backend has them. This module owns the list and
// answers what is still waiting in it, including what the running pass holds; the pass itself
// lives in replay.ts.

import { type PendingOp, rowKeys } from './changeOps';
import { ensureClientId, newOpId } from './clientId';
import { queueDamaged, storageFull } from './hooks';
import { backendUser } from './session';
import { readJson, readText, type StoredValue, salvageObjects, writeJson } from './storage';

export const QKEY = 'tvl_pending_ops';

function isQueue(v: unknown): v is PendingOp[] {
  return Array.isArray(v);
}

export function isOp(op: unknown): op is PendingOp {
  return typeof op === 'object' && op !== null && !Array.isArray(op);
}

// When storage refuses a write (its quota is full), the list lives on here in memory, and every
// later write tries to store it again.
let unstored: PendingOp[] | null = null;

/**
 * The queue, oldest first; missing text is an empty queue. Text that cannot be read is kept under
 * the backup key, the operations that can still be read out of it stay in the queue, and the user
 * is told.
 */
export function readQueue(): StoredValue<PendingOp[]> {
  if (unstored) return { value: unstored, writable: true };
  const read = readJson(QKEY, isQueue, () => []);
  const text = read.value.length === 0 && read.writable ? readText(QKEY) : null;
  if (text === null || isQueueText(text)) return read;
  const salvaged = salvageObjects(text).filter(isOp) as PendingOp[];
  writeQueue(salvaged);
  queueDamaged(salvaged.length);
  return { value: salvaged, writable: true };
}

function isQueueText(text: string): boolean {
  try {
    return Array.isArray(JSON.parse(text));
  } catch {
    return false;
  }
}

/** Stores the whole list; when storage refuses, keeps it in memory and says so once. */
export function writeQueue(ops: PendingOp[]): boolean {
  if (writeJson(QKEY, ops)) {
    unstored = null;
    return true;
  }
  if (!unstored) storageFull();
  unstored = ops;
  return false;
}

/** The operation as it goes into the list: with an op id, and the signed-in user when it names none. */
function completed(op: PendingOp): PendingOp {
  op.opId ??= newOpId();
  const user = backendUser();
  if (user && op.userId === undefined) op.userId = user;
  return op;
}

/** Appends an operation to the queue. An entry whose void waits there already goes in voided. */
export function queueOp(op: PendingOp): void {
  const q = readQueue();
  if (!q.writable) return;
  const cid = op.table === 'transactions' && op.action === 'insert' ? op.data?.client_id : undefined;
  if (op.data && typeof cid === 'string' && q.value.some((o) => isOp(o) && voidsEntry(o, cid)))
    op.data.voided = true;
  q.value.push(completed(op));
  writeQueue(q.value);
}

function voidsEntry(op: PendingOp, clientId: string): boolean {
  return op.table === 'transactions' && op.action === 'update' && op.clientId === clientId;
}

/** Whether an operation may be replayed under this sign-in. */
export function isMine(op: unknown, user: string): boolean {
  if (!isOp(op)) return true;
  return op.userId === undefined || op.userId === user;
}

// ---- the running pass ---------------------------------------------------------------------------

/** The operations a replay pass took from the queue, and the op ids of those that are done. */
export interface Pass {
  ops: PendingOp[];
  done: Set<string>;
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

export function isDone(p: Pass, op: PendingOp): boolean {
  return op.opId !== undefined && p.done.has(op.opId);
}

/** Every operation still waiting: those the running pass has not done yet, then the queued ones. */
function waitingOps(): PendingOp[] {
  const p = pass;
  const held = p ? p.ops.filter((op) => isOp(op) && !isDone(p, op)) : [];
  return [...held, ...readQueue().value.filter(isOp)];
}

/** Whether any waiting operation matches. */
export function hasWaitingOp(matches: (op: PendingOp) => boolean): boolean {
  return waitingOps().some(matches);
}

/**
 * Whether the operation with this op id must stay in the queue rather than be sent directly: a
 * matching operation of the same user made before it still waits, or it waits no longer itself
 * (a pass sent it).
 */
export function waitsInQueue(opId: string, matches: (op: PendingOp) => boolean): boolean {
  const all = waitingOps();
  const at = all.findIndex((op) => op.opId === opId);
  if (at < 0) return true;
  const user = all[at]?.userId ?? '';
  return all.slice(0, at).some((op) => isMine(op, user) && matches(op));
}

/** Operations, other than `op` itself, that write a row `op` writes: they keep their order. */
export function sharesRows(op: PendingOp): (other: PendingOp) => boolean {
  const keys = new Set(rowKeys(op));
  return (other) => other.opId !== op.opId && rowKeys(other).some((k) => keys.has(k));
}

/** The waiting operation with this op id, as it is now (renames reach it), if it still waits. */
export function findWaitingOp(opId: string): PendingOp | undefined {
  return waitingOps().find((op) => op.opId === opId);
}

/** Whether the running pass holds this operation and has not done it: the pass decides when it goes. */
export function heldByPass(opId: string): boolean {
  const p = pass;
  return p?.ops.some((op) => isOp(op) && op.opId === opId && !isDone(p, op)) ?? false;
}

/** Every waiting operation that matches. */
export function waitingMatching(matches: (op: PendingOp) => boolean): PendingOp[] {
  return waitingOps().filter(matches);
}

/** The insert of the entry with this client id. */
export function insertsEntry(clientId: string): (op: PendingOp) => boolean {
  return (op) => op.table === 'transactions' && op.action === 'insert' && op.data?.client_id === clientId;
}

/**
 * Changes every operation still waiting, in the running pass and in the queue; `change` says
 * whether it changed the operation.
 */
export function updateWaitingOps(change: (op: PendingOp) => boolean): void {
  const p = pass;
  if (p) {
    for (const op of p.ops) if (isOp(op) && !isDone(p, op)) change(op);
  }
  const stored = readQueue();
  let changed = false;
  for (const op of stored.value) if (isOp(op) && change(op)) changed = true;
  if (changed && stored.writable) writeQueue(stored.value);
}

/** Takes out an operation that is done: its direct call, or the running pass, has written it. */
export function removeWaitingOp(opId: string): void {
  // One the running pass holds is marked done as well: the pass does not send it again.
  pass?.done.add(opId);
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

/**
 * Gives every operation an op id, and every insert a client id, before it is first sent: a
 * replay then cannot make a second row. True when any was given.
 */
export function ensureIds(ops: PendingOp[]): boolean {
  let changed = false;
  for (const op of ops) {
    if (!isOp(op)) continue;
    if (op.opId === undefined) {
      op.opId = newOpId();
      changed = true;
    }
    if (op.action !== 'insert' || !op.data || typeof op.data !== 'object') continue;
    if (op.table !== 'customers' && op.table !== 'transactions') continue;
    if (ensureClientId(op.data)) changed = true;
  }
  return changed;
}
