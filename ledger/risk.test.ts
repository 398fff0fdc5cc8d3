import { beforeEach, describe, expect, it, vi } from 'vitest';
import { loadSampleShop } from './demo';
import { computeDebt, getRisk, recalcDebt, summarize } from './risk';
import { S } from './state';
import { customerWith, daysBefore, type Entry } from './testing';

const TODAY = '2026-07-15';
const ago = (days: number) => daysBefore(TODAY, days);
const OLD = ago(120);

describe('computeDebt', () => {
  it.each<[string, Entry[], number]>([
    ['no entries', [], 0],
    [
      'debts add, payments subtract',
      [
        ['borc', 120, OLD],
        ['odenis', 45.5, OLD],
        ['borc', 0.1, OLD],
      ],
      74.6,
    ],
    [
      'voided entries count for nothing',
      [
        ['borc', 150, OLD, true],
        ['borc', 300, OLD],
        ['odenis', 40, OLD],
      ],
      260,
    ],
    [
      'the sum is rounded once, at the end',
      [
        ['borc', 0.1, OLD],
        ['borc', 0.2, OLD],
      ],
      0.3,
    ],
    [
      'overpaid goes below zero',
      [
        ['borc', 10, OLD],
        ['odenis', 15, OLD],
      ],
      -5,
    ],
  ])('%s', (_what, entries, debt) => {
    const c = customerWith(100, entries);
    expect(computeDebt(c)).toBe(debt);
    c.debt = 999;
    expect(recalcDebt(c)).toBe(debt);
    expect(c.debt).toBe(debt);
  });
});

describe('getRisk', () => {
  it.each<[string, number, Entry[], string | undefined, number | undefined]>([
    [
      'paid in full: no rating',
      100,
      [
        ['borc', 80, OLD],
        ['odenis', 80, ago(1)],
      ],
      undefined,
      undefined,
    ],
    [
      'paid more than owed: no rating',
      100,
      [
        ['borc', 80, OLD],
        ['odenis', 90, OLD],
      ],
      undefined,
      undefined,
    ],
    // A payment of exactly a fifth of the debt before it is the reference; 19.9 % is passed over.
    [
      'a fifth is a reference payment',
      1000,
      [
        ['borc', 100, OLD],
        ['odenis', 20, ago(14)],
      ],
      'mid',
      14,
    ],
    [
      '19.9 % is passed over',
      1000,
      [
        ['borc', 100, OLD],
        ['odenis', 19.9, ago(14)],
      ],
      'high',
      120,
    ],
    // Share 0.7: fifteen days of grace.
    [
      'share 0.7, day 28',
      1000,
      [
        ['borc', 100, OLD],
        ['odenis', 70, ago(28)],
      ],
      'low',
      28,
    ],
    [
      'share 0.7, day 29',
      1000,
      [
        ['borc', 100, OLD],
        ['odenis', 70, ago(29)],
      ],
      'mid',
      29,
    ],
    [
      'share 0.7, day 44',
      1000,
      [
        ['borc', 100, OLD],
        ['odenis', 70, ago(44)],
      ],
      'mid',
      44,
    ],
    [
      'share 0.7, day 45',
      1000,
      [
        ['borc', 100, OLD],
        ['odenis', 70, ago(45)],
      ],
      'high',
      45,
    ],
    // Share 0.4: seven days of grace; just below it none.
    [
      'share 0.4, day 20',
      1000,
      [
        ['borc', 100, OLD],
        ['odenis', 40, ago(20)],
      ],
      'low',
      20,
    ],
    [
      'share 0.4, day 21',
      1000,
      [
        ['borc', 100, OLD],
        ['odenis', 40, ago(21)],
      ],
      'mid',
      21,
    ],
    [
      'share 0.4, day 37',
      1000,
      [
        ['borc', 100, OLD],
        ['odenis', 40, ago(37)],
      ],
      'high',
      37,
    ],
    [
      'share 0.39, day 14',
      1000,
      [
        ['borc', 100, OLD],
        ['odenis', 39, ago(14)],
      ],
      'mid',
      14,
    ],
    [
      'share 0.39, day 13',
      1000,
      [
        ['borc', 100, OLD],
        ['odenis', 39, ago(13)],
      ],
      'low',
      13,
    ],
    // Big debt: more than half the limit, or 200 and more without a limit; medium from day 7.
    [
      'debt exactly half the limit is not big',
      100,
      [
        ['borc', 100, OLD],
        ['odenis', 50, ago(7)],
      ],
      'low',
      7,
    ],
    [
      'debt over half the limit is big',
      100,
      [
        ['borc', 100.01, OLD],
        ['odenis', 50, ago(7)],
      ],
      'mid',
      7,
    ],
    [
      'a big debt is low until day 7',
      100,
      [
        ['borc', 100.01, OLD],
        ['odenis', 50, ago(6)],
      ],
      'low',
      6,
    ],
    [
      'no limit, debt 200 is big',
      0,
      [
        ['borc', 400, OLD],
        ['odenis', 200, ago(7)],
      ],
      'mid',
      7,
    ],
    [
      'no limit, debt 199.99 is not big',
      0,
      [
        ['borc', 399.99, OLD],
        ['odenis', 200, ago(7)],
      ],
      'low',
      7,
    ],
    // Without any payment the oldest debt entry is the reference, and there is no low rating.
    ['young debt, no payment: no rating', 1000, [['borc', 50, ago(13)]], undefined, undefined],
    ['debt of two weeks, no payment', 1000, [['borc', 50, ago(14)]], 'mid', 14],
    ['big young debt, no payment', 60, [['borc', 50, ago(7)]], 'mid', 7],
    // Newer debt entries do not move the reference payment's day.
    [
      'new credit after the reference payment',
      1000,
      [
        ['borc', 100, OLD],
        ['odenis', 50, ago(10)],
        ['borc', 30, ago(2)],
        ['borc', 20, ago(1)],
      ],
      'low',
      10,
    ],
    // Small payments are passed over and added back: 10 of 90 is a ninth, then 30 of 120 a quarter.
    [
      'small payments are added back to the debt before them',
      1000,
      [
        ['borc', 120, OLD],
        ['odenis', 30, ago(40)],
        ['odenis', 10, ago(3)],
      ],
      'high',
      40,
    ],
    // Voided entries are invisible.
    [
      'the only payment voided: no low rating',
      1000,
      [
        ['borc', 50, ago(10)],
        ['odenis', 40, ago(2), true],
      ],
      undefined,
      undefined,
    ],
    [
      'voiding the oldest debt moves the fallback day',
      1000,
      [
        ['borc', 50, ago(60), true],
        ['borc', 50, ago(20)],
      ],
      'mid',
      20,
    ],
  ])('%s', (_what, limit, entries, level, days) => {
    const risk = getRisk(customerWith(limit, entries), TODAY);
    expect(risk?.level).toBe(level);
    expect(risk?.days).toBe(days);
  });

  it.each([
    ['high', 'Yüksək riskli müştəri', [['borc', 50, ago(30)]] as Entry[]],
    ['mid', '14 gündür ödəniş etməyib', [['borc', 50, ago(14)]] as Entry[]],
    [
      'low',
      'Son ödəniş: 1.234,50 ₼ · etibarlı',
      [
        ['borc', 5000, OLD],
        ['odenis', 1234.5, ago(1)],
      ] as Entry[],
    ],
  ])('labels a %s rating %j', (level, label, entries) => {
    expect(getRisk(customerWith(10000, entries), TODAY)).toEqual({
      level,
      label,
      days: expect.any(Number),
    });
  });

  it('labels low with the newest payment, not the reference one', () => {
    const c = customerWith(10000, [
      ['borc', 100, OLD],
      ['odenis', 50, ago(5)],
      ['odenis', 5, ago(1)],
    ]);
    expect(getRisk(c, TODAY)).toEqual({ level: 'low', label: 'Son ödəniş: 5,00 ₼ · etibarlı', days: 5 });
  });
});

