// The last ledger loaded for each user, kept on the device: a start that cannot reach the backend
// shows it, with the changes still waiting applied, instead of an empty ledger. A ledger that
// failed to load is never kept, nor written to the debt-list file.

import { scheduleBackup, withholdDebtList } from '../ledger/debtList';
import { isTempId } from '../ledger/ids';
import { recalcDebt } from '../ledger/risk';
import { S, sameId } from '../ledger/state';
import type { Customer, HeldTransaction, Id, TxType } from '../ledger/types';
import { loadAll, type Row } from './gateway';
import { isWholeFor, ledgerOwner, markWhole } from './ledgerOwner';
import { isOp, type PendingOp, readQueue } from './pending';
import { renamedTo } from './remap';
import { backendUser } from './session';
import { markExpendable, readJson, removeText, writeJson } from './storage';
import { readStore, saveTempCust, type TempCustStore } from './store';

export const KEPT_PREFIX = 'tvl_ledger_';
const KEEP_DELAY_MS = 1000;

interface Kept {
  shopName: string;
  customers: Customer[];
  deleted: Customer[];
}

function isKept(v: unknown): v is Kept {
  const k = v as Partial<Kept> | null;
  return typeof k === 'object' && k !== null && Array.isArray(k.customers) && Array.isArray(k.deleted);
}

const keyOf = (user: string): string => KEPT_PREFIX + user;

const sound = isWholeFor;

/** Keeps the ledger in memory for the signed-in user, when it is theirs in full. */
export function keepLedger(): void {
  const user = backendUser();
  if (!sound(user)) return;
  const key = keyOf(user);
  // The copy may be dropped whenever storage needs the room for the queue.
  markExpendable(key);
  const kept: Kept = { shopName: S.shopName, customers: S.customers, deleted: S.deleted };
  // A copy that cannot be written must not be shown later as if it were the last one.
  if (!writeJson(key, kept)) removeText(key);
}

let keepTimer: ReturnType<typeof setTimeout> | null = null;

/** Keeps the ledger a moment after a burst of changes. */
export function keepLedgerSoon(): void {
  if (keepTimer) return;
  keepTimer = setTimeout(() => {
    keepTimer = null;
    keepLedger();
  }, KEEP_DELAY_MS);
}

/** The shop name kept with this user's ledger, if any. */
export function keptShopName(user: string): string | undefined {
  const kept = readJson(keyOf(user), isKept, () => null).value;
  return kept?.shopName;
}

/**
 * Loads the signed-in user's ledger: from the backend; when it cannot be reached, the kept one
 * with the waiting changes applied; else the ledger stays empty and the file untouched.
 */
export async function loadLedger(): Promise<'loaded' | 'kept' | 'none'> {
  const user = backendUser();
  // A pass may send some of these while the ledger is read: they show all the same.
  const before: Waiting = {
    ops: readQueue().value.filter((op) => isOp(op) && op.userId === user),
    store: readStore().value,
  };
  if (await loadAll()) {
    // What still waits for the backend shows as the user made it.
    applyWaiting(user, before);
    markWhole();
    keepLedger();
    return 'loaded';
  }
  if (user && ledgerOwner() === user && showKept(user)) {
    markWhole();
    scheduleBackup();
    return 'kept';
  }
  if (!sound(user)) withholdDebtList(true);
  return sound(user) ? 'kept' : 'none';
}

function showKept(user: string): boolean {
  const kept = readJson(keyOf(user), isKept, () => null).value;
  if (!kept) return false;
  S.customers = kept.customers;
  S.deleted = kept.deleted;
  if (kept.shopName) S.shopName = kept.shopName;
  applyWaiting(user);
  return true;
}

// ---- the waiting changes, applied to a kept ledger (each at most once) ----------------------------

/** Customers by an id the waiting changes may name them by other than the one they show: temporary or server. */
const byOtherId = new Map<string, Customer>();

/** The customer named by this id (or by the server id a temporary one was renamed to), or by its client id. */
function findCustomer(id: unknown, clientId?: unknown): Customer | undefined {
  const known = byOtherId.get(String(id));
  if (known) return known;
  const renamed = typeof id === 'string' ? renamedTo(id) : undefined;
  const named = (c: Customer): boolean =>
    sameId(c.id, id as Id) ||
    (renamed !== undefined && sameId(c.id, renamed)) ||
    (typeof clientId === 'string' && clientId !== '' && c.clientId === clientId);
  return [...S.customers, ...S.deleted].find(named);
}

/**
 * The customer a waiting insert or a store record stands for, found by its client id or added.
 * When its insert still waits (`waiting`) but the loaded ledger has the row already (the insert
 * landed, its answer never came), the customer keeps its temporary id until that answer renames
 * it everywhere at once: changes made meanwhile then queue behind those already waiting under the
 * temporary id instead of overtaking them under the server id.
 */
