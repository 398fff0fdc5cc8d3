// The seeded randomized soak: random ledger operations through the operations API while the proxy
// injects faults and the page goes offline now and then; then the faults stop, the queue and the
// store drain, the user signs in again, the ledger is loaded from the backend and compared with
// what the user did. Lost rows, duplicated rows, wrong debts and wrong fields must all be 0.

import { S } from '../../ledger/state';
import { seeded } from '../../ledger/testing';
import type { Customer } from '../../ledger/types';
import {
  addCustomer,
  deleteCustomer,
  deleteTransaction,
  registerOperationHooks,
  restoreCustomer,
  tryAddTransaction,
  updateCustomer,
  updateShopName,
} from '../../operations/operations';
import { loadAll, useSyncTimeout } from '../../sync/gateway';
import { readQueue } from '../../sync/pending';
import { flushQueue } from '../../sync/replay';
import { allSent } from '../../sync/sendOrder';
import { flushOrphanedTempCusts, readStore } from '../../sync/store';
import type { Fault } from './proxy';
import { type Account, isRest, type Page, sleep } from './support';

export interface SoakOptions {
  seed: number;
  ops: number;
  /** Share of REST requests that meet a fault while the run lasts. */
  faultRate: number;
  /** The time limit on queued calls; the proxy's delays run past it. */
  timeoutMs: number;
}

export interface SoakResult {
  seed: number;
  ops: number;
  faults: number;
  requests: number;
  customers: number;
  entries: number;
  lost: number;
  duplicated: number;
  wrongDebts: number;
  wrongFields: number;
  /** What was wrong, for a failing run's message. */
  notes: string[];
}

interface Expected {
  clientId: string;
  name: string;
  phone: string;
  limit: number;
  deleted: boolean;
  debt: number;
  entries: Map<string, { type: string; amount: number; voided: boolean }>;
}

const FAULTS: Fault[] = ['refuse', 'drop', 'delay', 'error500'];

function pick<T>(rnd: () => number, list: readonly T[]): T | undefined {
  return list.length ? list[Math.floor(rnd() * list.length)] : undefined;
}

function snapshot(): Map<string, Expected> {
  const out = new Map<string, Expected>();
  for (const c of [...S.customers, ...S.deleted]) {
    out.set(c.clientId ?? `?${String(c.id)}`, {
      clientId: c.clientId ?? '',
      name: c.name,
      phone: c.phone,
      limit: c.limit,
      deleted: Boolean(c.deletedAt),
      debt: c.debt,
      entries: new Map(
        c.transactions.map((t) => [
          t.clientId ?? `?${String(t.id)}`,
          { type: t.type, amount: t.amount, voided: Boolean(t.voided) },
        ]),
      ),
    });
  }
  return out;
}

async function drain(page: Page): Promise<void> {
  for (let round = 0; round < 20; round++) {
    await allSent();
    await flushQueue();
    await allSent();
    await flushOrphanedTempCusts();
    await allSent();
    if (readQueue().value.length === 0 && Object.keys(readStore().value).length === 0) return;
    await sleep(50);
  }
  void page;
}

