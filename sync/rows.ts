// The backend row of an entry, built the same way for an entry sent at once, queued, or held back
// until its customer's server id is known.

import type { HeldTransaction, Id } from '../ledger/types';
import type { Row } from './gateway';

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
