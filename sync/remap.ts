// A new customer's server id replaces its temporary one everywhere the page still holds it: the
// ledger, the view's marks and the waiting operations.

import { S, sameId } from '../ledger/state';
import type { Id } from '../ledger/types';
import { redrawList, remapView } from './hooks';
import { noteRename } from './keptLedger';
import { updateWaitingOps } from './pending';

export function remapTempId(tempId: string, realId: Id): void {
  noteRename(tempId, realId);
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
