// The debt rule and the risk rule. Both read one customer; the risk rule also reads today.

import { daysSince, td } from './dates';
import { fmt, round2 } from './format';
import { entriesChanged } from './revisions';
import type { Customer, LedgerState, Risk, RiskLevel } from './types';

/** The debt from the non-voided entries: debts add, payments subtract; rounded once at the end. */
export function computeDebt(c: Customer): number {
  let sum = 0;
  for (const t of c.transactions) {
    if (t.voided) continue;
    sum += t.type === 'borc' ? t.amount : -t.amount;
  }
  return round2(sum);
}

/** Sets the debt after the customer's entries changed; every such change must end here. */
export function recalcDebt(c: Customer): number {
  entriesChanged(c);
  c.debt = computeDebt(c);
  return c.debt;
}

const REFERENCE_SHARE = 0.2;

/**
 * The customer's payment-risk rating, or undefined when it owes nothing or has a young debt and
 * no payment at all. Measured from the newest payment that paid off at least a fifth of what was
 * owed before it, or else from the oldest debt entry.
 */
export function getRisk(c: Customer, today: string = td()): Risk | undefined {
  if (c.debt <= 0) return undefined;

  let running = c.debt;
  let referenceDay: string | undefined;
  let strength = 0;
  let paid = false;
  let lastPayment = 0;
  for (let i = c.transactions.length - 1; i >= 0; i--) {
    const t = c.transactions[i];
    if (!t || t.voided) continue;
    if (t.type !== 'odenis') {
      running -= t.amount;
      continue;
    }
    if (lastPayment === 0) lastPayment = t.amount;
    paid = true;
    const before = running + t.amount;
    const share = before > 0 ? t.amount / before : 0;
    if (share >= REFERENCE_SHARE) {
      referenceDay = t.date;
      strength = share;
      break;
    }
    running = before;
  }
  referenceDay ??= c.transactions.find((t) => !t.voided && t.type === 'borc')?.date ?? today;

  const days = daysSince(referenceDay, today);
  const grace = strength >= 0.7 ? 15 : strength >= 0.4 ? 7 : 0;
  const big = c.limit > 0 ? c.debt > c.limit * 0.5 : c.debt >= 200;

  if (days >= 30 + grace) return { level: 'high', label: 'Yüksək riskli müştəri', days };
  if (days >= 14 + grace || (big && days >= 7)) {
    return { level: 'mid', label: `${days} gündür ödəniş etməyib`, days };
  }
  if (!paid) return undefined;
  return { level: 'low', label: `Son ödəniş: ${fmt(lastPayment)} ₼ · etibarlı`, days };
}

export interface LedgerSummary {
  /** Plain sum of the active customers' debts, in ledger order, not rounded. */
  totalDebt: number;
  customerCount: number;
  /** Customers whose debt is strictly greater than their limit. */
  overLimit: number;
  risk: Record<RiskLevel, number>;
  removedCount: number;
}

/** Whether a debt is past the customer's limit: the one over-limit rule (the list, the summary, the limit question). */
export function passesLimit(debt: number, limit: number): boolean {
  return debt > limit;
}

/** The figures the views show over the whole ledger, with every rating computed afresh. */
export function summarize(state: LedgerState, today: string = td()): LedgerSummary {
  const risk: Record<RiskLevel, number> = { high: 0, mid: 0, low: 0 };
  let overLimit = 0;
  for (const c of state.customers) {
    if (passesLimit(c.debt, c.limit)) overLimit++;
    const r = getRisk(c, today);
    if (r) risk[r.level]++;
  }
  return {
    totalDebt: totalDebt(state.customers),
    customerCount: state.customers.length,
    overLimit,
    risk,
    removedCount: state.deleted.length,
  };
}

/** Plain sum of the active customers' debts, in ledger order. */
export function totalDebt(customers: readonly Customer[]): number {
  let sum = 0;
  for (const c of customers) sum += c.debt;
  return sum;
}
