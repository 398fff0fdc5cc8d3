// Ledger benchmark: ratings and summary, monthly statistics and the debt-list text for a shop of
// 10,000 customers with 20 entries each, against a floor measured in the same run: one bare loop
// over the same entries summing their amounts.

import { it } from 'vitest';
import { debtListText } from '../ledger/debtList';
import { customersCsv, entriesCsv } from '../ledger/exportCsv';
import { recalcDebt, summarize } from '../ledger/risk';
import { mStats } from '../ledger/stats';
import type { Customer, LedgerState } from '../ledger/types';
import { median, report } from './measure';
import { generateShop } from './shop';

function floorLoop(shop: LedgerState): number {
  let sum = 0;
  for (const c of shop.customers) for (const t of c.transactions) sum += t.amount;
  return sum;
}

/** Makes the engine lay the text out in one piece, as handing it to the host does. */
function flat(text: string): number {
  return text.charCodeAt(text.length - 1);
}

it('ledger figures for 10,000 customers × 20 entries', () => {
  const shop = generateShop(10_000, 20, 20260715, new Date());
  const floor = median('floor (sum of amounts)', () => floorLoop(shop));
  let day = 0;
  let changed = 0;
  const sameDay = new Date(2026, 6, 15, 12);
  debtListText(shop, sameDay);
  const lines = [
    `${floor.name.padEnd(28)} ${floor.medianMs.toFixed(3).padStart(9)} ms`,
    report(
      median('ratings + summary', () => summarize(shop)),
      floor,
      10,
      5,
    ),
    report(
      median('mStats', () => mStats(shop.customers)),
      floor,
      10,
    ),
    report(
      // Each run on another day: a new day builds every customer's block afresh.
      median('debt-list text, full build', () => flat(debtListText(shop, new Date(2026, 0, ++day, 12)))),
      floor,
      30,
    ),
    report(
      median('debt-list text, one change', () => {
        const c = shop.customers[++changed % shop.customers.length] as Customer;
        c.transactions.push({ id: `b${changed}`, type: 'borc', amount: 1, date: '2026-07-15', note: '' });
        recalcDebt(c);
        return debtListText(shop, sameDay).length;
      }),
      floor,
      5,
    ),
    // What handing the text to the host adds: it is laid out in one piece of ~2.8 million
    // characters, a copy whose cost grows with the shop whatever changed.
    report(
      median('debt-list text, laid out', () => flat(debtListText(shop, sameDay))),
      floor,
      30,
    ),
    // The export's two files, laid out as they are handed over: under a second together.
    report(
      median('export (both CSV files)', () => flat(customersCsv(shop)) + flat(entriesCsv(shop)), 7, 1),
      floor,
      1000,
    ),
  ];
  console.log(`\nledger benchmark (medians of 31 runs; the export of 7)\n${lines.join('\n')}\n`);
});
