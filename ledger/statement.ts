// A customer's statement: every entry oldest first with the balance after it. Voided entries are
// listed but count for nothing, so the closing balance is the customer's debt.

import { round2 } from './format';
import type { Customer, TxType } from './types';

export interface StatementRow {
  date: string;
  type: TxType;
  /** "Borc" or "Ödəniş". */
  kind: string;
  amount: number;
  /** The balance after this entry; for a voided entry, the balance it left unchanged. */
  balance: number;
  note: string;
  voided: boolean;
}

export interface Statement {
  shop: string;
  name: string;
  phone: string;
  /** The day the statement was made. */
  day: string;
  rows: StatementRow[];
  closing: number;
}

export function kindLabel(type: TxType): string {
  return type === 'borc' ? 'Borc' : 'Ödəniş';
}

export function statementOf(c: Customer, shop: string, day: string): Statement {
  let sum = 0;
  const rows = c.transactions.map((t): StatementRow => {
    if (!t.voided) sum += t.type === 'borc' ? t.amount : -t.amount;
    return {
      date: t.date,
      type: t.type,
      kind: kindLabel(t.type),
      amount: t.amount,
      balance: round2(sum),
      note: t.note ?? '',
      voided: t.voided === true,
    };
  });
  return { shop, name: c.name, phone: c.phone ?? '', day, rows, closing: round2(sum) };
}
