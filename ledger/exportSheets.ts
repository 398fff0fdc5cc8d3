// The spreadsheet export's content: the ledger as two sheets, customers and entries, and a
// customer's statement as one, each cell with its type, so a spreadsheet never guesses: phones,
// names and notes are text (a leading zero stays, "=" starts no formula), amounts are numbers shown
// with two decimals, days are dates. The file format itself is written elsewhere, on demand.

import { CUSTOMER_COLUMNS, ENTRY_COLUMNS } from './exportCsv';
import { kindLabel, type Statement } from './statement';
import type { Customer, LedgerState } from './types';

export type SheetCell =
  | { kind: 'text'; value: string }
  | { kind: 'amount'; value: number }
  | { kind: 'count'; value: number }
  /** A local day, YYYY-MM-DD. */
  | { kind: 'day'; value: string }
  | null;

export interface Sheet {
  name: string;
  /** Column widths in characters. */
  widths: number[];
  rows: SheetCell[][];
  /** The rows that head columns, shown bold. */
  heads: number[];
}

const YES = 'bəli';
const NO = 'xeyr';

function text(value: string | number | null | undefined): SheetCell {
  const s = value === null || value === undefined ? '' : String(value);
  return s === '' ? null : { kind: 'text', value: s };
}

function amount(value: number | null): SheetCell {
  return value === null ? null : { kind: 'amount', value };
}

function day(value: string | null | undefined): SheetCell {
  return value ? { kind: 'day', value } : null;
}

function head(...labels: string[]): SheetCell[] {
  return labels.map(text);
}

export function workbookFileName(day: string): string {
  return `tarvela-${day}`;
}

function customerRow(c: Customer, removed: boolean): SheetCell[] {
  return [
    text(c.id),
    text(c.clientId),
    text(c.name),
    text(c.phone),
    amount(c.limit),
    amount(c.debt),
    text(removed ? 'silinib' : 'aktiv'),
    day(c.deletedAt),
    { kind: 'count', value: c.transactions.length },
  ];
}

export function customersSheet(state: LedgerState): Sheet {
  const rows = [head(...CUSTOMER_COLUMNS)];
  for (const c of state.customers) rows.push(customerRow(c, false));
  for (const c of state.deleted) rows.push(customerRow(c, true));
  return { name: 'Müştərilər', widths: [12, 14, 28, 16, 12, 12, 10, 14, 10], rows, heads: [0] };
}

export function entriesSheet(state: LedgerState): Sheet {
  const rows = [head(...ENTRY_COLUMNS)];
  for (const c of [...state.customers, ...state.deleted]) {
    const customerId = text(c.id);
    const name = text(c.name);
    for (const t of c.transactions) {
      rows.push([
        text(t.id),
        text(t.clientId),
        customerId,
        name,
        day(t.date),
        text(kindLabel(t.type)),
        amount(t.amount),
        text(t.note),
        text(t.voided ? YES : NO),
      ]);
    }
  }
  return { name: 'Əməliyyatlar', widths: [12, 14, 12, 28, 12, 10, 12, 32, 8], rows, heads: [0] };
}

/** The statement as one sheet: the head lines, one row per entry, the closing balance. */
export function statementSheet(s: Statement): Sheet {
  const rows: SheetCell[][] = [
    [text('Mağaza'), text(s.shop)],
    [text('Müştəri'), text(s.name)],
    [text('Telefon'), text(s.phone)],
    [text('Tarix'), day(s.day)],
    [],
    head('Tarix', 'Növ', 'Məbləğ', 'Qalıq', 'Qeyd', 'Silinib'),
  ];
  for (const r of s.rows) {
    rows.push([
      day(r.date),
      text(r.kind),
      amount(r.amount),
      amount(r.balance),
      text(r.note),
      text(r.voided ? YES : NO),
    ]);
  }
  rows.push([], [text('Yekun qalıq'), null, null, amount(s.closing)]);
  return { name: 'Çıxarış', widths: [12, 10, 12, 12, 32, 8], rows, heads: [5] };
}
