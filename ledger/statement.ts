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
  /** The balance after this entry; none for a voided entry, which changed nothing. */
  balance: number | null;
  note: string;
  voided: boolean;
}

export interface Statement {
  shop: string;
  name: string;
  phone: string;
  /** Short, stable for the customer's whole life, and different for every customer of the shop. */
  key: string;
  /** The day the statement was made. */
  day: string;
  rows: StatementRow[];
  closing: number;
}

export function kindLabel(type: TxType): string {
  return type === 'borc' ? 'Borc' : 'Ödəniş';
}

/**
 * The customer's key: the start of its client id (given once, at creation, and kept when the server
 * id arrives), or the id itself for a customer made before client ids.
 */
export function customerKey(c: Pick<Customer, 'id' | 'clientId'>): string {
  return c.clientId ? c.clientId.replaceAll('-', '').slice(0, 8) : String(c.id);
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
      balance: t.voided ? null : round2(sum),
      note: t.note ?? '',
      voided: t.voided === true,
    };
  });
  const key = customerKey(c);
  return { shop, name: c.name, phone: c.phone ?? '', key, day, rows, closing: round2(sum) };
}
