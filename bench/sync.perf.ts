// The sync engine under load: the full load of a shop of 10,000 customers × 20 entries over
// loopback, the flush of a backlog of 1,000 queued operations, and the long fault soak.

import { afterAll, beforeAll, expect, it } from 'vitest';
import { S } from '../ledger/state';
import { loadAll } from '../sync/gateway';
import { queueOp, readQueue } from '../sync/pending';
import { flushQueue } from '../sync/replay';
import { soak, soakLine } from '../tests/sync/soak';
import { type Account, customersOf, lit, newAccount, openPage, type Page, sql } from '../tests/sync/support';

let page: Page;
let user: Account;

// Timings over loopback straight to the server; the soak gets its own page behind the proxy.
beforeAll(async () => {
  page = await openPage(true);
  user = await newAccount('bench');
  await page.signIn(user);
});
afterAll(async () => {
  await page.close();
});

const line = (name: string, ms: number, target: number, extra = '') =>
  console.log(
    `${name.padEnd(34)} ${ms.toFixed(0).padStart(7)} ms  (≤ ${target} ms: ${ms <= target ? 'met' : 'MISSED'})${extra}`,
  );

it('loadAll of 10,000 customers × 20 entries', async () => {
  sql(`insert into public.customers (owner_id, client_id, name, phone, debt_limit)
         select ${lit(user.id)}, 'c' || g, 'Müştəri ' || g, '050' || g, 500 from generate_series(1, 10000) g`);
  sql(`insert into public.transactions (customer_id, owner_id, client_id, type, amount, tx_date)
         select c.id, c.owner_id, c.id || '-' || g, case when g % 4 = 0 then 'odenis' else 'borc' end, 5, '2026-07-01'
         from public.customers c, generate_series(1, 20) g where c.owner_id = ${lit(user.id)}`);
  sql('analyze public.customers; analyze public.transactions');
  await loadAll(); // warm-up
  const times: number[] = [];
  for (let i = 0; i < 3; i++) {
    const start = performance.now();
    await loadAll();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  expect(S.customers).toHaveLength(10_000);
  expect(S.customers.every((c) => c.transactions.length === 20)).toBe(true);
  line('loadAll 10,000 × 20 (median of 3)', times[1] ?? Number.NaN, 2000);
});

it('flush of 1,000 queued operations', async () => {
  const ids = customersOf(user.id)
    .slice(0, 500)
    .map((c) => c.id);
  for (const id of ids) {
    queueOp({ table: 'customers', action: 'update', id, data: { debt: 1 } });
    queueOp({
      table: 'transactions',
      action: 'insert',
      data: { customer_id: id, owner_id: user.id, type: 'borc', amount: 1, note: '', tx_date: '2026-07-02' },
    });
  }
  const start = performance.now();
  await flushQueue();
  const ms = performance.now() - start;
  expect(readQueue().value).toEqual([]);
  line('flush of 1,000 queued operations', ms, 5000, `, ${((1000 / ms) * 1000).toFixed(0)} operations/s`);
});

it('soak: 10 seeds × 1,000 operations, then three more, a fifth of the requests failing, with a reopened window, another user and late answers', async () => {
  await page.close();
  page = await openPage();
  const totals = {
    lost: 0,
    duplicated: 0,
    wrongDebts: 0,
    wrongFields: 0,
    strayWrites: 0,
    refused: 0,
    setAside: 0,
  };
  const began = performance.now();
  for (let seed = 1; seed <= 13; seed++) {
    const account = await newAccount(`soak${seed}`);
    await page.signIn(account);
    const start = performance.now();
    const r = await soak(page, account, {
      seed,
      ops: 1000,
      faultRate: 0.2,
      timeoutMs: 300,
      interruptions: true,
      log: (l) => console.log(l),
    });
    page = r.page;
    console.log(`${soakLine(r)} (${((performance.now() - start) / 1000).toFixed(1)} s)`);
    if (r.notes.length > 0) console.log([...r.notes.slice(0, 5), ...r.history].join('\n'));
    totals.lost += r.lost;
    totals.duplicated += r.duplicated;
    totals.wrongDebts += r.wrongDebts;
    totals.wrongFields += r.wrongFields;
    totals.strayWrites += r.strayWrites;
    totals.refused += r.refused;
    totals.setAside += r.setAside;
  }
  console.log(
    `soak total (13 seeds, ${((performance.now() - began) / 1000).toFixed(0)} s): lost rows ${totals.lost}, duplicated rows ${totals.duplicated}, wrong debts ${totals.wrongDebts}, wrong fields ${totals.wrongFields}, stray writes ${totals.strayWrites}, refused ${totals.refused}, set aside ${totals.setAside}`,
  );
  const { refused, setAside, ...faults } = totals;
  expect(faults).toEqual({ lost: 0, duplicated: 0, wrongDebts: 0, wrongFields: 0, strayWrites: 0 });
  expect(setAside).toBe(refused);
});
