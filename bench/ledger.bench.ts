// Ledger benchmark: ratings and summary, monthly statistics and the debt-list text for a shop of
// 10,000 customers with 20 entries each, against a floor measured in the same run: one bare loop
// over the same entries summing their amounts.

import { it } from 'vitest';
import { debtListText } from '../ledger/debtList';
import { summarize } from '../ledger/risk';
import { mStats } from '../ledger/stats';
import type { LedgerState } from '../ledger/types';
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
      median('debt-list text', () => flat(debtListText(shop, new Date()))),
      floor,
      30,
    ),
  ];
  console.log(`\nledger benchmark (median of 31 runs)\n${lines.join('\n')}\n`);
});
