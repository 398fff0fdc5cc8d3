import { describe, expect, it } from 'vitest';
import { S } from '../ledger/state';
import { loadAll } from './gateway';
import { type Call, freshPage } from './testing';

/** A backend of one customer whose removal lands right after the first read of the customers. */
function removedWhileRead() {
  const entries = [
    { id: 1, client_id: 'e1', type: 'borc', amount: 10, note: '', tx_date: '2026-07-01', voided: false },
    { id: 2, client_id: 'e2', type: 'borc', amount: 5, note: '', tx_date: '2026-07-02', voided: false },
  ];
  const row = {
    id: 41,
    client_id: 'c41',
    name: 'Əli',
    phone: '050',
    debt_limit: 100,
    deleted_at: null as string | null,
  };
  let reads = 0;
  const kindOf = (call: Call) => call.filters.find((f) => f.startsWith('deleted_at='));
  return (call: Call) => {
    if (call.table !== 'customers' || call.method !== 'select') return {};
    const kind = kindOf(call);
    const shown =
      !call.filters.some((f) => f.startsWith('id=gt.')) &&
      (kind === undefined || (kind === 'deleted_at=is.null') === (row.deleted_at === null));
    const data = shown ? [{ ...row, transactions: entries }] : [];
    if (++reads === 1) row.deleted_at = '2026-07-10';
    return { data };
  };
}

describe('the full read', () => {
  it('a customer removed while the ledger is read shows once, with all its entries', async () => {
    freshPage(removedWhileRead());
    expect(await loadAll()).toBe(true);
    const shown = [...S.customers, ...S.deleted];
    expect(shown.map((c) => [c.id, c.transactions.length, c.debt])).toEqual([[41, 2, 15]]);
  });
});
