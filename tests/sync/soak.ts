// The seeded randomized soak: random ledger operations through the operations API while the proxy
// injects faults and the page goes offline now and then; then the faults stop, the queue and the
// store drain, the user signs in again, the ledger is loaded from the backend and compared with
// what the user did. Lost rows, duplicated rows, wrong debts and wrong fields must all be 0.

import { readAmount } from '../../ledger/amount';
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
import { useLateHold } from '../../sync/holds';
import { loadLedger } from '../../sync/ledgerCache';
import { takeLedger } from '../../sync/ledgerOwner';
import { readQueue } from '../../sync/pending';
import { flushQueue } from '../../sync/replay';
import { allSent, busyKeys } from '../../sync/sendOrder';
import { readSetAside } from '../../sync/setAside';
import { flushOrphanedTempCusts, readStore } from '../../sync/store';
import { MemoryStorage } from '../../sync/testing';
import type { Fault, Seen } from './proxy';
import { type Account, isRest, newAccount, openPage, type Page, sleep, sql } from './support';

export interface SoakOptions {
  seed: number;
  ops: number;
  /** Share of REST requests that meet a fault while the run lasts. */
  faultRate: number;
  /** The time limit on queued calls; the proxy's delays run past it. */
  timeoutMs: number;
  /**
   * The user's day goes on past the plain faults: the page is closed and opened again a third of
   * the way in; at two thirds the user signs out, another user signs in and out, and the user
   * signs in again; some answers come later than the hold on late calls.
   */
  interruptions?: boolean;
  /** Where the run's account goes: a step that stalls, and a failing run's history. */
  log?: (line: string) => void;
}

