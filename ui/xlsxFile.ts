// Sheets written as an .xlsx workbook. The file-format library travels in the page as an inert
// script element and runs the first time the user exports, never at start (scripts/lazySource.ts).

import libraryId from 'lazy-source:write-excel-file/browser';
import type { Cell } from 'write-excel-file/browser';
import type { Sheet, SheetCell } from '../ledger/exportSheets';
import { runLibrary } from './lazyLibrary';

type Library = typeof import('write-excel-file/browser');
type LibraryCell = Exclude<Cell, null | undefined>;

let library: Library | undefined;

function load(): Library {
  library ??= runLibrary<Library>(libraryId);
  return library;
}

const AMOUNT_FORMAT = '#,##0.00';
const DAY_FORMAT = 'yyyy-mm-dd';

/** A day as the library wants it: midnight UTC, which it turns into the spreadsheet's whole day number. */
function dayDate(day: string): Date {
  const [y = 0, m = 1, d = 1] = day.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d));
}

function cellOf(cell: SheetCell, bold: boolean): LibraryCell | null {
  if (cell === null) return null;
  const look = bold ? { fontWeight: 'bold' as const } : {};
  switch (cell.kind) {
    case 'text':
      return { type: String, value: cell.value, ...look };
    case 'amount':
      return { type: Number, value: cell.value, format: AMOUNT_FORMAT, ...look };
    case 'count':
      return { type: Number, value: cell.value, ...look };
    case 'day':
      return { type: Date, value: dayDate(cell.value), format: DAY_FORMAT, ...look };
  }
}

export async function xlsxBlob(sheets: readonly Sheet[]): Promise<Blob> {
  const { default: writeXlsxFile } = load();
  return writeXlsxFile(
    sheets.map((s) => ({
      sheet: s.name,
      columns: s.widths.map((width) => ({ width })),
      data: s.rows.map((row, i) => row.map((cell) => cellOf(cell, s.heads.includes(i)))),
    })),
  ).toBlob();
}
