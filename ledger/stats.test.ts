import { afterEach, describe, expect, it, vi } from 'vitest';
import { last12, ymNow } from './dates';
import { fmt } from './format';
import { S } from './state';
import { monthTotals, mStats, net } from './stats';
import { customerWith } from './testing';

afterEach(() => {
  S.customers = [];
  S.deleted = [];
  vi.useRealTimers();
});

describe('mStats', () => {
  it('is empty for a ledger without entries', () => {
    S.customers = [customerWith(100, [])];
    expect(mStats().size).toBe(0);
    expect(monthTotals(mStats(), '2026-07')).toEqual({ borc: 0, odenis: 0, count: 0 });
  });

  it('sums each month over all active customers; a month of voided entries only is absent', () => {
    S.customers = [
      customerWith(100, [
        ['borc', 0.1, '2026-07-01'],
        ['odenis', 5, '2026-07-31'],
        ['borc', 40, '2026-06-30', true],
      ]),
      customerWith(100, [
        ['borc', 0.2, '2026-07-15'],
        ['borc', 99, '2026-04-10', true],
      ]),
    ];
    const stats = mStats();
    expect([...stats.keys()]).toEqual(['2026-07']);
    const july = monthTotals(stats, '2026-07');
    expect(july.count).toBe(3);
    expect(fmt(july.borc)).toBe('0,30');
    expect(net(july)).toBeCloseTo(4.7, 10);
  });

  it('takes a customer in the trash out of every month, and back on restore', () => {
    const c = customerWith(100, [['borc', 25, '2026-05-02']]);
    S.customers = [];
    S.deleted = [c];
    expect(mStats().has('2026-05')).toBe(false);
    S.deleted = [];
    S.customers = [c];
    expect(monthTotals(mStats(), '2026-05')).toEqual({ borc: 25, odenis: 0, count: 1 });
  });
});

describe('the report months', () => {
  it('gives the current month its place with zero totals when it has no entries', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 6, 15, 12));
    S.customers = [customerWith(100, [['borc', 10, '2025-12-03']])];
    const stats = mStats();
    expect(last12().at(-1)).toBe(ymNow());
    expect(last12().map((ym) => monthTotals(stats, ym).borc)).toEqual([0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0]);
  });
});