export interface SoakResult {
  /** The page the run ended on (a reopened one, when the run closed the first). */
  page: Page;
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
  /** Writes that reached the server without the session of the user who made them. */
  strayWrites: number;
  /** Entries the backend refuses for good that the user recorded, and the changes the page set aside as refused. */
  refused: number;
  setAside: number;
  /** What was wrong, for a failing run's message. */
  notes: string[];
  /** For each wrong customer: the operations made on it and the requests that named it. */
  history: string[];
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
/** The note of an entry the backend refuses for good whenever it comes. */
const REFUSED_NOTE = 'Rədd';
/** Ops the server stays down for after the window is opened again: the start shows the kept ledger. */
const DOWN_AFTER_REOPEN = 12;
const WITH_LATE: Fault[] = [...FAULTS, 'late'];
/** How long the hold on late calls lasts in a run with interruptions; 'late' answers come after it. */
const SHORT_HOLD_MS = 400;

function pick<T>(rnd: () => number, list: readonly T[]): T | undefined {
  return list.length ? list[Math.floor(rnd() * list.length)] : undefined;
}

/** What the page shows at the end of the run, by client id; and the customers it shows twice. */
function snapshot(): { expected: Map<string, Expected>; twice: string[] } {
  const out = new Map<string, Expected>();
  const twice: string[] = [];
  for (const c of [...S.customers, ...S.deleted]) {
    const key = c.clientId ?? `?${String(c.id)}`;
    if (out.has(key)) twice.push(key);
    out.set(key, {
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
  return { expected: out, twice };
}

/** A customer's debt as its entries make it. */
function debtOf(e: Expected): number {
  let debt = 0;
  for (const t of e.entries.values()) if (!t.voided) debt += t.type === 'borc' ? t.amount : -t.amount;
  return Math.round(debt * 100) / 100;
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

export async function soak(start: Page, user: Account, o: SoakOptions): Promise<SoakResult> {
  let page = start;
  const rnd = seeded(o.seed);
  page.proxy.seen.length = 0;
  takeLedger('');
  takeLedger(user.id);
  await loadLedger();
  const faultRnd = seeded(o.seed * 7919 + 1);
  useSyncTimeout(o.timeoutMs);
  if (o.interruptions) useLateHold(SHORT_HOLD_MS);
  const faults = o.interruptions ? WITH_LATE : FAULTS;
  const plan = (p: Page): void => {
    p.proxy.delayMs = o.timeoutMs + 150;
    p.proxy.lateMs = SHORT_HOLD_MS + o.timeoutMs + 300;
    p.proxy.plan = ({ method, path }) =>
      isRest(method, path) && faultRnd() < o.faultRate ? (pick(faultRnd, faults) ?? null) : null;
    p.proxy.refusesForGood = ({ method, path, body }) =>
      method === 'POST' &&
      path.startsWith('/rest/v1/transactions') &&
      body.includes(`"note":"${REFUSED_NOTE}"`);
  };
  let serverDownFor = 0;
  /** The entries recorded that the backend refuses for good. */
  const recordedRefused: string[] = [];
  plan(page);
  const passes: Promise<void>[] = [];
  const pass = (): void => void passes.push(flushQueue());
  const seen: Seen[] = [];
  const closed: Page[] = [];

  /** Loads the ledger as a start-up does: from the backend, trying again while it does not answer. */
  const load = async (): Promise<void> => {
    for (let k = 0; k < 50; k++) {
      const got = await loadLedger();
      done.push(`-- load: ${got}`);
      if (got === 'loaded') return;
      await flushQueue();
    }
  };

  /** Closes the window now and opens it again on what it left in storage. */
  const reopen = async (): Promise<void> => {
    const left = new MemoryStorage();
    for (const [k, v] of page.storage.items) left.setItem(k, v);
    // Its calls end unheard; those already on their way may still land later.
    begin('close: the passes and calls on their way end');
    page.proxy.plan = () => 'refuse';
    await Promise.all(passes);
    await allSent();
    begin('reopen');
    seen.push(...page.proxy.seen);
    closed.push(page);
    page = await openPage(false, left);
    plan(page);
    await page.signIn(user);
    takeLedger('');
    takeLedger(user.id);
    // The server is down at this start: the kept ledger shows, customers settled since it was
    // kept under their server ids, and the user goes on working on it for a while.
    page.proxy.plan = ({ method, path }) => (isRest(method, path) ? 'refuse' : null);
    begin('reopen: offline start');
    done.push(`-- load: ${await loadLedger()}`);
    serverDownFor = DOWN_AFTER_REOPEN;
    begin('operations');
  };

  /** The user signs out; another user signs in on the same page, and out; the user signs in again. */
  const otherUserBetween = async (): Promise<void> => {
    begin('another user');
    await page.signOut();
    const other = await newAccount(`soak-other${o.seed}`);
    await page.signIn(other);
    takeLedger(other.id);
    await flushQueue();
    await loadLedger();
    await page.signOut();
    await page.signIn(user);
    takeLedger(user.id);
    begin('the user again');
    await flushQueue();
    begin('the user again: load');
    await load();
    begin('operations');
  };
  /** What the user did, one line each, naming the customer (and entry) by client id. */
  const done: string[] = [];
  const did = (i: number, what: string, c?: Customer, entry?: string): void => {
    done.push(
      `#${i} ${what} · customer ${c?.clientId ?? '-'} (${String(c?.id ?? '')})${entry ? ` · entry ${entry}` : ''}`,
    );
  };
  // A step that makes no progress for a while is told, with what is still open: a run that
  // never ends should say where it stands.
  let step = 'operations';
  const begin = (name: string): void => {
    step = name;
    done.push(`-- ${name}`);
    // Where each customer stands: in the ledger, and in the store while it is new.
    const store = readStore().value;
    for (const c of [...S.customers, ...S.deleted]) {
      const held = store[String(c.id)]?.txs.map((t) => t.client_id?.slice(0, 8)) ?? [];
      const entries = c.transactions.map((t) => `${t.clientId?.slice(0, 8)}${t.voided ? '×' : ''}`);
      done.push(
        `   ${c.clientId} is ${String(c.id)}: entries ${entries.join(' ') || '-'}, stored ${held.join(' ') || '-'}`,
      );
    }
  };
  let lastSeen = '';
  let stalls = 0;
  const watch = setInterval(() => {
    const now = `${step} ${done.length} ${page.proxy.seen.length}`;
    if (now === lastSeen && stalls++ < 5)
      o.log?.(`seed ${o.seed}: ${stallReport(step, [...closed, page], done)}`);
    lastSeen = now;
  }, 20_000);
  watch.unref?.();
  registerOperationHooks({
    confirm: (_t, _m, _l, ok, cancel) => (rnd() < 0.8 ? ok() : cancel?.()),
    toast: () => undefined,
  });

  let offlineFor = 0;
  for (let i = 0; i < o.ops; i++) {
    if (o.interruptions && i === Math.floor(o.ops / 3)) await reopen();
    if (serverDownFor > 0 && --serverDownFor === 0) {
      begin('the server is back: load');
      plan(page);
      await load();
      begin('operations');
    }
    if (o.interruptions && i === Math.floor((o.ops * 2) / 3)) await otherUserBetween();
    if (offlineFor > 0 && --offlineFor === 0) {
      page.online.value = true;
      pass();
    } else if (offlineFor === 0 && rnd() < 0.03) {
      page.online.value = false;
      offlineFor = 5 + Math.floor(rnd() * 25);
    }
    if (rnd() < 0.08) pass();

    const active = S.customers;
    const r = rnd();
    const c = pick(rnd, active) as Customer | undefined;
    if (!c || r < 0.15) {
      addCustomer(`Müştəri ${i}`, `05${Math.floor(rnd() * 1000)}`, Math.round(rnd() * 500));
      did(i, 'add customer', S.customers.at(-1));
    } else if (r < 0.45) {
      // Typed as a shopkeeper types it, with a decimal comma.
      const typed = (Math.round(rnd() * 10000) / 100 + 0.01).toFixed(2).replace('.', ',');
      const read = readAmount(typed);
      const amount = read.ok ? read.value : Number.NaN;
      const note = rnd() < 0.06 ? REFUSED_NOTE : rnd() < 0.3 ? 'Çörək' : '';
      tryAddTransaction(c.id, 'borc', amount, note, (added) => {
        const clientId = c.transactions.at(-1)?.clientId;
        if (added && note === REFUSED_NOTE && clientId) recordedRefused.push(clientId);
        did(
          i,
          `debt ${amount}${added ? '' : ' declined'}`,
          c,
          added ? c.transactions.at(-1)?.clientId : undefined,
        );
      });
    } else if (r < 0.6) {
      const amount = Math.round(rnd() * 5000) / 100 + 0.01;
      tryAddTransaction(c.id, 'odenis', amount, '', () =>
        did(i, `payment ${amount}`, c, c.transactions.at(-1)?.clientId),
      );
    } else if (r < 0.7) {
      const t = pick(
        rnd,
        c.transactions.filter((x) => !x.voided),
      );
      if (t) {
        deleteTransaction(c.id, t.id);
        did(i, `void ${String(t.id)}`, c, t.clientId);
      }
    } else if (r < 0.8) {
      updateCustomer(c, `${c.name}*`, `${c.phone}1`, Math.round(rnd() * 500));
      did(i, `edit to ${c.name} ${c.phone} ${c.limit}`, c);
    } else if (r < 0.87) {
      deleteCustomer(c);
      did(i, 'remove', c);
    } else if (r < 0.94) {
      const gone = pick(rnd, S.deleted);
      if (gone) {
        restoreCustomer(gone);
        did(i, 'restore', gone);
      }
    } else {
      updateShopName(`Mağaza ${i}`);
      did(i, `shop name Mağaza ${i}`);
    }
    if (i % 15 === 0) await sleep(Math.floor(rnd() * 20));
    else await Promise.resolve();
  }

  // The server down after a reopen comes back before the end.
  if (serverDownFor > 0) {
    serverDownFor = 0;
    plan(page);
    await load();
  }
  const { expected, twice } = snapshot();

  const shopName = S.shopName;
  seen.push(...page.proxy.seen);
  const faultCount = seen.filter((s) => s.fault).length;
  const requests = seen.filter((s) => isRest(s.method, s.path)).length;

  // Heal: no more faults, back online, let every call still on its way land.
  begin('heal: the calls on their way land');
  page.proxy.plan = () => null;
  page.online.value = true;
  for (const p of [...closed, page]) await p.proxy.settled();
  for (const p of closed) await p.close();
  begin('heal: drain');
  await drain(page);
  // Sign in again as the start-up does: a pass, the full load, the store's replay, a pass.
  begin('sign in again');
  await page.signIn(user);
  await flushQueue();
  await loadAll();
  await flushOrphanedTempCusts();
  begin('sign in again: drain');
  await drain(page);
  await page.proxy.settled();
  await loadAll();
  clearInterval(watch);
  const left = readQueue().value;
  // What the page set aside as refused: exactly the refused entries it recorded, nothing else.
  const refusedAside = readSetAside()
    .filter((item) => item.reason === 'refused' && item.userId === user.id)
    .map((item) => (item.op as { table?: string; data?: { client_id?: string } }) ?? {})
    .filter((op) => op.table === 'transactions')
    .map((op) => op.data?.client_id ?? '');
  const setAsideWrong = refusedAside.filter((k) => !recordedRefused.includes(k));
  // A refused entry leaves the page when it is refused; one still shown at the end of the run is
  // not expected on the backend either, and its customer's debt is what the rest make.
  for (const e of expected.values()) {
    let dropped = false;
    for (const k of refusedAside) dropped = e.entries.delete(k) || dropped;
    if (dropped) e.debt = debtOf(e);
  }
  useSyncTimeout();
  useLateHold();

  const res: SoakResult = {
    page,
    seed: o.seed,
    ops: o.ops,
    faults: faultCount,
    requests,
    customers: expected.size,
    entries: [...expected.values()].reduce((n, e) => n + e.entries.size, 0),
    lost: 0,
    duplicated: 0,
    wrongDebts: 0,
    wrongFields: 0,
    strayWrites: 0,
    refused: recordedRefused.length,
    setAside: refusedAside.length,
    notes: [],
    history: [],
  };
  const seenCustomers = new Set<string>();
  const seenEntries = new Set<string>();
  const traffic = [...closed, page].flatMap((p) => p.proxy.seen);
  const explained = new Set<string>();
  const explain = (what: string, clientId: string, serverId?: unknown): void => {
    if (explained.has(what)) return;
    explained.add(what);
    res.history.push(`${what}:`, ...historyOf(done, traffic, clientId, serverId));
  };
  for (const key of twice) {
    res.duplicated++;
    res.notes.push(`the page shows customer ${key} twice`);
    explain(`customer ${key}`, key);
  }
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
      explain(`customer ${key}`, key, c.id);
    }
    if (Math.abs(e.debt - c.debt) > 0.001) {
      res.wrongDebts++;
      res.notes.push(`debt of ${c.name}: ${c.debt} instead of ${e.debt}`);
      explain(`customer ${key}`, key, c.id);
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
        explain(`entry ${tk}`, tk, t.id);
      }
    }
  }
  for (const [key, e] of expected) {
    if (!seenCustomers.has(key)) {
      res.lost++;
      res.notes.push(`lost customer ${e.name}`);
      explain(`customer ${key}`, key);
    }
    for (const tk of e.entries.keys()) {
      if (!seenEntries.has(tk)) {
        res.lost++;
        res.notes.push(`lost entry ${tk} of ${e.name}`);
        explain(`entry ${tk}`, tk);
      }
    }
  }
  const shop = await page.client.from('shops').select('shop_name').eq('id', user.id).maybeSingle();
  if ((shop.data as { shop_name?: string } | null)?.shop_name !== shopName) {
    res.wrongFields++;
    res.notes.push(`shop name ${JSON.stringify(shop.data)} instead of ${shopName}`);
    explain('the shop', 'shop name', undefined);
  }
  for (const k of setAsideWrong) res.notes.push(`entry ${k} was set aside, but the backend never refused it`);
  if (refusedAside.length !== recordedRefused.length)
    res.notes.push(`${refusedAside.length} entries set aside, ${recordedRefused.length} refused`);
  // Every write of the run is the user's: one that went out with another session (or none) is
  // dropped by row-level security, and a change that reaches no row may count as done.
  for (const r of traffic) {
    if (!isRest(r.method, r.path) || r.method === 'GET' || r.user === user.id) continue;
    res.strayWrites++;
    res.notes.push(
      `${r.method} ${decodeURIComponent(r.path)} went out as ${r.user || 'nobody'}: ${r.body.slice(0, 120)}`,
    );
  }
  if (res.notes.length > 0 && left.length > 0) {
    res.history.push(`left in the queue (${left.length}):`, ...left.map((op) => `  ${JSON.stringify(op)}`));
  }
  return res;
}

/** The operations that named a customer or entry, and the requests that carried it, in order. */
function historyOf(done: string[], requests: Seen[], clientId: string, serverId?: unknown): string[] {
  const id = serverId === undefined || typeof serverId !== 'number' ? null : String(serverId);
  const names = (text: string): boolean =>
    text.includes(clientId) ||
    (id !== null && (text.includes(`id=eq.${id}`) || text.includes(`"customer_id":${id}`)));
  const shop = clientId === 'shop name';
  const ops = done.filter((line) => line.startsWith('--') || line.includes(clientId));
  const calls = requests
    .filter((r) => (shop ? r.path.includes('/shops') && r.method === 'PATCH' : names(r.path + r.body)))
    .map(
      (r) =>
        `  ${r.method} ${decodeURIComponent(r.path)} ${r.body.slice(0, 160)} → ${r.fault ?? ''} ${r.status} in ${r.serverMs} ms as ${r.user.slice(0, 8) || 'nobody'}`,
    );
  return [...ops.map((l) => `  ${l}`), ...calls];
}

/** What is still open in a step that makes no progress: requests, chains, the queue, the store. */
function stallReport(step: string, pages: Page[], done: string[]): string {
  const open = pages
    .flatMap((p) => [...p.proxy.open])
    .map((r) => `${r.method} ${r.path} (${r.fault ?? 'no fault'}, ${r.stage}, status ${r.status})`);
  let db = '';
  try {
    db = sql(
      `select string_agg(state || ' ' || coalesce(wait_event_type, '-') || ' ' || left(query, 80), ' | ') from pg_stat_activity where backend_type = 'client backend' and pid <> pg_backend_pid()`,
    );
  } catch (e) {
    db = String(e);
  }
  const queue = readQueue().value;
  return [
    `stalled in "${step}" after ${done.length} steps`,
    `  open requests: ${open.join('; ') || 'none'}`,
    `  busy chains: ${busyKeys().join(', ') || 'none'}`,
    `  queue (${queue.length}): ${JSON.stringify(queue.slice(0, 5))}`,
    `  store: ${Object.keys(readStore().value).join(', ') || 'empty'}`,
    `  database sessions: ${db}`,
  ].join('\n');
}

export function soakLine(r: SoakResult): string {
  return (
    `seed ${r.seed}: ${r.ops} operations, ${r.requests} requests, ${r.faults} faults, ${r.customers} customers, ${r.entries} entries → ` +
    `lost ${r.lost}, duplicated ${r.duplicated}, wrong debts ${r.wrongDebts}, wrong fields ${r.wrongFields}, stray writes ${r.strayWrites}, ` +
    `refused ${r.refused}, set aside ${r.setAside}`
  );
}
