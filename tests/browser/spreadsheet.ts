// A workbook as a real spreadsheet program reads it: LibreOffice's headless converter turns the
// .xlsx file into flat OpenDocument XML, which says for each cell the type LibreOffice gave it,
// its value, and the text it shows.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

export interface ReadCell {
  /** "string", "float", "date" or "" for an empty cell. */
  type: string;
  /** The number or the day for "float" and "date". */
  value: string;
  /** What the cell shows. */
  text: string;
}

export type ReadWorkbook = Map<string, ReadCell[][]>;

const EMPTY: ReadCell = { type: '', value: '', text: '' };

function unescapeXml(text: string): string {
  return text
    .replaceAll('&lt;', '<')
    .replaceAll('&gt;', '>')
    .replaceAll('&quot;', '"')
    .replaceAll('&apos;', "'")
    .replaceAll('&amp;', '&');
}

function attribute(attributes: string, name: string): string {
  return unescapeXml(new RegExp(`${name}="([^"]*)"`).exec(attributes)?.[1] ?? '');
}

function trimEnd<T>(list: T[], empty: (item: T) => boolean): T[] {
  while (list.length > 0 && empty(list[list.length - 1] as T)) list.pop();
  return list;
}

function cellsOf(row: string): ReadCell[] {
  const cells: ReadCell[] = [];
  for (const m of row.matchAll(/<table:table-cell\b([^>]*?)(?:\/>|>([\s\S]*?)<\/table:table-cell>)/g)) {
    const attributes = m[1] ?? '';
    const type = attribute(attributes, 'office:value-type');
    const text = [...(m[2] ?? '').matchAll(/<text:p>([\s\S]*?)<\/text:p>/g)]
      .map((p) => unescapeXml((p[1] ?? '').replace(/<[^>]+>/g, '')))
      .join('\n');
    const value = attribute(attributes, type === 'date' ? 'office:date-value' : 'office:value');
    const repeated = Math.min(Number(attribute(attributes, 'table:number-columns-repeated') || 1), 64);
    for (let i = 0; i < repeated; i++) cells.push(type ? { type, value, text } : EMPTY);
  }
  return trimEnd(cells, (c) => c.type === '');
}

function parse(xml: string): ReadWorkbook {
  const book: ReadWorkbook = new Map();
  for (const table of xml.matchAll(/<table:table table:name="([^"]*)"[\s\S]*?<\/table:table>/g)) {
    const rows: ReadCell[][] = [];
    for (const row of (table[0] ?? '').matchAll(/<table:table-row\b([^>]*)>([\s\S]*?)<\/table:table-row>/g)) {
      const repeated = Math.min(Number(attribute(row[1] ?? '', 'table:number-rows-repeated') || 1), 64);
      for (let i = 0; i < repeated; i++) rows.push(cellsOf(row[2] ?? ''));
    }
    book.set(
      unescapeXml(table[1] ?? ''),
      trimEnd(rows, (r) => r.length === 0),
    );
  }
  return book;
}

/** Each .xlsx file as LibreOffice reads it, all converted in one run of the program. */
export function readWithLibreOffice(files: readonly string[]): ReadWorkbook[] {
  const work = mkdtempSync(join(tmpdir(), 'tarvela-calc.'));
  try {
    execFileSync(
      'soffice',
      [
        '--headless',
        '--norestore',
        `-env:UserInstallation=file://${work}/profile`,
        '--convert-to',
        'fods',
        '--outdir',
        work,
        ...files,
      ],
      { stdio: 'pipe', timeout: 170_000 },
    );
    return files.map((f) => parse(readFileSync(join(work, basename(f).replace(/\.xlsx$/, '.fods')), 'utf8')));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

/** A cell in the short form the tests compare: type, then what it shows ("" when empty). */
export function shown(c: ReadCell | undefined): string {
  return c?.type ? `${c.type}:${c.text}` : '';
}
