// CSV as the spreadsheets used here open it: UTF-8 with a byte-order mark, ";" between fields,
// decimal commas, CRLF line ends, fields quoted as RFC 4180 says. Text a user typed never starts
// with a character a spreadsheet would run as a formula.

import { fmt } from './format';

export const CSV_BOM = '\uFEFF';
const SEPARATOR = ';';
const LINE_END = '\r\n';

/** A field that came from the user: names, phones, notes. */
export interface TextCell {
  text: string;
}

/** One cell: our own values (days, ids, amounts written by `csvAmount`) as they are; user text neutralised. */
export type Cell = string | number | TextCell;

export function userText(text: string | null | undefined): TextCell {
  return { text: text ?? '' };
}

/** An amount with a decimal comma and no thousands separator: "1234,50", "-12,00". */
export function csvAmount(n: number): string {
  return fmt(n).replaceAll('.', '');
}

// "=", "+", "-" and "@" start a formula; a tab or carriage return before them can hide one.
const FORMULA_START = /^[=+\-@\t\r]/;

/** User text that a spreadsheet shows as text: a leading formula character gets an apostrophe. */
export function neutralised(text: string): string {
  return FORMULA_START.test(text) ? `'${text}` : text;
}

/** The field quoted when it holds a separator, a quote or a line break; quotes doubled. */
export function quoted(field: string): string {
  return /[;"\r\n]/.test(field) ? `"${field.replaceAll('"', '""')}"` : field;
}

function cellText(cell: Cell): string {
  if (typeof cell === 'number') return String(cell);
  if (typeof cell === 'string') return cell;
  return neutralised(cell.text);
}

export function csvLine(cells: readonly Cell[]): string {
  return cells.map((cell) => quoted(cellText(cell))).join(SEPARATOR);
}

/** The whole file: the byte-order mark, then every row ending in CRLF. */
export function csvFile(rows: readonly (readonly Cell[])[]): string {
  const lines = new Array<string>(rows.length);
  for (let i = 0; i < rows.length; i++) lines[i] = csvLine(rows[i] ?? []);
  return CSV_BOM + lines.join(LINE_END) + LINE_END;
}
