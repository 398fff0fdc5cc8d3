// The report's figures beyond the month totals: the twelve months it covers, the chart's bar
// heights and the months its history lists.

import { last12, ymNow } from './dates';
import { MONTHS } from './format';
import { monthTotals } from './stats';
import type { MonthTotals } from './types';

/** Height of the box a bar stands in; the tallest bar fills it. */
export const BAR_BOX_PX = 70;

export interface ReportMonth {
  ym: string;
  totals: MonthTotals;
  current: boolean;
}

/** The twelve months of the report, oldest first, each with its totals (zero when it has none). */
export function reportMonths(
  stats: ReadonlyMap<string, MonthTotals>,
  keys: readonly string[] = last12(),
  current: string = ymNow(),
): ReportMonth[] {
  return keys.map((ym) => ({ ym, totals: monthTotals(stats, ym), current: ym === current }));
}

export interface BarPair {
  borc: number;
  odenis: number;
}

/**
 * Bar heights in pixels: each value over the largest of all values (and 1) times the box
 * height, never below 1 px so an empty month still shows its stubs. Fractions are kept.
 */
export function chartBars(months: readonly MonthTotals[]): BarPair[] {
  let scale = 1;
  for (const m of months) scale = Math.max(scale, m.borc, m.odenis);
  const px = (value: number) => Math.max(1, (value / scale) * BAR_BOX_PX);
  return months.map((m) => ({ borc: px(m.borc), odenis: px(m.odenis) }));
}

/** The label under a month's bars: the first three letters of its name ("İyu" for June and July). */
export function shortMonth(ym: string): string {
  return (MONTHS[Number.parseInt(ym.slice(5, 7), 10) - 1] ?? '').slice(0, 3);
}

/** The months of the history: newest first, without months that have no counted entry, except the current one. */
export function historyMonths(months: readonly ReportMonth[]): ReportMonth[] {
  return months.filter((m) => m.current || m.totals.count > 0).reverse();
}
