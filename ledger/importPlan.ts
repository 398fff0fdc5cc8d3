// What an import would add to this ledger, before anything is written: the customers and entries
// read from the files, the lines that cannot be read and why, and the customers the ledger already
// has. Two kinds of file are read: the book's own export (customers and entries, as CSV files or
// the two sheets of the workbook) and a customer list as a shopkeeper types it (name, phone,
// limit, and an opening debt if there is one).
//
// Every row gets a client id that the file decides: the own export's ids as exported, a list's
// from its name and phone. Importing the same file again, here or on another device, names the
// same rows, so nothing comes in twice; the backend keeps client ids unique per shop.

import { debtFits } from './amount';
import { CUSTOMER_COLUMNS, ENTRY_COLUMNS } from './exportCsv';
import { round2 } from './format';
import {
  cellText,
  type FigureReading,
  type ImportCell,
  type ImportRow,
  type ImportTable,
  readDay,
  readFigure,
  readPhone,
  readText,
  type TextReading,
} from './importRead';
import type { Customer, LedgerState, TxType } from './types';

export const NAME_MAX = 200;
export const PHONE_MAX = 40;
export const NOTE_MAX = 500;

/** The whole file cannot be imported: said instead of a preview. */
export const IMPORT_ERROR = {
  empty: 'Fayl boşdur',
  columns:
    'Sütunlar tanınmadı: ilk sətirdə "Ad Soyad", "Telefon", "Limit" (istəsəniz "Borc") olmalıdır, ' +
    'ya da proqramın öz ixrac faylı seçilməlidir',
  entriesAlone: 'Əməliyyatlar faylı müştərilər faylı ilə birlikdə seçilməlidir',
  entriesMissing: 'Müştərilər faylında əməliyyatlar var: əməliyyatlar faylını da birlikdə seçin',
} as const;

/** Why a line is not imported. */
export const LINE_PROBLEM = {
  noName: 'ad yoxdur',
  noPhone: 'telefon yoxdur',
  limit: 'limit oxunmadı',
  limitNotPositive: 'limit 0-dan böyük olmalıdır',
  debt: 'borc oxunmadı',
  debtNegative: 'borc mənfi ola bilməz',
  amount: 'məbləğ oxunmadı',
  amountNotPositive: 'məbləğ 0-dan böyük olmalıdır',
  tooLarge: 'məbləğ çox böyükdür',
  day: 'tarix oxunmadı',
  kind: 'növ oxunmadı',
  noCustomer: 'müştərisi müştərilər faylında yoxdur',
  twice: 'faylda təkrarlanır',
  debtTooLarge: 'borcu çox böyükdür',
} as const;

/** Why a customer that was read is not added. */
export const SKIP_REASON = {
  samePerson: 'artıq var: eyni ad və telefon',
  imported: 'artıq var',
} as const;

export interface ImportEntry {
  clientId: string;
  type: TxType;
  amount: number;
  /** Null: the day of the import (a list's opening debt). */
  date: string | null;
  note: string;
  voided: boolean;
}

export interface ImportGroup {
  clientId: string;
  name: string;
  phone: string;
  limit: number;
  /** The export's customer was in the trash on that day. */
  removedDay?: string;
  /** True when the ledger has this customer already (same client id): only its missing entries come. */
  exists: boolean;
  entries: ImportEntry[];
}

/** A line of the preview: where in which file, whose, and why. */
export interface ImportNote {
  file: string;
  line: number;
  name: string;
  reason: string;
}

export interface ImportPlan {
  groups: ImportGroup[];
  /** New customers and entries the import adds. */
  customers: number;
  entries: number;
  skipped: ImportNote[];
  unreadable: ImportNote[];
}

export type PlanResult = { ok: true; plan: ImportPlan } | { ok: false; error: string };

// ---- client ids ---------------------------------------------------------------------------------

/** 128 bits from four seeded 32-bit hashes of the text: ids of rows an import makes. */
function digest(text: string): string {
  let out = '';
  for (const seed of [0x9e3779b9, 0x85ebca6b, 0xc2b2ae35, 0x27d4eb2f]) {
    let h = seed ^ text.length;
    for (let i = 0; i < text.length; i++) {
      h = Math.imul(h ^ text.charCodeAt(i), 0x5bd1e995);
      h ^= h >>> 15;
    }
    h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35);
    out += ((h ^ (h >>> 16)) >>> 0).toString(16).padStart(8, '0');
  }
  return out;
}

export function importClientId(...parts: string[]): string {
  return `imp-${digest(parts.join('\u0000'))}`;
}

