import { expect, it } from 'vitest';
import type { LedgerChange } from '../ledger/change';
import { changeOf, opsOf } from './changeOps';

it.each<[string, LedgerChange]>([
  ['the name alone', { kind: 'editCustomer', customerId: 4, name: 'Əli', stamp: 7 }],
  ['phone and limit', { kind: 'editCustomer', customerId: 4, phone: '', limit: 0, stamp: 8 }],
  ['all three', { kind: 'editCustomer', customerId: 4, name: 'Ə', phone: '1', limit: 5, stamp: 9 }],
])('an edit of %s is stored with a stamp per field and read back as it was made', (_what, change) => {
  const [op] = opsOf(change, { owner: 'u' });
  expect(Object.keys(op?.data ?? {}).filter((k) => k.endsWith('_stamp')).length).toBe(
    ['name', 'phone', 'limit'].filter((f) => f in change).length,
  );
  expect(changeOf({ ...op, table: 'customers', action: 'update', id: 4 })).toEqual(change);
});

it('an edit queued by an older version (one stamp for all three fields) still reads back whole', () => {
  const data = { name: 'Ə', phone: '050', debt_limit: 30, details_stamp: 11 };
  expect(changeOf({ table: 'customers', action: 'update', id: 2, data })).toEqual({
    kind: 'editCustomer',
    customerId: 2,
    name: 'Ə',
    phone: '050',
    limit: 30,
    stamp: 11,
  });
});
