// CSV as the spreadsheets used here open it: UTF-8 with a byte-order mark, ";" between fields,
// decimal commas, CRLF line ends, fields quoted as RFC 4180 says. Text a user typed never starts
// with a character a spreadsheet would run as a formula.
//
// Fields are made into their final text one by one and rows joined at once: an export of the
// largest shop is a few million fields.

import { fmt } from './format';

export const CSV_BOM = '\uFEFF';
const SEPARATOR = ';';
const LINE_END = '\r\n';
const NEEDS_QUOTES = /[;"\r\n]/;

/** The field quoted when it holds a separator, a quote or a line break; quotes doubled. */
export function quoted(field: string): string {
  return NEEDS_QUOTES.test(field) ? `"${field.replaceAll('"', '""')}"` : field;
}

/** "=", "+", "-" and "@" start a formula; a tab or carriage return before them can hide one. */
function startsFormula(text: string): boolean {
  const c = text.charCodeAt(0);
  return c === 61 || c === 43 || c === 45 || c === 64 || c === 9 || c === 13;
}

/** User text that a spreadsheet shows as text: a leading formula character gets an apostrophe. */
export function neutralised(text: string): string {
  return startsFormula(text) ? `'${text}` : text;
}

/** A field a user typed (a name, a phone, a note), neutralised and quoted. */
export function csvText(text: string | null | undefined): string {
  return quoted(neutralised(text ?? ''));
}

/** A value of our own (an id, a day, a label), quoted when it needs to be. */
export function csvValue(value: string | number): string {
  return quoted(String(value));
}

/** An amount with a decimal comma and no thousands separator: "1234,50", "-12,00". */
export function csvAmount(n: number): string {
  const text = fmt(n);
  // Only amounts from 1.000,00 on carry a thousands separator.
  return text.length > 7 ? text.replaceAll('.', '') : text;
}

/** One row of fields already made by the functions above. */
export function csvRow(fields: readonly string[]): string {
  return fields.join(SEPARATOR);
}

/** The whole file: the byte-order mark, then every row ending in CRLF. */
export function csvFile(rows: readonly string[]): string {
  return CSV_BOM + rows.join(LINE_END) + LINE_END;
}