function addCustomerOf(id: string, data: Row, waiting: boolean): Customer {
  // An insert answered while the ledger was read has renamed the customer: it shows under its server id.
  const renamed = renamedTo(id);
  const found = findCustomer(id, data.client_id);
  if (found) {
    if (waiting && renamed === undefined && !isTempId(found.id)) {
      byOtherId.set(String(found.id), found);
      found.id = id;
      // Entries recorded on it meanwhile are held in its store record until then.
      if (!(id in readStore().value)) saveTempCust(id, data);
    }
    byOtherId.set(id, found);
    return found;
  }
  const c: Customer = {
    id: renamed ?? id,
    name: String(data.name ?? ''),
    phone: String(data.phone ?? ''),
    limit: Number(data.debt_limit ?? 0) || 0,
    debt: 0,
    transactions: [],
  };
  if (typeof data.client_id === 'string') c.clientId = data.client_id;
  S.customers.push(c);
  byOtherId.set(id, c);
  return c;
}

function addEntryOf(c: Customer, t: HeldTransaction): void {
  const cid = t.client_id;
  const same = cid ? c.transactions.find((x) => x.clientId === cid) : undefined;
  if (same) same.voided = Boolean(same.voided || t.voided);
  else {
    c.transactions.push({
      id: `tmp_${cid ?? c.transactions.length}`,
      type: t.type as TxType,
      amount: Number(t.amount),
      date: t.tx_date,
      note: t.note ?? '',
      voided: Boolean(t.voided),
      ...(cid ? { clientId: cid } : {}),
    });
  }
  recalcDebt(c);
}

function moveByRemoval(c: Customer, day: unknown): void {
  const [from, to] = day ? [S.customers, S.deleted] : [S.deleted, S.customers];
  const at = from.indexOf(c);
  if (at < 0) return;
  from.splice(at, 1);
  if (day) c.deletedAt = String(day);
  else delete c.deletedAt;
  to.push(c);
}

/** Applies a waiting operation; `waiting` when it is still in the queue (not sent while the ledger loaded). */
function applyOp(op: PendingOp, waiting: boolean): void {
  const data = op.data ?? {};
  if (op.table === 'shops' && typeof data.shop_name === 'string') S.shopName = data.shop_name;
  if (op.table === 'customers' && op.action === 'insert' && op.tempId)
    addCustomerOf(op.tempId, data, waiting);
  if (op.table === 'customers' && op.action === 'update') {
    const c = findCustomer(op.id);
    if (!c) return;
    if (typeof data.name === 'string') c.name = data.name;
    if (data.phone !== undefined) c.phone = String(data.phone ?? '');
    if (data.debt_limit !== undefined) c.limit = Number(data.debt_limit) || 0;
    if ('deleted_at' in data) moveByRemoval(c, data.deleted_at);
  }
  if (op.table === 'transactions' && op.action === 'insert') {
    const c = findCustomer(data.customer_id);
    if (c) addEntryOf(c, data as unknown as HeldTransaction);
  }
  if (op.table === 'transactions' && op.action === 'update' && data.voided === true) {
    for (const c of [...S.customers, ...S.deleted]) {
      const t = c.transactions.find(
        (x) => (op.id !== undefined && sameId(x.id, op.id)) || (op.clientId && x.clientId === op.clientId),
      );
      if (t) {
        t.voided = true;
        recalcDebt(c);
      }
    }
  }
}

/** What waited when the ledger began to load: the queue's operations and the store's records. */
interface Waiting {
  ops: PendingOp[];
  store: TempCustStore;
}

/**
 * Applies what waits for the backend to the ledger in memory; also what waited when it began to
 * load (`before`) and was sent meanwhile, since the read may have come before it landed.
 */
function applyWaiting(user: string, before: Waiting = { ops: [], store: {} }): void {
  byOtherId.clear();
  // A kept customer whose insert was answered since it was kept shows under its server id.
  for (const c of [...S.customers, ...S.deleted]) {
    const renamed = isTempId(c.id) ? renamedTo(String(c.id)) : undefined;
    if (renamed !== undefined) c.id = renamed;
  }
  const store = readStore().value;
  for (const [tempId, rec] of Object.entries({ ...before.store, ...store })) {
    if (!rec || rec.data?.owner_id !== user || !Array.isArray(rec.txs)) continue;
    const c = addCustomerOf(tempId, rec.data, tempId in store);
    for (const t of rec.txs) addEntryOf(c, t);
  }
  const now = readQueue().value.filter((op) => isOp(op) && op.userId === user);
  const still = new Set(now.map((op) => op.opId));
  for (const op of before.ops) if (!still.has(op.opId)) applyOp(op, false);
  for (const op of now) applyOp(op, true);
}
