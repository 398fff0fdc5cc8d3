import { describe, expect, test } from 'vitest';
import { computeDebt } from './risk';
import { statementOf } from './statement';
import type { Customer } from './types';

function customer(): Customer {
  return {
    id: 7,
    name: 'Əli',
    phone: '0501234567',
    limit: 100,
    debt: 0,
    transactions: [
      { id: 1, type: 'borc', amount: 0.1, date: '2026-06-01', note: 'Çörək' },
      { id: 2, type: 'borc', amount: 0.2, date: '2026-06-02' },
      { id: 3, type: 'borc', amount: 500, date: '2026-06-03', note: 'səhv', voided: true },
      { id: 4, type: 'odenis', amount: 0.05, date: '2026-06-04', note: '' },
      { id: 5, type: 'odenis', amount: 10, date: '2026-06-05', voided: true },
    ],
  };
}

describe('statementOf', () => {
  test('a running balance after each entry, oldest first; voided entries listed but not counted', () => {
    const s = statementOf(customer(), 'Market', '2026-07-10');
    expect(s.rows.map((r) => [r.date, r.kind, r.amount, r.balance, r.voided])).toEqual([
      ['2026-06-01', 'Borc', 0.1, 0.1, false],
      ['2026-06-02', 'Borc', 0.2, 0.3, false],
      ['2026-06-03', 'Borc', 500, null, true],
      ['2026-06-04', 'Ödəniş', 0.05, 0.25, false],
      ['2026-06-05', 'Ödəniş', 10, null, true],
    ]);
    expect(s.closing).toBe(0.25);
    expect(s.closing).toBe(computeDebt(customer()));
    expect(s.rows.map((r) => r.note)).toEqual(['Çörək', '', 'səhv', '', '']);
    expect([s.shop, s.name, s.phone, s.day]).toEqual(['Market', 'Əli', '0501234567', '2026-07-10']);
  });

  test('no entries: an empty statement closing at 0', () => {
    const s = statementOf({ ...customer(), transactions: [] }, 'Market', '2026-07-10');
    expect(s.rows).toEqual([]);
    expect(s.closing).toBe(0);
  });
});
