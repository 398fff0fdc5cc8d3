// Loading a user's ledger: from the backend, with what still waits applied on top; when the
// backend cannot be reached, the kept copy (keptLedger.ts) with the same. Every change made while
// a load runs is applied again to the loaded ledger, so none goes missing until the next start.
// A ledger that failed to load is never kept, nor written to the debt-list file.

import { applyChange, type LedgerChange } from '../ledger/change';
import { isTempId } from '../ledger/ids';
import { S, sameId } from '../ledger/state';
import type { Customer, HeldTransaction, Id } from '../ledger/types';
import { changeOf, type PendingOp } from './changeOps';
import { dropCursor, setCursor } from './cursor';
import { scheduleBackup, withholdDebtList } from './debtListFile';
import { loadAll, type Row } from './gateway';
import { keepLedger, readKept, renamedTo } from './keptLedger';
import { isWholeFor, ledgerOwner, markWhole } from './ledgerOwner';
import { hasWaitingOp, insertsEntry, isOp, readQueue } from './pending';
import { remapTempId } from './remap';
import { backendUser } from './session';
import { readStore, saveTempCust, type TempCustStore } from './store';

/** The changes made since the running load began; null while none runs. */
let journal: LedgerChange[] | null = null;

/** Records a change made in this page (the carry path calls it for each). */
export function noteChange(change: LedgerChange): void {
  journal?.push(change);
}

/**
 * Loads the signed-in user's ledger: from the backend; when it cannot be reached, the kept one
 * with the waiting changes applied; else the ledger stays empty and the file untouched.
 */
export async function loadLedger(): Promise<'loaded' | 'kept' | 'none'> {
  const user = backendUser();
  const loaded = await withWaitingOnTop(loadAll);
  if (loaded) {
    markWhole();
    keepLedger();
    return 'loaded';
  }
  if (user && ledgerOwner() === user && showKept(user)) {
    markWhole();
    scheduleBackup();
    return 'kept';
  }
  const whole = isWholeFor(user);
  if (!whole) withholdDebtList(true);
  return whole ? 'kept' : 'none';
}

/**
 * Runs `read`, which brings rows of the backend into the ledger in memory (all of them, or those
 * changed since the last read); when it did, what still waits for the backend, and what was made
 * while it ran, is applied again on top, so none of it flickers away. True when `read` did.
 */
export async function withWaitingOnTop(read: () => Promise<boolean>): Promise<boolean> {
  const user = backendUser();
  // A pass may send some of these while the ledger is read: they show all the same.
  const before: Waiting = {
    ops: readQueue().value.filter((op) => isOp(op) && op.userId === user),
    store: readStore().value,
  };
  const shownTemp = tempIdsByClientId();
  const changes: LedgerChange[] = [];
  const outer = journal;
  journal = changes;
  let done: boolean;
  try {
    done = await read();
  } finally {
    journal = outer;
  }
  if (!done) return false;
  outer?.push(...changes);
  recogniseSettled(shownTemp);
  applyWaiting(user, before);
  for (const change of changes) applyResolved(change);
  return true;
}

/**
 * Shows this user's kept ledger at once, with what waits applied, when the ledger in memory is
 * not theirs in full yet; true when it is shown.
 */
export function showKeptLedger(): boolean {
  const user = backendUser();
  if (!user || ledgerOwner() !== user || isWholeFor(user) || !showKept(user)) return false;
  markWhole();
  scheduleBackup();
  return true;
}

function showKept(user: string): boolean {
  const kept = readKept(user);
  if (!kept) return false;
  S.customers = kept.customers;
  S.deleted = kept.deleted;
  if (kept.shopName) S.shopName = kept.shopName;
  applyWaiting(user);
  // The kept copy was read up to its own cursor: only what changed after it is pulled. An entry
  // kept under a temporary id whose insert waits no more was read back before its server id was
  // taken: the whole ledger is read again to learn it.
  if (kept.cursor !== undefined && !hasUnsettledEntries()) setCursor(user, kept.cursor);
  else dropCursor();
  return true;
}

