// The backend row of an entry, built the same way for an entry sent at once, queued, or held back
// until its customer's server id is known.

import type { HeldTransaction, Id, Transaction } from '../ledger/types';
import type { Row } from './gateway';

/** An entry in the stored form it waits in: the backend's field names, its client id, whether voided. */
export function heldOf(t: Transaction): HeldTransaction {
  const held: HeldTransaction = { type: t.type, amount: t.amount, note: t.note ?? '', tx_date: t.date };
  if (t.clientId) held.client_id = t.clientId;
  if (t.voided) held.voided = true;
  return held;
}

/** The `transactions` row of an entry on the customer with this server id. */
export function txRow(customerId: Id, owner: unknown, t: HeldTransaction): Row {
  const row: Row = {
    customer_id: customerId,
    owner_id: owner ?? null,
    type: t.type,
    amount: t.amount,
    note: t.note ?? '',
    tx_date: t.tx_date,
  };
  if (t.client_id) row.client_id = t.client_id;
  if (t.voided) row.voided = true;
  return row;
}
