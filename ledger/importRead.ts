// Reading what a shopkeeper brings in: CSV text as the spreadsheets here write it (";" or ",", with
// or without a byte-order mark, quoted as RFC 4180 says), and the cells of one field as a name, a
// phone, an amount or a day. The .xlsx reader (ui/importXlsx.ts) hands its sheets over in the same
// table form, its numbers and days already typed.

import { type AmountProblem, MAX_AMOUNT, readNumber } from './amount';
import { round2 } from './format';

/** One cell: text as written, a number a workbook holds, or nothing. Days from a workbook come as text. */
export type ImportCell = string | number | null;

export interface ImportRow {
  /** The line (CSV) or row (workbook) it starts on, counted from 1, as the user's program shows it. */
  line: number;
  cells: ImportCell[];
}

export interface ImportTable {
  /** The file's name, and the sheet's for a workbook. */
  name: string;
  /** CSV text was never typed: a cell starting with "=" there would have been a formula. */
  typed: boolean;
  rows: ImportRow[];
}

const BOM = '\uFEFF';

/**
 * The most rows an import reads, all its files together: the book's own export of a shop of 10,000
 * customers with 20 entries each (210,002 rows) fits; a million rows would take gigabytes.
 */
export const MAX_IMPORT_ROWS = 250_000;

/** The separator of the first line: ";" or "," or a tab, whichever occurs most outside quotes. */
function separatorOf(text: string): string {
  const counts = new Map<string, number>([
    [';', 0],
    [',', 0],
    ['\t', 0],
  ]);
  let quoted = false;
  for (const ch of text) {
    if (ch === '"') quoted = !quoted;
    else if (!quoted && (ch === '\n' || ch === '\r')) break;
    else if (!quoted && counts.has(ch)) counts.set(ch, (counts.get(ch) ?? 0) + 1);
  }
  let best = ';';
  for (const [sep, n] of counts) if (n > (counts.get(best) ?? 0)) best = sep;
  return best;
}

/**
 * CSV text as rows of fields; blank lines are left out. Null as soon as it holds more than `maxRows`
 * rows, before the rest is read: a file of a million lines would take gigabytes as rows of fields.
 * Throws nothing: a stray quote runs to the end.
 */
export function parseCsvAtMost(text: string, name: string, maxRows: number): ImportTable | null {
  const body = text.startsWith(BOM) ? text.slice(1) : text;
  const sep = separatorOf(body);
  const rows: ImportRow[] = [];
  let field = '';
  let fields: string[] = [];
  let quoted = false;
  let line = 1;
  let rowLine = 1;
  const endRow = () => {
    fields.push(field);
    if (fields.some((f) => f.trim() !== '')) rows.push({ line: rowLine, cells: fields });
    fields = [];
    field = '';
  };
  // Runs of plain text are taken whole, up to the next character that means something.
  const special = new RegExp(`[${sep === '\t' ? '\\t' : sep}"\\r\\n]`, 'g');
  let i = 0;
  while (i < body.length) {
    if (quoted) {
      const quote = body.indexOf('"', i);
      const end = quote < 0 ? body.length : quote;
      for (let n = body.indexOf('\n', i); n >= 0 && n < end; n = body.indexOf('\n', n + 1)) line++;
      field += body.slice(i, end);
      if (quote < 0) break;
      if (body[quote + 1] === '"') {
        field += '"';
        i = quote + 2;
      } else {
        quoted = false;
        i = quote + 1;
      }
      continue;
    }
    special.lastIndex = i;
    const at = special.exec(body)?.index ?? body.length;
    field += body.slice(i, at);
    if (at === body.length) break;
    const ch = body[at];
    i = at + 1;
    if (ch === '"') {
      if (field.trim() === '') {
        quoted = true;
        field = '';
      } else field += ch;
    } else if (ch === sep) {
      fields.push(field);
      field = '';
    } else {
      if (ch === '\r' && body[i] === '\n') i++;
      endRow();
      if (rows.length > maxRows) return null;
      line++;
      rowLine = line;
    }
  }
  if (field !== '' || fields.length > 0) endRow();
  return rows.length > maxRows ? null : { name, typed: false, rows };
}

/** CSV text as rows of fields, however many. */
export function parseCsv(text: string, name: string): ImportTable {
  return parseCsvAtMost(text, name, Number.POSITIVE_INFINITY) as ImportTable;
}