export async function soak(page: Page, user: Account, o: SoakOptions): Promise<SoakResult> {
  const rnd = seeded(o.seed);
  page.proxy.seen.length = 0;
  S.customers = [];
  S.deleted = [];
  await loadAll();
  const faultRnd = seeded(o.seed * 7919 + 1);
  useSyncTimeout(o.timeoutMs);
  page.proxy.delayMs = o.timeoutMs + 150;
  page.proxy.plan = ({ method, path }) =>
    isRest(method, path) && faultRnd() < o.faultRate ? (pick(faultRnd, FAULTS) ?? null) : null;
  registerOperationHooks({
    confirm: (_t, _m, _l, ok, cancel) => (rnd() < 0.8 ? ok() : cancel?.()),
    toast: () => undefined,
  });

  let offlineFor = 0;
  for (let i = 0; i < o.ops; i++) {
    if (offlineFor > 0 && --offlineFor === 0) {
      page.online.value = true;
      void flushQueue();
    } else if (offlineFor === 0 && rnd() < 0.03) {
      page.online.value = false;
      offlineFor = 5 + Math.floor(rnd() * 25);
    }
    if (rnd() < 0.08) void flushQueue();

    const active = S.customers;
    const r = rnd();
    const c = pick(rnd, active) as Customer | undefined;
    if (!c || r < 0.15) {
      addCustomer(`Müştəri ${i}`, `05${Math.floor(rnd() * 1000)}`, Math.round(rnd() * 500));
    } else if (r < 0.45) {
      tryAddTransaction(
        c.id,
        'borc',
        Math.round(rnd() * 10000) / 100 + 0.01,
        rnd() < 0.3 ? 'Çörək' : '',
        () => undefined,
      );
    } else if (r < 0.6) {
      tryAddTransaction(c.id, 'odenis', Math.round(rnd() * 5000) / 100 + 0.01, '', () => undefined);
    } else if (r < 0.7) {
      const t = pick(
        rnd,
        c.transactions.filter((x) => !x.voided),
      );
      if (t) deleteTransaction(c.id, t.id);
    } else if (r < 0.8) {
      updateCustomer(c, `${c.name}*`, `${c.phone}1`, Math.round(rnd() * 500));
    } else if (r < 0.87) {
      deleteCustomer(c);
    } else if (r < 0.94) {
      const gone = pick(rnd, S.deleted);
      if (gone) restoreCustomer(gone);
    } else {
      updateShopName(`Mağaza ${i}`);
    }
    if (i % 15 === 0) await sleep(Math.floor(rnd() * 20));
    else await Promise.resolve();
  }

  const expected = snapshot();
  const shopName = S.shopName;
  const faults = page.proxy.seen.filter((s) => s.fault).length;
  const requests = page.proxy.seen.filter((s) => isRest(s.method, s.path)).length;

  // Heal: no more faults, back online, let every call still on its way land.
  page.proxy.plan = () => null;
  page.online.value = true;
  await sleep(page.proxy.delayMs + 100);
  await drain(page);
  // Sign in again as the start-up does: a pass, the full load, the store's replay, a pass.
  await page.signIn(user);
  await flushQueue();
  await loadAll();
  await flushOrphanedTempCusts();
  await drain(page);
  await sleep(page.proxy.delayMs + 100);
  await loadAll();
  useSyncTimeout();

  const res: SoakResult = {
    seed: o.seed,
    ops: o.ops,
    faults,
    requests,
    customers: expected.size,
    entries: [...expected.values()].reduce((n, e) => n + e.entries.size, 0),
    lost: 0,
    duplicated: 0,
    wrongDebts: 0,
    wrongFields: 0,
    notes: [],
  };
  const seenCustomers = new Set<string>();
  const seenEntries = new Set<string>();
  for (const c of [...S.customers, ...S.deleted]) {
    const key = c.clientId ?? '';
    const e = expected.get(key);
    if (!e || seenCustomers.has(key)) {
      res.duplicated++;
      res.notes.push(`extra customer ${String(c.id)} ${c.name}`);
      continue;
    }
    seenCustomers.add(key);
    if (
      e.name !== c.name ||
      e.phone !== c.phone ||
      e.limit !== c.limit ||
      e.deleted !== Boolean(c.deletedAt)
    ) {
      res.wrongFields++;
      res.notes.push(
        `customer ${JSON.stringify([c.name, c.phone, c.limit, Boolean(c.deletedAt)])} instead of ${JSON.stringify([e.name, e.phone, e.limit, e.deleted])}`,
      );
    }
    if (Math.abs(e.debt - c.debt) > 0.001) {
      res.wrongDebts++;
      res.notes.push(`debt of ${c.name}: ${c.debt} instead of ${e.debt}`);
    }
    for (const t of c.transactions) {
      const tk = t.clientId ?? '';
      const et = e.entries.get(tk);
      if (!et || seenEntries.has(tk)) {
        res.duplicated++;
        res.notes.push(`extra entry ${String(t.id)} on ${c.name}`);
        continue;
      }
      seenEntries.add(tk);
      if (et.type !== t.type || et.amount !== t.amount || et.voided !== Boolean(t.voided)) {
        res.wrongFields++;
        res.notes.push(`entry ${tk}: ${JSON.stringify(et)} became ${JSON.stringify(t)}`);
      }
    }
  }
  for (const [key, e] of expected) {
    if (!seenCustomers.has(key)) {
      res.lost++;
      res.notes.push(`lost customer ${e.name}`);
    }
    for (const tk of e.entries.keys()) {
      if (!seenEntries.has(tk)) {
        res.lost++;
        res.notes.push(`lost entry ${tk} of ${e.name}`);
      }
    }
  }
  const shop = await page.client.from('shops').select('shop_name').eq('id', user.id).maybeSingle();
  if ((shop.data as { shop_name?: string } | null)?.shop_name !== shopName) {
    res.wrongFields++;
    res.notes.push(`shop name ${JSON.stringify(shop.data)} instead of ${shopName}`);
  }
  return res;
}

export function soakLine(r: SoakResult): string {
  return (
    `seed ${r.seed}: ${r.ops} operations, ${r.requests} requests, ${r.faults} faults, ${r.customers} customers, ${r.entries} entries → ` +
    `lost ${r.lost}, duplicated ${r.duplicated}, wrong debts ${r.wrongDebts}, wrong fields ${r.wrongFields}`
  );
}
