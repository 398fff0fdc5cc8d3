// The CSV files the shop can take away: a customer's statement, and the whole ledger as two
// files, customers and entries, active and removed.

import { csvAmount, csvFile, csvRow, csvText, csvValue } from './csv';
import { kindLabel, type Statement } from './statement';
import type { Customer, LedgerState } from './types';

const YES = 'bəli';
const NO = 'xeyr';

/** The longest part of a customer's name a statement's file name keeps, in characters. */
const NAME_IN_FILE = 40;

/**
 * The name the statement's file is made from; the host reduces it to safe characters. The
 * customer's key keeps two customers apart whose names reduce alike ("Əli/Hüseynov" and "Əli
 * Hüseynov", or two of the same name), and the name is cut short enough that the key and the day
 * always fit in what the host keeps of a name.
 */
export function statementFileName(s: Pick<Statement, 'name' | 'key' | 'day'>): string {
  const name = Array.from(s.name).slice(0, NAME_IN_FILE).join('');
  return `cixaris-${name}-${s.key}-${s.day}`;
}

export function customersFileName(day: string): string {
  return `tarvela-musteriler-${day}`;
}

export function entriesFileName(day: string): string {
  return `tarvela-emeliyyatlar-${day}`;
}

export function statementCsv(s: Statement): string {
  const rows = [
    csvRow(['Mağaza', csvText(s.shop)]),
    csvRow(['Müştəri', csvText(s.name)]),
    csvRow(['Telefon', csvText(s.phone)]),
    csvRow(['Tarix', csvValue(s.day)]),
    '',
    csvRow(['Tarix', 'Növ', 'Məbləğ', 'Qalıq', 'Qeyd', 'Silinib']),
  ];
  for (const r of s.rows) {
    rows.push(
      csvRow([
        csvValue(r.date),
        r.kind,
        csvAmount(r.amount),
        r.balance === null ? '' : csvAmount(r.balance),
        csvText(r.note),
        r.voided ? YES : NO,
      ]),
    );
  }
  rows.push('', csvRow(['Yekun qalıq', '', '', csvAmount(s.closing)]));
  return csvFile(rows);
}

function customerRow(c: Customer, removed: boolean): string {
  return csvRow([
    csvValue(c.id),
    // The device that made the row chose its client id: as untrusted as a name.
    csvText(c.clientId),
    csvText(c.name),
    csvText(c.phone),
    csvAmount(c.limit),
    csvAmount(c.debt),
    removed ? 'silinib' : 'aktiv',
    csvValue(c.deletedAt ?? ''),
    String(c.transactions.length),
  ]);
}

/** The columns of the customers' file and sheet, in order. */
export const CUSTOMER_COLUMNS = [
  'ID',
  'Client ID',
  'Ad Soyad',
  'Telefon',
  'Limit',
  'Borc',
  'Vəziyyət',
  'Silinmə tarixi',
  'Əməliyyat sayı',
] as const;

/** The columns of the entries' file and sheet, in order. */
export const ENTRY_COLUMNS = [
  'ID',
  'Client ID',
  'Müştəri ID',
  'Müştəri',
  'Tarix',
  'Növ',
  'Məbləğ',
  'Qeyd',
  'Silinib',
] as const;

export function customersCsv(state: LedgerState): string {
  const rows = [csvRow([...CUSTOMER_COLUMNS])];
  for (const c of state.customers) rows.push(customerRow(c, false));
  for (const c of state.deleted) rows.push(customerRow(c, true));
  return csvFile(rows);
}

function pushEntries(rows: string[], c: Customer): void {
  const customerId = csvValue(c.id);
  const name = csvText(c.name);
  for (const t of c.transactions) {
    // Joined, not concatenated: a row left as a chain of pieces keeps every piece alive and makes
    // the collector copy them over and over.
    rows.push(
      csvRow([
        csvValue(t.id),
        csvText(t.clientId),
        customerId,
        name,
        csvValue(t.date),
        kindLabel(t.type),
        csvAmount(t.amount),
        csvText(t.note),
        t.voided ? YES : NO,
      ]),
    );
  }
}

export function entriesCsv(state: LedgerState): string {
  const rows = [csvRow([...ENTRY_COLUMNS])];
  for (const c of state.customers) pushEntries(rows, c);
  for (const c of state.deleted) pushEntries(rows, c);
  return csvFile(rows);
}
