// A generated shop for the benchmarks: the same ledger for the same seed, dated back from a day.

import { dayString } from '../ledger/dates';
import { round2 } from '../ledger/format';
import { recalcDebt } from '../ledger/risk';
import { seeded } from '../ledger/testing';
import type { Customer, LedgerState, Transaction } from '../ledger/types';

const NOTES = ['', '', '', 'Ərzaq', 'Çay, şəkər', 'Nağd', 'Qismən ödəniş', 'Məişət'];

export function generateShop(customers: number, entriesEach: number, seed: number, today: Date): LedgerState {
  const rnd = seeded(seed);
  const list: Customer[] = [];
  let txId = 1;
  for (let i = 0; i < customers; i++) {
    // Entries walk forward in time from up to 400 days ago.
    let daysAgo = Math.floor(rnd() * 400) + entriesEach;
    const transactions: Transaction[] = [];
    for (let j = 0; j < entriesEach; j++) {
      daysAgo = Math.max(0, daysAgo - Math.floor(rnd() * 20));
      const when = new Date(today.getFullYear(), today.getMonth(), today.getDate() - daysAgo, 12);
      transactions.push({
        id: txId++,
        type: rnd() < 0.6 ? 'borc' : 'odenis',
        amount: round2(1 + rnd() * 150),
        date: dayString(when),
        note: NOTES[Math.floor(rnd() * NOTES.length)] ?? '',
        ...(rnd() < 0.03 ? { voided: true } : {}),
      });
    }
    const c: Customer = {
      id: i + 1,
      name: `Müştəri ${i + 1}`,
      phone: rnd() < 0.1 ? '' : `050${String(Math.floor(rnd() * 1e7)).padStart(7, '0')}`,
      limit: rnd() < 0.05 ? 0 : 100 + Math.floor(rnd() * 10) * 50,
      debt: 0,
      transactions,
    };
    recalcDebt(c);
    list.push(c);
  }
  return { shopName: 'Sınaq Mağaza', customers: list, deleted: [] };
}
