import { describe, expect, test } from 'vitest';
import { applyChange, type LedgerChange } from './change';
import { customerWith } from './testing';
import type { LedgerState } from './types';

function ledger(): LedgerState {
  const a = customerWith(100, [['borc', 30, '2026-01-02']], 1);
  a.transactions[0] = { ...a.transactions[0], id: 11, clientId: 'e-11' } as (typeof a.transactions)[0];
  const gone = customerWith(0, [], 2);
  gone.deletedAt = '2026-01-01';
  return { shopName: 'Dükan', customers: [a], deleted: [gone] };
}

const entry = {
  id: 'tmp_5',
  clientId: 'e-5',
  type: 'borc' as const,
  amount: 12.5,
  date: '2026-02-01',
  note: '',
};

/** Each change, and what the ledger shows after it: debts, where each customer is, names. */
const cases: { name: string; change: LedgerChange; after: string }[] = [
  {
    name: 'a new customer goes at the end of the active list',
    change: { kind: 'addCustomer', id: 'tmp_9', clientId: 'k-9', name: 'Yeni', phone: '050', limit: 5 },
    after: 'Dükan | 1:Müştəri 1:30 tmp_9:Yeni:0 | 2',
  },
  {
    name: 'an edit changes name, phone and limit only',
    change: { kind: 'editCustomer', customerId: 1, name: 'Əli', phone: '055', limit: 7, stamp: 1 },
    after: 'Dükan | 1:Əli:30 | 2',
  },
  {
    name: 'a removal moves the customer to the trash with its day',
    change: { kind: 'removeCustomer', customerId: 1, day: '2026-03-01', stamp: 1 },
    after: 'Dükan |  | 2 1@2026-03-01',
  },
  {
    name: 'a restore brings it back at the end',
    change: { kind: 'restoreCustomer', customerId: '2', stamp: 1 },
    after: 'Dükan | 1:Müştəri 1:30 2:Müştəri 2:0 | ',
  },
  {
    name: 'an entry counts in the debt',
    change: { kind: 'addEntry', customerId: '1', entry },
    after: 'Dükan | 1:Müştəri 1:42.5 | 2',
  },
  {
    name: 'a void by server id stops counting',
    change: { kind: 'voidEntry', customerId: 1, entryId: '11' },
    after: 'Dükan | 1:Müştəri 1:0 | 2',
  },
  {
    name: 'a void by client id stops counting',
    change: { kind: 'voidEntry', customerId: 1, entryId: 'tmp_x', clientId: 'e-11' },
    after: 'Dükan | 1:Müştəri 1:0 | 2',
  },
  {
    name: 'a shop rename',
    change: { kind: 'renameShop', name: 'Bazar', stamp: 1 },
    after: 'Bazar | 1:Müştəri 1:30 | 2',
  },
  {
    name: 'a change naming a customer the ledger does not hold does nothing',
    change: { kind: 'addEntry', customerId: 99, entry },
    after: 'Dükan | 1:Müştəri 1:30 | 2',
  },
];

function shown(l: LedgerState): string {
  const active = l.customers.map((c) => `${c.id}:${c.name}:${c.debt}`).join(' ');
  const trash = l.deleted.map((c) => (c.deletedAt === '2026-01-01' ? `${c.id}` : `${c.id}@${c.deletedAt}`));
  return `${l.shopName} | ${active} | ${trash.join(' ')}`;
}

describe('applyChange', () => {
  test.each(cases)('$name', ({ change, after }) => {
    const l = ledger();
    applyChange(l, change);
    expect(shown(l)).toBe(after);
  });

  test.each(cases)('applied twice is applied once: $name', ({ change }) => {
    const once = ledger();
    applyChange(once, change);
    const twice = ledger();
    applyChange(twice, change);
    const again = applyChange(twice, change);
    expect(again).toBe(false);
    expect(twice).toEqual(once);
  });

  test('an entry recorded voided, or voided later, is added once and does not count', () => {
    const l = ledger();
    applyChange(l, { kind: 'addEntry', customerId: 1, entry });
    applyChange(l, { kind: 'addEntry', customerId: 1, entry: { ...entry, id: 'tmp_other', voided: true } });
    expect(l.customers[0]?.transactions.filter((t) => t.clientId === 'e-5')).toHaveLength(1);
    expect(l.customers[0]?.debt).toBe(30);
  });

  test.each([
    {
      name: "the backend's row gives a temporary entry its server id",
      shown: 'tmp_5',
      read: 77,
      id: 77,
      changed: true,
    },
    { name: 'a server id already shown stays', shown: 77, read: 78, id: 77, changed: false },
    {
      name: 'a temporary id read back (a waiting insert) changes nothing',
      shown: 'tmp_5',
      read: 'tmp_e-5',
      id: 'tmp_5',
      changed: false,
    },
  ])('$name', ({ shown: before, read, id, changed }) => {
    const l = ledger();
    applyChange(l, { kind: 'addEntry', customerId: 1, entry: { ...entry, id: before } });
    expect(applyChange(l, { kind: 'addEntry', customerId: 1, entry: { ...entry, id: read } })).toBe(changed);
    const mine = l.customers[0]?.transactions.filter((t) => t.clientId === 'e-5');
    expect(mine?.map((t) => t.id)).toEqual([id]);
    expect(l.customers[0]?.debt).toBe(42.5);
  });

  test('a voided row read back settles the id and voids the entry at once', () => {
    const l = ledger();
    applyChange(l, { kind: 'addEntry', customerId: 1, entry });
    expect(
      applyChange(l, { kind: 'addEntry', customerId: 1, entry: { ...entry, id: 77, voided: true } }),
    ).toBe(true);
    expect(l.customers[0]?.transactions.find((t) => t.clientId === 'e-5')).toMatchObject({
      id: 77,
      voided: true,
    });
    expect(l.customers[0]?.debt).toBe(30);
  });
});
