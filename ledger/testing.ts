// Small builders for ledger fixtures in tests.

import { recalcDebt } from './risk';
import type { Customer, TxType } from './types';

export type Entry = [type: TxType, amount: number, date: string, voided?: boolean];

/** A customer with these entries, oldest first, and its debt computed. */
export function customerWith(limit: number, entries: Entry[], id: string | number = 'c1'): Customer {
  const c: Customer = {
    id,
    name: `Müştəri ${id}`,
    phone: '0501112233',
    limit,
    debt: 0,
    transactions: entries.map(([type, amount, date, voided], i) => ({
      id: `${id}_t${i}`,
      type,
      amount,
      date,
      ...(voided ? { voided: true } : {}),
    })),
  };
  recalcDebt(c);
  return c;
}

/** The local day string `days` days before `day`. */
export function daysBefore(day: string, days: number): string {
  const [y = 0, m = 1, d = 1] = day.split('-').map(Number);
  const t = new Date(y, m - 1, d - days, 12);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${t.getFullYear()}-${pad(t.getMonth() + 1)}-${pad(t.getDate())}`;
}

/** A small seeded generator (mulberry32): the same seed gives the same run of numbers in [0, 1). */
export function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
