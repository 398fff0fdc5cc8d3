import { afterEach, describe, expect, it } from 'vitest';
import { chartBars, historyMonths, reportMonths, shortMonth } from './report';
import { S } from './state';
import { mStats } from './stats';
import { customerWith } from './testing';
import type { MonthTotals } from './types';

const KEYS = [
  '2025-08',
  '2025-09',
  '2025-10',
  '2025-11',
  '2025-12',
  '2026-01',
  '2026-02',
  '2026-03',
  '2026-04',
  '2026-05',
  '2026-06',
  '2026-07',
];
const NOW = '2026-07';

/** Twelve months of zero totals with some months set (by index, oldest first). */
function months(set: Record<number, Partial<MonthTotals>> = {}): MonthTotals[] {
  return KEYS.map((_, i) => ({ borc: 0, odenis: 0, count: 0, ...set[i] }));
}

function flat(bars: { borc: number; odenis: number }[]): number[] {
  return bars.flatMap((b) => [b.borc, b.odenis]);
}

describe('chartBars', () => {
  const ones = (n: number) => Array<number>(n).fill(1);
  it.each([
    ['no entries: every bar a 1 px stub', months(), ones(24)],
    ['a single debt of 100 fills the box', months({ 3: { borc: 100 } }), [...ones(6), 70, ...ones(17)]],
    ['values all below 1 keep the scale at 1', months({ 11: { odenis: 0.5 } }), [...ones(23), 35]],
    [
      'fractions are kept; a bar below 1 px is raised to 1',
      months({ 0: { borc: 300, odenis: 100 }, 1: { odenis: 1 }, 11: { borc: 299.5 } }),
      [70, 70 / 3, 1, 1, ...ones(18), (299.5 / 300) * 70, 1],
    ],
  ])('%s', (_, totals, heights) => {
    const micro = (h: number) => Math.round(h * 1e6) / 1e6;
    expect(flat(chartBars(totals)).map(micro)).toEqual(heights.map(micro));
  });
});

describe('shortMonth', () => {
  it('takes the first three letters of the name, so June and July read alike', () => {
    expect(KEYS.map(shortMonth)).toEqual([
      'Avq',
      'Sen',
      'Okt',
      'Noy',
      'Dek',
      'Yan',
      'Fev',
      'Mar',
      'Apr',
      'May',
      'İyu',
      'İyu',
    ]);
  });
});

describe('historyMonths', () => {
  afterEach(() => {
    S.customers = [];
  });

  it('lists months with counted entries newest first, voided-only months left out', () => {
    S.customers = [
      customerWith(100, [
        ['borc', 40, '2026-01-10'],
        ['odenis', 5, '2026-03-02', true],
        ['borc', 12, '2026-06-30'],
        ['borc', 8, '2025-06-30'],
      ]),
    ];
    const history = historyMonths(reportMonths(mStats(), KEYS, NOW));
    expect(history.map((m) => [m.ym, m.current, m.totals.count])).toEqual([
      ['2026-07', true, 0],
      ['2026-06', false, 1],
      ['2026-01', false, 1],
    ]);
  });

  it('keeps the current month even when its only entries are voided', () => {
    S.customers = [customerWith(100, [['borc', 40, '2026-07-01', true]])];
    const history = historyMonths(reportMonths(mStats(), KEYS, NOW));
    expect(history).toEqual([{ ym: NOW, current: true, totals: { borc: 0, odenis: 0, count: 0 } }]);
  });
});