/** Whether an entry of a customer on the backend shows under a temporary id while no insert of it waits. */
function hasUnsettledEntries(): boolean {
  for (const c of [...S.customers, ...S.deleted]) {
    if (isTempId(c.id)) continue;
    for (const t of c.transactions)
      if (isTempId(t.id) && !(t.clientId && hasWaitingOp(insertsEntry(t.clientId)))) return true;
  }
  return false;
}

/** The customers shown under a temporary id, by client id. */
function tempIdsByClientId(): Map<string, string> {
  const byClient = new Map<string, string>();
  for (const c of [...S.customers, ...S.deleted]) {
    if (isTempId(c.id) && c.clientId) byClient.set(c.clientId, String(c.id));
  }
  return byClient;
}

/**
 * A customer shown under a temporary id whose row the load found (by its client id) while no
 * insert of it waits any more was settled in an earlier run: its server id replaces the temporary
 * one everywhere, the changes waiting under it included.
 */
function recogniseSettled(shownTemp: Map<string, string>): void {
  if (shownTemp.size === 0) return;
  const waitingInserts = new Set(
    readQueue()
      .value.filter((op) => isOp(op) && op.table === 'customers' && op.action === 'insert')
      .map((op) => String(op.tempId)),
  );
  const store = readStore().value;
  for (const c of [...S.customers, ...S.deleted]) {
    const tempId = c.clientId ? shownTemp.get(c.clientId) : undefined;
    if (tempId && !isTempId(c.id) && !waitingInserts.has(tempId) && !(tempId in store))
      remapTempId(tempId, c.id);
  }
}

// ---- the waiting changes, applied to a ledger (each at most once) ---------------------------------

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
function addCustomerOf(id: string, data: Row, waiting: boolean): Customer | undefined {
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
  const change = changeOf({ table: 'customers', action: 'insert', tempId: id, data });
  if (change?.kind !== 'addCustomer') return undefined;
  applyChange(S, { ...change, id: renamed ?? id });
  const added = findCustomer(renamed ?? id);
  if (added) byOtherId.set(id, added);
  return added;
}

/** Applies a change whose customer may be named by another id than the one it shows. */
function applyResolved(change: LedgerChange): void {
  if (change.kind === 'renameShop') {
    applyChange(S, change);
    return;
  }
  if (change.kind === 'addCustomer') {
    if (!findCustomer(change.id, change.clientId))
      applyChange(S, { ...change, id: renamedTo(String(change.id)) ?? change.id });
    return;
  }
  const c =
    change.kind === 'voidEntry' && change.customerId === ''
      ? [...S.customers, ...S.deleted].find((x) =>
          x.transactions.some(
            (t) =>
              (change.entryId !== undefined && sameId(t.id, change.entryId)) ||
              (change.clientId !== undefined && t.clientId === change.clientId),
          ),
        )
      : findCustomer(change.customerId);
  if (c) applyChange(S, { ...change, customerId: c.id });
}

function entryChange(c: Customer, t: HeldTransaction): LedgerChange {
  const cid = t.client_id;
  return {
    kind: 'addEntry',
    customerId: c.id,
    entry: {
      id: `tmp_${cid ?? c.transactions.length}`,
      clientId: cid ?? '',
      type: t.type,
      amount: Number(t.amount),
      date: t.tx_date,
      note: t.note ?? '',
      ...(t.voided ? { voided: true } : {}),
    },
  };
}

/** Applies a waiting operation; `waiting` when it is still in the queue (not sent while the ledger loaded). */
function applyOp(op: PendingOp, waiting: boolean): void {
  if (op.table === 'customers' && op.action === 'insert' && op.tempId) {
    addCustomerOf(op.tempId, op.data ?? {}, waiting);
    return;
  }
  const change = changeOf(op);
  if (change) applyResolved(change);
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
    if (c) for (const t of rec.txs) applyChange(S, entryChange(c, t));
  }
  const now = readQueue().value.filter((op) => isOp(op) && op.userId === user);
  const still = new Set(now.map((op) => op.opId));
  for (const op of before.ops) if (!still.has(op.opId)) applyOp(op, false);
  for (const op of now) applyOp(op, true);
}