describe('the sample shop', () => {
  beforeEach(() => {
    loadSampleShop();
  });

  it('rates every customer at 2026-07-15', () => {
    expect(S.customers.map((c) => [c.id, getRisk(c, '2026-07-15')])).toEqual([
      ['d1', { level: 'mid', label: '7 gündür ödəniş etməyib', days: 7 }],
      ['d2', { level: 'mid', label: '20 gündür ödəniş etməyib', days: 20 }],
      ['d3', { level: 'high', label: 'Yüksək riskli müştəri', days: 40 }],
      ['d4', undefined],
      ['d5', { level: 'mid', label: '14 gündür ödəniş etməyib', days: 14 }],
    ]);
  });

  it('rates d1 low at 2026-07-12, from today’s clock', () => {
    vi.setSystemTime(new Date(2026, 6, 12, 18, 30));
    expect(getRisk(S.customers[0] as (typeof S.customers)[0])).toEqual({
      level: 'low',
      label: 'Son ödəniş: 50,00 ₼ · etibarlı',
      days: 4,
    });
  });

  it('sums up the shop', () => {
    S.deleted = [customerWith(100, [['borc', 10, OLD]])];
    expect(summarize(S, '2026-07-15')).toEqual({
      totalDebt: 730,
      customerCount: 5,
      overLimit: 2,
      risk: { high: 1, mid: 3, low: 0 },
      removedCount: 1,
    });
  });

  it('counts a debt equal to its limit as within it', () => {
    S.customers = [customerWith(100, [['borc', 100, OLD]]), customerWith(100, [['borc', 100.01, OLD]])];
    expect(summarize(S, TODAY).overLimit).toBe(1);
  });
});
