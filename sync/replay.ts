// The replay of the pending-operation queue: one pass at a time over the stored list, in order,
// every 8 seconds and when the network comes back. A change never overtakes an earlier one of the
// same row.

import { isTempId } from '../ledger/ids';
import type { Id } from '../ledger/types';
import { type Caller, callerFor } from './caller';
import { type PendingOp, rowKeys, sendOp, shapeProblem } from './changeOps';
import { scheduleBackup } from './debtListFile';
import { sb } from './gateway';
import { holdUntilEnded, isUnsettled } from './holds';
import { setSyncHopeful, setSyncState } from './hooks';
import { acrossPages } from './lock';
import { isOnline } from './online';
import { settleOutcome } from './outcome';
import {
  beginPass,
  endPass,
  ensureIds,
  isDone,
  isMine,
  isOp,
  QKEY,
  readQueue,
  updateWaitingOps,
  writeQueue,
} from './pending';
import { setAsideWaiting } from './refusals';
import { isBusy } from './sendOrder';
import { backendUser } from './session';

export const QUEUE_INTERVAL_MS = 8000;

let _flushing = false;

/**
 * An operation queued with nobody signed in is claimed by the user it is first sent for: its
 * rows get that owner, and it is never sent for anyone else, also when this try fails.
 */
function claim(op: PendingOp, user: string): void {
  const opId = op.opId;
  const fill = (o: PendingOp): boolean => {
    if (o.opId !== opId || o.userId !== undefined) return false;
    o.userId = user;
    const data = o.data;
    if (data && !data.owner_id && (o.action === 'insert' || o.table === 'transactions')) data.owner_id = user;
    return true;
  };
  fill(op);
  updateWaitingOps(fill);
}

/** Sends one operation for the user the pass runs for, while that user is still signed in. */
async function runOp(caller: Caller, op: PendingOp, sessionOwner: string): Promise<boolean> {
  if (backendUser() !== sessionOwner || !isMine(op, sessionOwner)) return false;
  if (op.userId === undefined) claim(op, sessionOwner);
  const r = await sendOp(caller, op, sessionOwner, holdUntilEnded(op));
  return settleOutcome(op, r, sessionOwner);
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

/**
 * Whether `op` must wait behind an operation the pass has passed over (failed, or not sent).
 * Their keys are read afresh each time: a customer's server id may have arrived meanwhile, from
 * this pass or from outside it, and renamed them. A customer's insert does not wait for the
 * operations that wait for it.
 */
function waitsBehind(op: PendingOp, passed: PendingOp[]): boolean {
  const keys = new Set(rowKeys(op));
  return passed.some((p) => !waitsFor(p, op) && rowKeys(p).some((k) => keys.has(k)));
}

/** Whether `p` waits for the insert `op`: a change naming a new customer, or the void of a new entry. */
function waitsFor(p: PendingOp, op: PendingOp): boolean {
  if (op.action !== 'insert') return false;
  if (op.table === 'customers') return op.tempId !== undefined && namedTempId(p) === op.tempId;
  const cid = op.data?.client_id;
  return op.table === 'transactions' && typeof cid === 'string' && p.clientId === cid;
}

/**
 * One replay pass over the queue, in order, one call at a time. What fails stays in its place;
 * what is queued while the pass runs stays behind it. Passes never overlap, not even those of two
 * pages on one storage.
 */
export async function flushQueue(): Promise<void> {
  if (!sb || !isOnline() || _flushing) return;
  _flushing = true;
  try {
    await acrossPages(QKEY, runPass);
  } finally {
    _flushing = false;
  }
  afterPass?.();
}

let afterPass: (() => void) | null = null;

/** Whom to tell when a pass has ended (the pull reads what changed elsewhere then). */
export function afterEachPass(fn: (() => void) | null): void {
  afterPass = fn;
}

async function runPass(): Promise<void> {
  const client = sb;
  if (!client || !backendUser()) return;
  const stored = readQueue();
  const ops = stored.value;
  if (!ops.some((op) => isOp(op) && isMine(op, backendUser()))) return;
  setSyncState('sync');
  if (ensureIds(ops) && stored.writable) writeQueue(ops);
  const current = beginPass(ops);
  try {
    // Everything the pass sends carries the session of the user it began for, or nothing is sent.
    const sessionOwner = backendUser();
    const caller = await callerFor(client, sessionOwner);
    if (!caller) return;
    const passed: PendingOp[] = [];
    for (const op of ops) {
      // Done already by its own direct call while this pass ran: sending it again could land it
      // after a later change of the same row.
      if (isOp(op) && isDone(current, op)) continue;
      // What cannot be read as an operation is set aside: it would hold up nothing, but waits for ever.
      const problem = shapeProblem(op);
      if (problem) {
        setAsideWaiting(op, 'unreadable', problem);
        continue;
      }
      // Another user's operation waits for that user; it never names this user's rows, so it
      // holds up nothing here.
      if (!isMine(op, sessionOwner)) continue;
      let ok = false;
      const free =
        !namedTempId(op) &&
        !waitsBehind(op, passed) &&
        // Direct calls on its rows still on their way: the chains are named by the same keys.
        !rowKeys(op).some((k) => isUnsettled(k) || isBusy(k));
      if (free) {
        try {
          ok = await runOp(caller, op, sessionOwner);
        } catch {
          ok = false;
        }
      }
      if (!ok) passed.push(op);
    }
  } finally {
    endPass();
    const user = backendUser();
    const left = readQueue().value;
    setSyncState(left.some((op) => isOp(op) && isMine(op, user)) ? 'off' : isOnline() ? 'on' : 'off');
    scheduleBackup();
  }
}

/** Starts a pass; called when the network comes back. */
export function persist(): void {
  void flushQueue();
}

/**
 * The page-wide timer and network events, for the page's whole life: a pass every 8 seconds; back
 * online, a pass starts and the indicator shows what is known of the backend until it answers;
 * offline, it goes "off". Gives a stop function.
 */
export function startSync(target: EventTarget = globalThis as unknown as EventTarget): () => void {
  if (isOnline()) setSyncHopeful();
  else setSyncState('off');
  const timer = setInterval(() => void flushQueue(), QUEUE_INTERVAL_MS);
  const up = (): void => {
    setSyncHopeful();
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
