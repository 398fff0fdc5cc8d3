import { describe, expect, test, vi } from 'vitest';
import { FILE_ERROR, MAX_FILE_BYTES, type PickedFile, readPicked, unpackedSize } from './importFile';
import { LibraryUnavailable } from './lazyLibrary';

// The workbook reader runs the bundled library, which only the page build makes. Here a workbook
// is read as one sheet of as many rows as its name says ("rows-12.xlsx"), or fails as its name
// says: the page's reader did not run, or the library found no workbook.
vi.mock('./importXlsx', () => ({
  readWorkbook: async (_bytes: ArrayBuffer, name: string) => {
    if (name.startsWith('no-reader')) throw new LibraryUnavailable('reader');
    if (name.startsWith('broken')) throw new Error('invalid zip data');
    const n = Number(/rows-(\d+)/.exec(name)?.[1] ?? 0);
    const rows = Array.from({ length: n }, (_, i) => ({ line: i + 1, cells: ['x'] }));
    return [{ name, typed: true, rows }];
  },
}));

function picked(name: string, bytes: Uint8Array, size = bytes.length): PickedFile {
  return { name, size, arrayBuffer: async () => bytes.slice().buffer };
}

const utf8 = (text: string) => new TextEncoder().encode(text);

/** The most rows the tests allow: the page allows 250,000. */
const MAX_ROWS = 20;

/** A CSV file of `n` rows, each followed by a blank line that does not count. */
const csvLines = (n: number) => utf8('Əli;0501234567;100\r\n\r\n'.repeat(n));

/** A zip archive of one stored file whose central directory says it unpacks to `size` bytes. */
function zipSaying(size: number): Uint8Array {
  const local = new Uint8Array(30);
  new DataView(local.buffer).setUint32(0, 0x04034b50, true);
  const central = new Uint8Array(46);
  const c = new DataView(central.buffer);
  c.setUint32(0, 0x02014b50, true);
  c.setUint32(24, size, true);
  const end = new Uint8Array(22);
  const e = new DataView(end.buffer);
  e.setUint32(0, 0x06054b50, true);
  e.setUint16(10, 1, true);
  e.setUint32(16, local.length, true);
  const all = new Uint8Array(local.length + central.length + end.length);
  all.set(local, 0);
  all.set(central, local.length);
  all.set(end, local.length + central.length);
  return all;
}

describe('the picked files', () => {
  test.each([
    ['too large', [picked('big.csv', utf8('Ad;Telefon;Limit'), MAX_FILE_BYTES + 1)], FILE_ERROR.tooLarge],
    [
      'not UTF-8 (Windows-1254 "Şükür")',
      [picked('ansi.csv', new Uint8Array([0xde, 0xfc, 0x6b, 0xfc, 0x72]))],
      FILE_ERROR.encoding,
    ],
    ['a binary file', [picked('x.csv', new Uint8Array([0x41, 0, 0x42]))], FILE_ERROR.unreadable],
    [
      'a zip that would unpack to gigabytes',
      [picked('bomb.xlsx', zipSaying(0xfffffff0))],
      FILE_ERROR.unreadable,
    ],
    ['four files', [1, 2, 3, 4].map((n) => picked(`${n}.csv`, utf8('a'))), FILE_ERROR.tooMany],
    ['a workbook the library cannot read', [picked('broken.xlsx', zipSaying(1000))], FILE_ERROR.unreadable],
    // The page at fault, not the file: the message must not send the user to look for another file.
    [
      'a workbook while the page cannot run its reader',
      [picked('no-reader.xlsx', zipSaying(1000))],
      FILE_ERROR.reader,
    ],
    ['a CSV file of one row too many', [picked('big.csv', csvLines(MAX_ROWS + 1))], FILE_ERROR.tooManyRows],
    [
      'files of one row too many together',
      [picked('a.csv', csvLines(MAX_ROWS - 10)), picked(`rows-11.xlsx`, zipSaying(1000))],
      FILE_ERROR.tooManyRows,
    ],
    [
      'a workbook of one row too many',
      [picked(`rows-${MAX_ROWS + 1}.xlsx`, zipSaying(1000))],
      FILE_ERROR.tooManyRows,
    ],
  ])('%s is refused', async (_label, files, error) => {
    expect(await readPicked(files, MAX_ROWS)).toEqual({ ok: false, error });
  });

  test('UTF-8 with or without its mark, UTF-16 with its mark, and a workbook are read', async () => {
    const text = 'Ad;Telefon;Limit\r\nƏli;0501234567;100\r\n';
    const utf16 = new Uint8Array([
      0xff,
      0xfe,
      ...new Uint8Array(Uint16Array.from(text, (ch) => ch.charCodeAt(0)).buffer),
    ]);
    const r = await readPicked([picked('a.csv', utf8(text)), picked('b.csv', utf8(`\uFEFF${text}`))]);
    const s = await readPicked([picked('c.txt', utf16), picked('d.xlsx', zipSaying(1000))]);
    const tables = [...(r.ok ? r.tables : []), ...(s.ok ? s.tables : [])];
    expect(tables.map((t) => [t.name, t.rows.map((row) => row.cells.join('|'))])).toEqual([
      ['a.csv', ['Ad|Telefon|Limit', 'Əli|0501234567|100']],
      ['b.csv', ['Ad|Telefon|Limit', 'Əli|0501234567|100']],
      ['c.txt', ['Ad|Telefon|Limit', 'Əli|0501234567|100']],
      ['d.xlsx', []],
    ]);
  });

  test('files of as many rows as allowed together are read', async () => {
    const r = await readPicked(
      [picked('a.csv', csvLines(MAX_ROWS - 10)), picked('rows-10.xlsx', zipSaying(1000))],
      MAX_ROWS,
    );
    expect(r.ok && r.tables.map((t) => t.rows.length)).toEqual([MAX_ROWS - 10, 10]);
  });

  test("the page's own most: 250,000 rows of CSV and not one more", async () => {
    const rows = (n: number) => picked('a.csv', utf8('a\n'.repeat(n)));
    expect((await readPicked([rows(250_000)])).ok).toBe(true);
    expect(await readPicked([rows(250_001)])).toEqual({ ok: false, error: FILE_ERROR.tooManyRows });
  }, 60_000);

  test('the size a zip unpacks to is read from its directory', () => {
    expect(unpackedSize(zipSaying(1234))).toBe(1234);
    expect(unpackedSize(utf8('PK not a zip at all'))).toBe(Number.POSITIVE_INFINITY);
  });
});
