// What an answer does to a waiting operation, the same for a direct call and for a pass: done, it
// leaves the queue (a new customer's server id replaces its temporary one everywhere); refused for
// good, it is set aside; otherwise it stays where it is and is tried again.

import type { PendingOp, SendResult } from './changeOps';
import { isUnsettled } from './holds';
import { removeWaitingOp, waitingMatching } from './pending';
import { setAsideWaiting } from './refusals';
import { readStore, settleCustomer } from './store';

/** The void of an entry that is on the backend nowhere and waits nowhere: it can never be done. */
function voidsLostEntry(op: PendingOp): boolean {
  const cid = op.clientId;
  if (op.table !== 'transactions' || op.action !== 'update' || !cid || isUnsettled(`t:${cid}`)) return false;
  const inserts = (o: PendingOp): boolean =>
    o.table === 'transactions' && o.action === 'insert' && o.data?.client_id === cid;
  if (waitingMatching(inserts).length > 0) return false;
  const held = Object.values(readStore().value).some(
    (rec) => Array.isArray(rec?.txs) && rec.txs.some((t) => t?.client_id === cid),
  );
  return !held;
}

/**
 * Ends the operation as the answer says; true when it no longer holds up what follows it (done,
 * or set aside), false when it stays in its place.
 */
export async function settleOutcome(op: PendingOp, r: SendResult, user: string): Promise<boolean> {
  if (r.ok) {
    if (op.table === 'customers' && op.action === 'insert' && op.tempId && r.id !== undefined) {
      removeWaitingOp(op.opId ?? '');
      // Its held-back entries of older versions go out before the operations behind it.
      await settleCustomer(op.tempId, r.id, op.userId ?? user);
      return true;
    }
    if (op.opId !== undefined) removeWaitingOp(op.opId);
    return true;
  }
  if (r.reason === 'refused') {
    setAsideWaiting(op, 'refused', r.message);
    return true;
  }
  if (r.reason === 'notYet' && voidsLostEntry(op)) {
    setAsideWaiting(op, 'refused', 'the entry is not on the backend');
    return true;
  }
  return false;
}
