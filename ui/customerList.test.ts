import { describe, expect, it } from 'vitest';
import { customerWith } from '../ledger/testing';
import type { Customer } from '../ledger/types';
import { type ListQuery, riskCache, simpleLower, usageShare, visibleCustomers } from './customerList';

describe('simpleLower', () => {
  it.each([
    ['ƏLİ HÜSEYNOV', 'əli hüseynov'],
    ['İlkin', 'ilkin'],
    ['IŞIQ', 'işiq'],
    ['Günel Əliyeva', 'günel əliyeva'],
    ['ΟΔΥΣΣΕΥΣ', 'οδυσσευσ'],
  ])('%s → %s', (text, lower) => {
    expect(simpleLower(text)).toBe(lower);
    expect(simpleLower(text)).toHaveLength(text.length);
  });
});

describe('usageShare', () => {
  it.each([
    [0, 100, 0],
    [-20, 100, 0],
    [50, 200, 25],
    [150, 100, 100],
    [5, 0, 100],
    [0, 0, 0],
  ])('debt %d against limit %d is %d %%', (debt, limit, share) => {
    expect(usageShare({ debt, limit })).toBe(share);
  });
});

function named(name: string, debt: number, limit = 100, id = name): Customer {
  const c = customerWith(limit, debt > 0 ? [['borc', debt, '2026-07-01']] : [], id);
  c.name = name;
  return c;
}

const TODAY = '2026-07-10';
const base: ListQuery = { q: '', fOver: false, fRisk: null, sort: 'desc' };
const names = (list: Customer[]) => list.map((c) => c.name);

describe('visibleCustomers', () => {
  const ledger = [
    named('Aynur', 50),
    named('Bəhruz', 80),
    named('Cavid', 50),
    named('Dilarə', 0),
    named('ƏLİ HÜSEYNOV', 150),
  ];

  it.each([
    ['desc', ['ƏLİ HÜSEYNOV', 'Bəhruz', 'Aynur', 'Cavid', 'Dilarə']],
    ['asc', ['Dilarə', 'Aynur', 'Cavid', 'Bəhruz', 'ƏLİ HÜSEYNOV']],
  ] as const)('sorts %s by debt, equal debts in ledger order', (sort, order) => {
    expect(names(visibleCustomers(ledger, { ...base, sort }, riskCache(TODAY)))).toEqual(order);
  });

  it.each([
    ['əli', ['ƏLİ HÜSEYNOV']],
    ['li h', ['ƏLİ HÜSEYNOV']],
    ['AV', ['Cavid']],
    ['zzz', []],
  ])('search %j', (q, found) => {
    expect(names(visibleCustomers(ledger, { ...base, q }, riskCache(TODAY)))).toEqual(found);
  });

  it('keeps only customers over their limit while that filter is on', () => {
    expect(names(visibleCustomers(ledger, { ...base, fOver: true }, riskCache(TODAY)))).toEqual([
      'ƏLİ HÜSEYNOV',
    ]);
  });

  it('applies the risk filter together with the search text', () => {
    // A 9-day-old debt: only the one above half its limit is rated.
    const rated = visibleCustomers(ledger, { ...base, fRisk: 'mid' }, riskCache(TODAY));
    expect(names(rated)).toEqual(['ƏLİ HÜSEYNOV', 'Bəhruz']);
    expect(visibleCustomers(ledger, { ...base, fRisk: 'mid', q: 'aynur' }, riskCache(TODAY))).toEqual([]);
  });
});
