// The ledger in memory and the stored rows in one form, to compare them.

import { S } from '../../ledger/state';
import type { Customer } from '../../ledger/types';
import { customersOf, entriesOf } from './support';

/** An entry is known by its client id where it has one (one recorded here shows under a temporary id). */
const byKey = (a: { key: string }, b: { key: string }) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);

/** The ledger in memory in a form to compare: customers by id, entries by client id or id. */
export function ledgerShown(customers: Customer[] = [...S.customers, ...S.deleted]) {
  return customers
    .map((c) => ({
      id: Number(c.id),
      name: c.name,
      phone: c.phone,
      limit: c.limit,
      removed: Boolean(c.deletedAt),
      debt: c.debt,
      entries: c.transactions
        .map((t) => ({ key: t.clientId || String(t.id), amount: t.amount, voided: t.voided }))
        .sort(byKey),
    }))
    .sort((a, b) => a.id - b.id);
}

/** The same from the stored rows. */
export function ledgerStored(owner: string) {
  const entries = entriesOf(owner);
  return customersOf(owner).map((c) => {
    const own = entries.filter((t) => t.customer_id === c.id);
    const debt = own.reduce(
      (d, t) => (t.voided ? d : d + (t.type === 'borc' ? 1 : -1) * Number(t.amount)),
      0,
    );
    return {
      id: c.id,
      name: c.name,
      phone: c.phone ?? '',
      limit: Number(c.debt_limit),
      removed: c.deleted_at !== null,
      debt: Math.round(debt * 100) / 100,
      entries: own
        .map((t) => ({ key: t.client_id || String(t.id), amount: Number(t.amount), voided: t.voided }))
        .sort(byKey),
    };
  });
}
