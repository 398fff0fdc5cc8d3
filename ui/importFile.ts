// The files the shopkeeper picked, read into the import's tables: a workbook by its zip signature,
// anything else as CSV text in UTF-8 (or UTF-16 with its byte-order mark, as some spreadsheets save
// "Unicode text"). A file too large, empty, in another encoding or not a workbook after all is
// refused whole, with the reason.

import type { ImportTable } from '../ledger/importRead';
import { MAX_IMPORT_ROWS, parseCsvAtMost } from '../ledger/importRead';
import { readWorkbook } from './importXlsx';
import { LIBRARY_FAILED, LibraryUnavailable } from './lazyLibrary';

/** The largest file read, in bytes: the book's own export of a shop of 10,000 customers fits. */
export const MAX_FILE_BYTES = 50 * 1024 * 1024;
/** The most a workbook may unpack to: a small file that unpacks to gigabytes is refused unread. */
const MAX_UNPACKED_BYTES = 400 * 1024 * 1024;
const MAX_FILES = 3;

export const FILE_ERROR = {
  tooLarge: 'Fayl çox böyükdür: ən çoxu 50 MB',
  tooMany: 'Ən çoxu üç fayl seçin',
  tooManyRows: 'Faylda sətir çoxdur: ən çoxu 250.000 sətir',
  encoding: 'Faylın kodlaşdırması tanınmadı: CSV faylını UTF-8 ilə saxlayın',
  unreadable: 'Fayl oxunmadı: CSV və ya Excel (.xlsx) faylı seçin',
  /** The page could not run its workbook reader: the file is not to blame. */
  reader: `Fayl oxunmadı: ${LIBRARY_FAILED}`,
} as const;

export type FilesReading = { ok: true; tables: ImportTable[] } | { ok: false; error: string };

function isZip(b: Uint8Array): boolean {
  return b[0] === 0x50 && b[1] === 0x4b && b[2] === 0x03 && b[3] === 0x04;
}

/** What the zip's central directory says its files unpack to; Infinity when it cannot be read. */
export function unpackedSize(bytes: Uint8Array): number {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const last = Math.max(0, bytes.length - 65_557);
  for (let at = bytes.length - 22; at >= last; at--) {
    if (view.getUint32(at, true) !== 0x06054b50) continue;
    let entry = view.getUint32(at + 16, true);
    let total = 0;
    for (let n = view.getUint16(at + 10, true); n > 0; n--) {
      if (entry + 46 > bytes.length || view.getUint32(entry, true) !== 0x02014b50)
        return Number.POSITIVE_INFINITY;
      const size = view.getUint32(entry + 24, true);
      // A size that does not fit in 32 bits is written elsewhere (zip64): no workbook here is that large.
      if (size === 0xffffffff) return Number.POSITIVE_INFINITY;
      total += size;
      entry +=
        46 +
        view.getUint16(entry + 28, true) +
        view.getUint16(entry + 30, true) +
        view.getUint16(entry + 32, true);
    }
    return total;
  }
  return Number.POSITIVE_INFINITY;
}

function decodeText(bytes: Uint8Array): string | null {
  try {
    if (bytes[0] === 0xff && bytes[1] === 0xfe)
      return new TextDecoder('utf-16le', { fatal: true }).decode(bytes);
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: false }).decode(bytes);
  } catch {
    return null;
  }
}

function rowCount(tables: readonly ImportTable[]): number {
  return tables.reduce((n, t) => n + t.rows.length, 0);
}

export interface PickedFile {
  name: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** One file's tables; `room` is how many rows it may still hold. */
async function readOne(file: PickedFile, room: number): Promise<FilesReading> {
  if (file.size > MAX_FILE_BYTES) return { ok: false, error: FILE_ERROR.tooLarge };
  const buffer = await file.arrayBuffer();
  const bytes = new Uint8Array(buffer);
  if (isZip(bytes)) {
    if (unpackedSize(bytes) > MAX_UNPACKED_BYTES) return { ok: false, error: FILE_ERROR.unreadable };
    try {
      const tables = await readWorkbook(buffer, file.name);
      return rowCount(tables) > room ? { ok: false, error: FILE_ERROR.tooManyRows } : { ok: true, tables };
    } catch (err) {
      return {
        ok: false,
        error: err instanceof LibraryUnavailable ? FILE_ERROR.reader : FILE_ERROR.unreadable,
      };
    }
  }
  const text = decodeText(bytes);
  if (text === null) return { ok: false, error: FILE_ERROR.encoding };
  // Text with NUL characters is some other binary file.
  if (text.includes('\u0000')) return { ok: false, error: FILE_ERROR.unreadable };
  const table = parseCsvAtMost(text, file.name, room);
  return table ? { ok: true, tables: [table] } : { ok: false, error: FILE_ERROR.tooManyRows };
}

/** The picked files' tables, or the first reason one of them cannot be read; `maxRows` for the tests. */
export async function readPicked(
  files: readonly PickedFile[],
  maxRows = MAX_IMPORT_ROWS,
): Promise<FilesReading> {
  if (files.length > MAX_FILES) return { ok: false, error: FILE_ERROR.tooMany };
  const tables: ImportTable[] = [];
  for (const f of files) {
    const r = await readOne(f, maxRows - rowCount(tables));
    if (!r.ok) return r;
    tables.push(...r.tables);
  }
  return { ok: true, tables };
}