/** A client id the export carried, when it looks like one: as untrusted as any other field. */
const CLIENT_ID = /^[A-Za-z0-9_-]{1,64}$/;

function givenClientId(cell: ImportCell | undefined): string | null {
  const text = cellText(cell);
  return CLIENT_ID.test(text) ? text : null;
}

// ---- recognising the files ----------------------------------------------------------------------

function headerIs(row: ImportRow | undefined, columns: readonly string[]): boolean {
  return !!row && columns.every((label, i) => cellText(row.cells[i]) === label);
}

/** Same person: the name as compared by the search (simply lower-cased, blanks as one) and the phone's digits. */
function personKey(name: string, phone: string): string {
  return `${name.trim().replace(/\s+/g, ' ').toLowerCase()}\u0000${phone.replace(/\D/g, '')}`;
}

function lower(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/g, ' ');
}

const LIST_HEADS: Record<'name' | 'phone' | 'limit' | 'debt', string[]> = {
  name: ['ad soyad', 'ad', 'adı', 'ad və soyad', 'müştəri', 'name'],
  phone: ['telefon', 'tel', 'telefon (whatsapp)', 'nömrə', 'phone'],
  limit: ['limit', 'nisyə limiti', 'nisyə limiti (₼)', 'limit (₼)'],
  debt: ['borc', 'borc (₼)', 'ilkin borc', 'debt'],
};

type ListColumns = { name: number; phone: number; limit: number; debt: number | null };

/** The list's columns by their heads, or null when the first row heads no list. */
function listColumns(row: ImportRow | undefined): ListColumns | null {
  if (!row) return null;
  const heads = row.cells.map((c) => lower(cellText(c)));
  const at = (k: keyof typeof LIST_HEADS) => heads.findIndex((h) => LIST_HEADS[k].includes(h));
  const cols = { name: at('name'), phone: at('phone'), limit: at('limit'), debt: at('debt') };
  if (cols.name < 0 || cols.phone < 0 || cols.limit < 0) return null;
  return { ...cols, debt: cols.debt < 0 ? null : cols.debt };
}

/** A list without heads: name, phone, limit and perhaps a debt, the limit a figure. */
function headlessList(row: ImportRow | undefined): boolean {
  if (!row || row.cells.length < 3 || row.cells.length > 4) return false;
  const limit = readFigure(row.cells[2]);
  return limit.ok && !limit.empty;
}

// ---- the plan -----------------------------------------------------------------------------------

interface Ledger {
  byClientId: Map<string, Customer>;
  byPerson: Map<string, Customer>;
}

function indexOf(state: LedgerState): Ledger {
  const byClientId = new Map<string, Customer>();
  const byPerson = new Map<string, Customer>();
  for (const c of [...state.customers, ...state.deleted]) {
    if (c.clientId) byClientId.set(c.clientId, c);
    byPerson.set(personKey(c.name, c.phone), c);
  }
  return { byClientId, byPerson };
}

/** The plan as it is read: what comes, what is skipped or refused, and where each customer's line is. */
interface Reading {
  ledger: Ledger;
  groups: ImportGroup[];
  skipped: ImportNote[];
  unreadable: ImportNote[];
  seen: Set<string>;
  lineOf: Map<ImportGroup, { file: string; line: number }>;
}

function refuse(p: Reading, table: ImportTable, row: ImportRow, name: string, reason: string): void {
  p.unreadable.push({ file: table.name, line: row.line, name, reason });
}

/**
 * A customer read from a file: new, the ledger's own (same client id: its missing entries come),
 * a person the ledger has under another id (skipped), or a repeat within the file. The group when
 * its entries are to be read.
 */
function take(
  p: Reading,
  table: ImportTable,
  row: ImportRow,
  g: Omit<ImportGroup, 'exists' | 'entries'>,
): ImportGroup | null {
  if (p.seen.has(g.clientId)) {
    refuse(p, table, row, g.name, LINE_PROBLEM.twice);
    return null;
  }
  p.seen.add(g.clientId);
  const own = p.ledger.byClientId.get(g.clientId);
  if (!own && p.ledger.byPerson.has(personKey(g.name, g.phone))) {
    p.skipped.push({ file: table.name, line: row.line, name: g.name, reason: SKIP_REASON.samePerson });
    return null;
  }
  const group: ImportGroup = { ...g, exists: !!own, entries: [] };
  p.groups.push(group);
  p.lineOf.set(group, { file: table.name, line: row.line });
  return group;
}

