// CSV import reading: the book's own export of a shop of 10,000 customers × 20 entries is read
// whole within the import's most of rows, and a file of a million rows (32 MiB) is refused once
// the first row too many is read, without holding the million rows.

import { expect, it } from 'vitest';
import { customersCsv, entriesCsv } from '../ledger/exportCsv';
import { MAX_IMPORT_ROWS, parseCsvAtMost } from '../ledger/importRead';
import { median, report } from './measure';
import { generateShop } from './shop';

it('import reading: the own export of 10,000 × 20 read, a million rows refused', () => {
  const shop = generateShop(10_000, 20, 20260715, new Date());
  const customers = customersCsv(shop);
  const entries = entriesCsv(shop);
  const own = () => {
    const c = parseCsvAtMost(customers, 'c.csv', MAX_IMPORT_ROWS);
    const e = c && parseCsvAtMost(entries, 'e.csv', MAX_IMPORT_ROWS - c.rows.length);
    return c && e ? c.rows.length + e.rows.length : null;
  };
  expect(own()).toBe(10_000 + 200_000 + 2);

  // 33 characters a row, as in a file of a million rows in 32 MiB.
  const row = '123456;Əli Hüseynov;0501234567;20\n';
  const million = row.repeat(Math.ceil((32 * 2 ** 20) / row.length)).slice(0, 32 * 2 ** 20);
  expect(parseCsvAtMost(million, 'm.csv', MAX_IMPORT_ROWS)).toBeNull();

  // The floor: the same two files cut at line ends and separators, with no quotes understood.
  const floor = median(
    'floor (split)',
    () => [customers, entries].map((t) => t.split('\n').map((l) => l.split(';'))),
    3,
    1,
  );
  const lines = [
    `${floor.name.padEnd(28)} ${floor.medianMs.toFixed(1).padStart(9)} ms`,
    report(median('own export (210,002 rows)', own, 3, 1), floor, 1000, 4),
    report(
      median(
        `${Math.round(million.length / row.length).toLocaleString('en')} rows refused`,
        () => parseCsvAtMost(million, 'm.csv', MAX_IMPORT_ROWS),
        3,
        1,
      ),
      floor,
      1000,
      4,
    ),
  ];
  console.log(`\nimport reading (medians of 3 runs)\n${lines.join('\n')}\n`);
});
