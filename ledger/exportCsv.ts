// The CSV files the shop can take away: a customer's statement, and the whole ledger as two
// files, customers and entries, active and removed.

import { type Cell, csvAmount, csvFile, userText } from './csv';
import { kindLabel, type Statement } from './statement';
import type { Customer, LedgerState } from './types';

const YES = 'bəli';
const NO = 'xeyr';

/** The name the statement's file is made from; the host reduces it to safe characters. */
export function statementFileName(s: Pick<Statement, 'name' | 'day'>): string {
  return `cixaris-${s.name}-${s.day}`;
}

export function customersFileName(day: string): string {
  return `tarvela-musteriler-${day}`;
}

export function entriesFileName(day: string): string {
  return `tarvela-emeliyyatlar-${day}`;
}

export function statementCsv(s: Statement): string {
  const rows: Cell[][] = [
    ['Mağaza', userText(s.shop)],
    ['Müştəri', userText(s.name)],
    ['Telefon', userText(s.phone)],
    ['Tarix', s.day],
    [],
    ['Tarix', 'Növ', 'Məbləğ', 'Qalıq', 'Qeyd', 'Silinib'],
  ];
  for (const r of s.rows) {
    rows.push([
      r.date,
      r.kind,
      csvAmount(r.amount),
      csvAmount(r.balance),
      userText(r.note),
      r.voided ? YES : NO,
    ]);
  }
  rows.push([], ['Yekun qalıq', '', '', csvAmount(s.closing)]);
  return csvFile(rows);
}

function customerRow(c: Customer, removed: boolean): Cell[] {
  return [
    String(c.id),
    c.clientId ?? '',
    userText(c.name),
    userText(c.phone),
    csvAmount(c.limit),
    csvAmount(c.debt),
    removed ? 'silinib' : 'aktiv',
    c.deletedAt ?? '',
    c.transactions.length,
  ];
}

export function customersCsv(state: LedgerState): string {
  const rows: Cell[][] = [
    [
      'ID',
      'Client ID',
      'Ad Soyad',
      'Telefon',
      'Limit',
      'Borc',
      'Vəziyyət',
      'Silinmə tarixi',
      'Əməliyyat sayı',
    ],
  ];
  for (const c of state.customers) rows.push(customerRow(c, false));
  for (const c of state.deleted) rows.push(customerRow(c, true));
  return csvFile(rows);
}

function pushEntries(rows: Cell[][], c: Customer): void {
  const customerId = String(c.id);
  const name = userText(c.name);
  for (const t of c.transactions) {
    rows.push([
      String(t.id),
      t.clientId ?? '',
      customerId,
      name,
      t.date,
      kindLabel(t.type),
      csvAmount(t.amount),
      userText(t.note),
      t.voided ? YES : NO,
    ]);
  }
}

export function entriesCsv(state: LedgerState): string {
  const rows: Cell[][] = [
    ['ID', 'Client ID', 'Müştəri ID', 'Müştəri', 'Tarix', 'Növ', 'Məbləğ', 'Qeyd', 'Silinib'],
  ];
  for (const c of state.customers) pushEntries(rows, c);
  for (const c of state.deleted) pushEntries(rows, c);
  return csvFile(rows);
}