/** The cell as text, trimmed; a number in its plain decimal form. */
export function cellText(cell: ImportCell | undefined): string {
  if (cell === null || cell === undefined) return '';
  return typeof cell === 'number' ? String(cell) : cell.trim();
}

/** What a field says is wrong with it, as the line's reason in the preview. */
export const FIELD_PROBLEM = {
  formula: 'düstur kimi başlayır',
  tooLong: 'mətn çox uzundur',
} as const;

export type TextReading = { ok: true; value: string } | { ok: false; problem: string };

const FORMULA_START = /^[=@\t\r]|^[+-](?![\d\s(])/;
const GUARDED = /^'[=+\-@\t\r]/;

/**
 * A text field a user typed. In CSV a leading "=", "@", or "+"/"-" before something other than a
 * digit is a formula a spreadsheet would run, so the line is refused; the apostrophe the book's own
 * export puts before such text marks it as text and is taken off. A workbook's text cell is text.
 */
export function readText(cell: ImportCell | undefined, typed: boolean, maxLength: number): TextReading {
  let text = cellText(cell);
  if (!typed && typeof cell === 'string') {
    if (GUARDED.test(text)) text = text.slice(1);
    else if (FORMULA_START.test(text)) return { ok: false, problem: FIELD_PROBLEM.formula };
  }
  return text.length > maxLength ? { ok: false, problem: FIELD_PROBLEM.tooLong } : { ok: true, value: text };
}

/** A phone: text as written, or a workbook's number written out (a spreadsheet may have made it one). */
export function readPhone(cell: ImportCell | undefined, typed: boolean, maxLength: number): TextReading {
  if (typeof cell === 'number')
    return Number.isSafeInteger(cell) && cell >= 0
      ? { ok: true, value: String(cell) }
      : { ok: false, problem: 'telefon oxunmadı' };
  return readText(cell, typed, maxLength);
}

export type FigureReading =
  { ok: true; value: number; empty: boolean } | { ok: false; problem: AmountProblem };

const GROUPED = /^\d{1,3}(?:[.,]\d{3})+$/;

/** The figure's digits with a point as the one decimal mark, or null when the marks make no sense. */
function plainDigits(text: string): string | null {
  const point = text.lastIndexOf('.');
  const comma = text.lastIndexOf(',');
  if (point >= 0 && comma >= 0) {
    // Both: the later one is the decimal mark, the other groups thousands.
    const mark = Math.max(point, comma);
    const whole = text.slice(0, mark);
    if (!GROUPED.test(whole) && !/^\d{1,3}$/.test(whole)) return null;
    return `${whole.replace(/[.,]/g, '')}.${text.slice(mark + 1)}`;
  }
  // One mark written more than once groups thousands; written once it is the decimal mark.
  if (text.split(/[.,]/).length > 2) return GROUPED.test(text) ? text.replace(/[.,]/g, '') : null;
  return text;
}

/**
 * A figure as shopkeepers write it: "12,50" or "12.50", "1 234,50", "1.234,50" or "1,234.50", a
 * minus sign, a trailing "₼" or "AZN"; or a workbook's number. Rounded to kopeks; empty reads as 0
 * and says so.
 */
export function readFigure(cell: ImportCell | undefined): FigureReading {
  if (typeof cell === 'number') {
    if (!Number.isFinite(cell)) return { ok: false, problem: 'unreadable' };
    const value = round2(cell);
    return Math.abs(value) > MAX_AMOUNT
      ? { ok: false, problem: 'tooLarge' }
      : { ok: true, value, empty: false };
  }
  let text = cellText(cell)
    .replace(/(?:₼|AZN|azn)$/, '')
    .replace(/[\s\u00a0\u202f]/g, '');
  if (text === '') return { ok: true, value: 0, empty: true };
  const negative = /^[-−]/.test(text);
  if (negative) text = text.slice(1);
  const digits = plainDigits(text);
  if (digits === null) return { ok: false, problem: 'unreadable' };
  const r = readNumber(digits);
  return r.ok ? { ok: true, value: negative ? -r.value : r.value, empty: false } : r;
}

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** A day as YYYY-MM-DD that is a real calendar day, or null. */
export function readDay(cell: ImportCell | undefined): string | null {
  const text = cellText(cell);
  const m = DAY.exec(text);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(Date.UTC(y, mo - 1, d));
  return date.getUTCFullYear() === y && date.getUTCMonth() === mo - 1 && date.getUTCDate() === d
    ? text
    : null;
}