/** Entries the ledger's own customer has already are left out; such a customer with nothing new is skipped. */
function finish(p: Reading): ImportPlan {
  const groups: ImportGroup[] = [];
  let customers = 0;
  let entries = 0;
  for (const g of p.groups) {
    const own = g.exists ? p.ledger.byClientId.get(g.clientId) : undefined;
    if (own) {
      const have = new Set(own.transactions.map((t) => t.clientId));
      g.entries = g.entries.filter((e) => !have.has(e.clientId));
    }
    const at = p.lineOf.get(g) ?? { file: '', line: 0 };
    if (!debtFits(debtOf(g, own))) {
      p.unreadable.push({ ...at, name: g.name, reason: LINE_PROBLEM.debtTooLarge });
      continue;
    }
    if (own && g.entries.length === 0) {
      p.skipped.push({ ...at, name: g.name, reason: SKIP_REASON.imported });
      continue;
    }
    if (!own) customers++;
    entries += g.entries.length;
    groups.push(g);
  }
  const byPlace = (a: ImportNote, b: ImportNote) => a.file.localeCompare(b.file) || a.line - b.line;
  return {
    groups,
    customers,
    entries,
    skipped: p.skipped.sort(byPlace),
    unreadable: p.unreadable.sort(byPlace),
  };
}

function debtOf(g: ImportGroup, own: Customer | undefined): number {
  let sum = own?.debt ?? 0;
  for (const e of g.entries) if (!e.voided) sum += e.type === 'borc' ? e.amount : -e.amount;
  return round2(sum);
}

/** The first problem among the readings, or null. */
function firstProblem(...readings: (TextReading | FigureReading)[]): string | null {
  for (const r of readings) if (!r.ok) return typeof r.problem === 'string' ? r.problem : null;
  return null;
}

function figureProblem(r: FigureReading, unreadable: string): string {
  return !r.ok && r.problem === 'tooLarge' ? LINE_PROBLEM.tooLarge : unreadable;
}

function planList(p: Reading, table: ImportTable, cols: ListColumns, rows: ImportRow[]): void {
  for (const row of rows) {
    const name = readText(row.cells[cols.name], table.typed, NAME_MAX);
    const phone = readPhone(row.cells[cols.phone], table.typed, PHONE_MAX);
    const limit = readFigure(row.cells[cols.limit]);
    const debt =
      cols.debt === null ? ({ ok: true, value: 0, empty: true } as const) : readFigure(row.cells[cols.debt]);
    const shown = name.ok ? name.value : cellText(row.cells[cols.name]).slice(0, 60);
    const text = firstProblem(name, phone);
    if (text) refuse(p, table, row, shown, text);
    else if (!name.ok || name.value === '') refuse(p, table, row, shown, LINE_PROBLEM.noName);
    else if (!phone.ok || phone.value === '') refuse(p, table, row, shown, LINE_PROBLEM.noPhone);
    else if (!limit.ok) refuse(p, table, row, shown, figureProblem(limit, LINE_PROBLEM.limit));
    else if (!(limit.value > 0)) refuse(p, table, row, shown, LINE_PROBLEM.limitNotPositive);
    else if (!debt.ok) refuse(p, table, row, shown, figureProblem(debt, LINE_PROBLEM.debt));
    else if (debt.value < 0) refuse(p, table, row, shown, LINE_PROBLEM.debtNegative);
    else {
      const clientId = importClientId('list', personKey(name.value, phone.value));
      const g = take(p, table, row, { clientId, name: name.value, phone: phone.value, limit: limit.value });
      if (!g) continue;
      if (debt.value > 0)
        g.entries.push({
          clientId: importClientId('opening', clientId),
          type: 'borc',
          amount: debt.value,
          date: null,
          note: '',
          voided: false,
        });
    }
  }
}

const REMOVED = 'silinib';

function planOwnCustomers(p: Reading, table: ImportTable, byKey: Map<string, ImportGroup | null>): number {
  let counted = 0;
  for (const row of table.rows.slice(1)) {
    const c = row.cells;
    const key = cellText(c[0]);
    const name = readText(c[2], table.typed, NAME_MAX);
    const phone = readPhone(c[3], table.typed, PHONE_MAX);
    const limit = readFigure(c[4]);
    const removed = cellText(c[6]) === REMOVED;
    const day = readDay(c[7]);
    const shown = name.ok ? name.value : cellText(c[2]).slice(0, 60);
    byKey.set(key, null);
    const text = firstProblem(name, phone);
    if (text) refuse(p, table, row, shown, text);
    else if (!name.ok || name.value === '') refuse(p, table, row, shown, LINE_PROBLEM.noName);
    else if (!limit.ok) refuse(p, table, row, shown, figureProblem(limit, LINE_PROBLEM.limit));
    else if (limit.value < 0) refuse(p, table, row, shown, LINE_PROBLEM.limitNotPositive);
    else if (removed && !day) refuse(p, table, row, shown, LINE_PROBLEM.day);
    else {
      const clientId =
        givenClientId(c[1]) ?? importClientId('customer', key, name.value, phone.ok ? phone.value : '');
      const g = take(p, table, row, {
        clientId,
        name: name.value,
        phone: phone.ok ? phone.value : '',
        limit: limit.value,
        ...(removed && day ? { removedDay: day } : {}),
      });
      if (g) byKey.set(key, g);
    }
    counted += Number(cellText(c[8])) || 0;
  }
  return counted;
}

