// What happens to a change the backend refused for good: it leaves the queue for the set-aside
// list, and so does everything waiting that can only follow it (the changes of a customer whose
// insert was refused, the void of a refused entry). The ledger in memory drops what will never
// be on the backend, so the screen and the backend agree; the user is told of each.

import { recalcDebt } from '../ledger/risk';
import { S, sameId } from '../ledger/state';
import type { Id } from '../ledger/types';
import type { PendingOp } from './changeOps';
import type { SetAsideReason } from './hooks';
import { redrawList } from './hooks';
import { queueOp, removeWaitingOp, waitingMatching } from './pending';
import { setAside } from './setAside';
import { clearTempCust } from './store';

/** Waiting operations that can only follow `op`: none unless it inserts a customer or an entry. */
function followersOf(op: PendingOp): ((other: PendingOp) => boolean) | null {
  if (op.action !== 'insert') return null;
  if (op.table === 'customers' && op.tempId) {
    const key = String(op.tempId);
    return (o) =>
      o.opId !== op.opId &&
      (sameId(o.id, key) || sameId(o.data?.customer_id as Id, key) || sameId(o.tempId, key));
  }
  const cid = op.data?.client_id;
  if (op.table === 'transactions' && typeof cid === 'string') return (o) => o.clientId === cid;
  return null;
}

/** Takes the refused (or unreadable) operation and its followers out of the queue, into the set-aside list. */
export function setAsideWaiting(op: unknown, reason: SetAsideReason, message: string): void {
  const stored = op as PendingOp;
  if (typeof stored?.opId === 'string') removeWaitingOp(stored.opId);
  setAside(op, reason, message);
  if (reason === 'unreadable') return;
  const follows = followersOf(stored);
  if (follows) {
    for (const f of waitingMatching(follows)) {
      if (f.opId !== undefined) removeWaitingOp(f.opId);
      setAside(f, 'followsRefused', message);
    }
  }
  dropFromLedger(stored);
}

/** A customer or entry that will never be on the backend leaves the ledger in memory. */
function dropFromLedger(op: PendingOp): void {
  if (op.action !== 'insert') return;
  if (op.table === 'customers' && op.tempId) {
    clearTempCust(op.tempId);
    for (const list of [S.customers, S.deleted]) {
      const at = list.findIndex((c) => sameId(c.id, op.tempId));
      if (at >= 0) list.splice(at, 1);
    }
    redrawList();
    return;
  }
  const cid = op.data?.client_id;
  const customerId = op.data?.customer_id as Id;
  const c = [...S.customers, ...S.deleted].find((x) => sameId(x.id, customerId));
  const at = c ? c.transactions.findIndex((t) => t.clientId === cid) : -1;
  if (!c || at < 0) return;
  c.transactions.splice(at, 1);
  recalcDebt(c);
  // The backend's copy of the debt follows the ledger again.
  queueOp({ table: 'customers', action: 'update', id: c.id, data: { debt: c.debt }, ...userOf(op) });
  redrawList();
}

function userOf(op: PendingOp): { userId?: string } {
  return op.userId ? { userId: op.userId } : {};
}
