// What the customers view shows, as plain functions of the ledger and the view state: which
// customers pass the search and the filters, in which order, and how full each one's limit is.

import { getRisk, passesLimit } from '../ledger/risk';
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
  return passesLimit(c.debt, c.limit);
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

// The ledger sorted by debt, with each name lower-cased, kept while neither the ledger's order
// nor any debt or name has changed: a keystroke in the search field then only filters the kept
// order.
interface SortedLedger {
  dir: 1 | -1;
  refs: Customer[];
  debts: Float64Array;
  names: string[];
  sorted: Customer[];
  /** The lower-cased names, in sorted order. */
  lowers: string[];
}
let sortedCache: SortedLedger | null = null;

function unchanged(cache: SortedLedger, customers: readonly Customer[], dir: 1 | -1): boolean {
  if (cache.dir !== dir || cache.refs.length !== customers.length) return false;
  for (let i = 0; i < customers.length; i++) {
    const c = customers[i] as Customer;
    if (cache.refs[i] !== c || cache.debts[i] !== c.debt || cache.names[i] !== c.name) return false;
  }
  return true;
}

function sortedByDebt(customers: readonly Customer[], dir: 1 | -1): SortedLedger {
  if (sortedCache && unchanged(sortedCache, customers, dir)) return sortedCache;
  const refs = [...customers];
  const debts = Float64Array.from(refs, (c) => c.debt);
  const names = refs.map((c) => c.name);
  // Array sort is stable, so equal debts stay in ledger order in both directions.
  const sorted = [...refs].sort((a, b) => (a.debt === b.debt ? 0 : a.debt < b.debt ? -dir : dir));
  sortedCache = { dir, refs, debts, names, sorted, lowers: sorted.map((c) => simpleLower(c.name)) };
  return sortedCache;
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
  const { sorted, lowers } = sortedByDebt(customers, query.sort === 'asc' ? 1 : -1);
  for (let i = 0; i < sorted.length; i++) {
    const c = sorted[i] as Customer;
    if (needle && !(lowers[i] as string).includes(needle)) continue;
    if (query.fOver && !isOverLimit(c)) continue;
    if (query.fRisk && riskOf(c)?.level !== query.fRisk) continue;
    kept.push(c);
  }
  return kept;
}
