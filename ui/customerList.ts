// What the customers view shows, as plain functions of the ledger and the view state: which
// customers pass the search and the filters, in which order, and how full each one's limit is.

import { getRisk } from '../ledger/risk';
import type { Customer, Risk, RiskLevel } from '../ledger/types';

/**
 * Simple lower-casing: every character maps to one character. The engines' full mapping turns
 * "İ" into "i" and a combining dot, so "ƏLİ H" would not contain "əli h"; here it becomes a plain
 * "i". A capital sigma lower-cases to "σ" wherever it stands.
 */
export function simpleLower(text: string): string {
  return text.replace(/[İΣ]/g, (ch) => (ch === 'İ' ? 'i' : 'σ')).toLowerCase();
}

/** Debt over limit in per cent, held within 0 and 100; a limit of 0 is full for any debt above 0. */
export function usageShare(c: Pick<Customer, 'debt' | 'limit'>): number {
  if (c.debt <= 0) return 0;
  if (c.limit <= 0) return 100;
  return Math.min(100, Math.max(0, (c.debt / c.limit) * 100));
}

export function isOverLimit(c: Pick<Customer, 'debt' | 'limit'>): boolean {
  return c.debt > c.limit;
}

export interface ListQuery {
  q: string;
  fOver: boolean;
  fRisk: RiskLevel | null;
  sort: 'desc' | 'asc';
}

/** A customer's rating, asked for once per customer within one drawing. */
export type RiskOf = (c: Customer) => Risk | undefined;

/**
 * Ratings of a burst of customers against one day. A rating reads the customer's whole history;
 * a view that needs it for filtering, counting and drawing asks once.
 */
export function riskCache(today: string): RiskOf {
  const ratings = new Map<Customer, Risk | undefined>();
  return (c) => {
    if (ratings.has(c)) return ratings.get(c);
    const r = getRisk(c, today);
    ratings.set(c, r);
    return r;
  };
}

/**
 * The customers that pass the search text and both filters, ordered by debt (ascending for
 * "asc", descending otherwise); equal debts keep their ledger order.
 */
export function visibleCustomers(
  customers: readonly Customer[],
  query: ListQuery,
  riskOf: RiskOf,
): Customer[] {
  const needle = simpleLower(query.q);
  const kept: Customer[] = [];
  for (const c of customers) {
    if (needle && !simpleLower(c.name).includes(needle)) continue;
    if (query.fOver && !isOverLimit(c)) continue;
    if (query.fRisk && riskOf(c)?.level !== query.fRisk) continue;
    kept.push(c);
  }
  const dir = query.sort === 'asc' ? 1 : -1;
  // Array sort is stable, so equal debts stay in ledger order in both directions.
  return kept.sort((a, b) => (a.debt === b.debt ? 0 : a.debt < b.debt ? -dir : dir));
}
