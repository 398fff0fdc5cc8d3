// An .xlsx workbook read into the import's tables, one per sheet. The file-format library travels in
// the page as an inert script element and runs the first time the user imports a workbook, never at start
// (scripts/lazySource.ts), as the export's writer does.

import libraryId from 'lazy-source:read-excel-file/universal';
import type { CellValue } from 'read-excel-file/universal';
import { dayString } from '../ledger/dates';
import type { ImportCell, ImportTable } from '../ledger/importRead';
import { runLibrary } from './lazyLibrary';

type Library = typeof import('read-excel-file/universal');

let library: Library | undefined;

function load(): Library {
  library ??= runLibrary<Library>(libraryId);
  return library;
}

/** The library gives a day as midnight UTC of that day. */
function utcDay(d: Date): string {
  return dayString(new Date(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), 12));
}

function cellOf(value: CellValue | null): ImportCell {
  if (value === null || value === undefined) return null;
  if (value instanceof Date) return utcDay(value);
  if (typeof value === 'number' || typeof value === 'string') return value;
  return String(value);
}

/** Each sheet of the workbook as a table; rows that hold nothing are left out. Throws on a file that is no workbook. */
export async function readWorkbook(bytes: ArrayBuffer, fileName: string): Promise<ImportTable[]> {
  const sheets = await load().default(bytes, { trim: true });
  return sheets.map((s) => ({
    name: sheets.length > 1 ? `${fileName} (${s.sheet})` : fileName,
    typed: true,
    rows: s.data
      .map((cells, i) => ({ line: i + 1, cells: cells.map((c) => cellOf(c as CellValue | null)) }))
      .filter((r) => r.cells.some((c) => c !== null && c !== '')),
  }));
}
