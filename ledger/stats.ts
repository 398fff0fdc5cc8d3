// Monthly totals of credit given and money collected, for the report.

import { S } from './state';
import type { Customer, MonthTotals } from './types';

/** Totals per month key over the active customers' non-voided entries; months without any are absent. */
export function mStats(customers: readonly Customer[] = S.customers): Map<string, MonthTotals> {
  const stats = new Map<string, MonthTotals>();
  // Entries share few distinct day strings; looking totals up by the day avoids cutting a month key
  // out of every entry.
  const byDay = new Map<string, MonthTotals>();
  for (const c of customers) {
    for (const t of c.transactions) {
      if (t.voided) continue;
      let totals = byDay.get(t.date);
      if (!totals) {
        totals = monthEntry(stats, t.date.slice(0, 7));
        byDay.set(t.date, totals);
      }
      if (t.type === 'borc') totals.borc += t.amount;
      else totals.odenis += t.amount;
      totals.count++;
    }
  }
  return stats;
}

function monthEntry(stats: Map<string, MonthTotals>, ym: string): MonthTotals {
  let totals = stats.get(ym);
  if (!totals) {
    totals = { borc: 0, odenis: 0, count: 0 };
    stats.set(ym, totals);
  }
  return totals;
}

/** A month's totals, zero when it has no counted entry. */
export function monthTotals(stats: ReadonlyMap<string, MonthTotals>, ym: string): MonthTotals {
  return stats.get(ym) ?? { borc: 0, odenis: 0, count: 0 };
}

/** Money collected minus credit given; positive when more came in than went out. */
export function net(totals: MonthTotals): number {
  return totals.odenis - totals.borc;
}
