// Figures of two devices, each beside its baseline from the same run:
// - from a commit on device B to the change in device A's ledger, over the live channel, beside one
//   REST round trip of a small read;
// - a start of a large shop with the kept ledger and a few changes waiting on the server, beside a
//   full load of it;
// and a long two-device soak (the test command runs a short one).

import { expect, it } from 'vitest';
import { openDevice } from './device';
import { devicesSoak, devicesSoakLine } from './devicesSoak';
import { lit, newAccount, sql } from './support';

const pct = (sorted: number[], p: number) =>
  sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] ?? 0;
const line = (what: string, ms: number[]) => {
  const s = [...ms].sort((a, b) => a - b);
  return `${what}: p50 ${pct(s, 0.5).toFixed(1)} ms, p95 ${pct(s, 0.95).toFixed(1)} ms, max ${s.at(-1)?.toFixed(1)} ms (n=${s.length})`;
};

it('a change on B reaches A over the live channel', async () => {
  const user = await newAccount('fg');
  const A = await openDevice(user, true);
  const B = await openDevice(user);
  B.m.ops.addCustomer('Ölçü', '050', 1_000_000);
  await B.m.sendOrder.allSent();
  await A.m.pull.pull();
  await A.m.live.followShop(A.page.client, user.id);
  await A.m.support.until(() => A.page.client.getChannels()[0]?.state === 'joined');
  const floor: number[] = [];
  for (let i = 0; i < 50; i++) {
    const t0 = performance.now();
    await A.page.client.from('shop_heads').select('head');
    floor.push(performance.now() - t0);
  }
  const seen: number[] = [];
  let late = 0;
  for (let i = 1; i <= 50; i++) {
    const b = B.customer('Ölçü');
    B.m.ops.addTransaction(b.id, 'borc', 1, '');
    await B.m.sendOrder.allSent();
    // What a direct call left waiting goes with B's next pass, as the page's timer sends it.
    await B.m.replay.flushQueue();
    expect(B.m.ledgers.ledgerStored(user.id)[0]?.entries).toHaveLength(i);
    const t0 = performance.now();
    // Past 5 s it came by the minute's pull, not by a push: counted apart.
    const pushed = await A.m.support
      .until(() => A.customer('Ölçü')?.debt === i, 5_000)
      .then(() => true)
      .catch(() => false);
    if (!pushed) {
      late++;
      await A.m.support.until(() => A.customer('Ölçü')?.debt === i, 70_000);
    }
    seen.push(performance.now() - t0);
  }
  console.log(`changes that took longer than 5 s: ${late} of 50`);
  console.log(line('REST round trip of a small read (floor)', floor));
  console.log(line("B's commit acknowledged to A's ledger holding it", seen));
  await A.m.live.leaveShop(A.page.client);
  for (const d of [A, B]) await d.page.close();
});

it('a start with the kept ledger and 10 changes waiting, beside a full load', async () => {
  const customers = Number(process.env.FIGURES_CUSTOMERS ?? 2_000);
  const user = await newAccount('fk');
  sql(`insert into public.customers (owner_id, name, phone, debt_limit, debt)
       select ${lit(user.id)}, 'Müştəri ' || n, '050', 1000, 0 from generate_series(1, ${customers}) n`);
  sql(`insert into public.transactions (owner_id, customer_id, type, amount, tx_date, note)
       select c.owner_id, c.id, 'borc', e, '2026-12-01', '' from public.customers c, generate_series(1, 20) e
        where c.owner_id = ${lit(user.id)}`);
  const A = await openDevice(user);
  A.m.keptLedger.keepLedger();
  const kept = A.page.storage;
  const full: number[] = [];
  const fromKept: number[] = [];
  sql(`insert into public.transactions (owner_id, customer_id, type, amount, tx_date, note)
       select owner_id, id, 'borc', 1, '2026-12-02', '' from public.customers
        where owner_id = ${lit(user.id)} order by id limit 10`);
  for (let round = 0; round < 3; round++) {
    // A page opened again with what the last one kept.
    const again = await openDevice(user, false, kept, false);
    again.m.ledgerOwner.takeLedger('');
    again.m.ledgerOwner.takeLedger(user.id);
    expect(again.m.ledgerCache.showKeptLedger()).toBe(true);
    let t0 = performance.now();
    expect(await again.m.pull.bringLedger()).toBe('loaded');
    fromKept.push(performance.now() - t0);
    again.m.cursor.dropCursor();
    t0 = performance.now();
    expect(await again.m.pull.bringLedger()).toBe('loaded');
    full.push(performance.now() - t0);
    await again.page.close();
  }
  console.log(line(`full load of ${customers} customers × 20 entries`, full));
  console.log(line('start from the kept ledger with 10 changes waiting', fromKept));
  const ratio =
    pct(
      [...fromKept].sort((a, b) => a - b),
      0.5,
    ) /
    pct(
      [...full].sort((a, b) => a - b),
      0.5,
    );
  console.log(`kept start / full load at p50: ${ratio.toFixed(3)} (goal at most 0.2)`);
  await A.page.close();
});

it("without the live channel a change on B shows on A after A's next pass", async () => {
  const user = await newAccount('fn');
  const A = await openDevice(user);
  const B = await openDevice(user);
  B.m.ops.addCustomer('Ölçü', '050', 1_000_000);
  await B.m.sendOrder.allSent();
  await A.m.pull.pull();
  // A as the page runs without the channel: a pass every 8 s, a pull after each.
  const stopPasses = A.m.replay.startSync(new EventTarget());
  const stopPulls = A.m.pullTriggers.startPulling(new EventTarget());
  const seen: number[] = [];
  const changes = Number(process.env.FIGURES_PULLS ?? 20);
  for (let i = 1; i <= changes; i++) {
    // A shopkeeper's change comes at any moment of A's 8 s, not just after A's last pull.
    await new Promise((resolve) => setTimeout(resolve, Math.random() * 8_000));
    B.m.ops.addTransaction(B.customer('Ölçü').id, 'borc', 1, '');
    await B.m.sendOrder.allSent();
    await B.m.replay.flushQueue();
    const t0 = performance.now();
    await A.m.support.until(() => A.customer('Ölçü')?.debt === i, 30_000);
    seen.push(performance.now() - t0);
  }
  stopPulls();
  stopPasses();
  console.log(
    line(
      "without the live channel: B's commit acknowledged to A's ledger holding it (goal at most 8 s)",
      seen,
    ),
  );
  for (const d of [A, B]) await d.page.close();
});

it('a long two-device soak ends with both ledgers equal to the stored rows', async () => {
  const acts = Number(process.env.SOAK_ACTS ?? 1500);
  for (const seed of [3, 11, 29]) {
    const r = await devicesSoak(await newAccount('dl'), seed, acts);
    console.log(devicesSoakLine(r));
    expect([r.lost, r.duplicated, r.wrongDebts, r.wrongFields]).toEqual([0, 0, 0, 0]);
  }
});