const KINDS: Record<string, TxType> = { borc: 'borc', ödəniş: 'odenis', odenis: 'odenis' };

function planOwnEntries(p: Reading, table: ImportTable, byKey: Map<string, ImportGroup | null>): void {
  const seen = new Set<string>();
  for (const row of table.rows.slice(1)) {
    const c = row.cells;
    const key = cellText(c[2]);
    const shown = cellText(c[3]).replace(/^'/, '').slice(0, 60);
    if (!byKey.has(key)) {
      refuse(p, table, row, shown, LINE_PROBLEM.noCustomer);
      continue;
    }
    const g = byKey.get(key);
    // A customer skipped or not read: the preview says so once, on the customer's line.
    if (!g) continue;
    const type = KINDS[lower(cellText(c[5]))];
    const amount = readFigure(c[6]);
    const day = readDay(c[4]);
    const note = readText(c[7], table.typed, NOTE_MAX);
    if (!type) refuse(p, table, row, shown, LINE_PROBLEM.kind);
    else if (!day) refuse(p, table, row, shown, LINE_PROBLEM.day);
    else if (!amount.ok) refuse(p, table, row, shown, figureProblem(amount, LINE_PROBLEM.amount));
    else if (!(amount.value > 0)) refuse(p, table, row, shown, LINE_PROBLEM.amountNotPositive);
    else if (!note.ok) refuse(p, table, row, shown, note.problem);
    else {
      const clientId =
        givenClientId(c[1]) ?? importClientId('entry', key, cellText(c[0]), day, type, String(amount.value));
      if (seen.has(clientId)) {
        refuse(p, table, row, shown, LINE_PROBLEM.twice);
        continue;
      }
      seen.add(clientId);
      g.entries.push({
        clientId,
        type,
        amount: amount.value,
        date: day,
        note: note.value,
        voided: lower(cellText(c[8])) === 'bəli',
      });
    }
  }
}

/** Reads the tables (one or two files, or a workbook's sheets) against this ledger. */
export function planImport(tables: readonly ImportTable[], state: LedgerState): PlanResult {
  const filled = tables.filter((t) => t.rows.length > 0);
  if (filled.length === 0) return { ok: false, error: IMPORT_ERROR.empty };
  const customers = filled.filter((t) => headerIs(t.rows[0], CUSTOMER_COLUMNS));
  const entries = filled.filter((t) => headerIs(t.rows[0], ENTRY_COLUMNS));
  const others = filled.filter((t) => !customers.includes(t) && !entries.includes(t));
  const p: Reading = {
    ledger: indexOf(state),
    groups: [],
    skipped: [],
    unreadable: [],
    seen: new Set(),
    lineOf: new Map(),
  };

  if (customers.length > 0 || entries.length > 0) {
    if (customers.length === 0) return { ok: false, error: IMPORT_ERROR.entriesAlone };
    if (others.length > 0) return { ok: false, error: IMPORT_ERROR.columns };
    const byKey = new Map<string, ImportGroup | null>();
    let counted = 0;
    for (const t of customers) counted += planOwnCustomers(p, t, byKey);
    if (counted > 0 && entries.length === 0) return { ok: false, error: IMPORT_ERROR.entriesMissing };
    for (const t of entries) planOwnEntries(p, t, byKey);
    return { ok: true, plan: finish(p) };
  }

  for (const t of filled) {
    const cols = listColumns(t.rows[0]);
    if (cols) planList(p, t, cols, t.rows.slice(1));
    else if (headlessList(t.rows[0])) {
      const debt = t.rows.some((r) => r.cells.length > 3) ? 3 : null;
      planList(p, t, { name: 0, phone: 1, limit: 2, debt }, t.rows);
    } else return { ok: false, error: IMPORT_ERROR.columns };
  }
  return { ok: true, plan: finish(p) };
}
