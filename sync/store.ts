// The store of new customers the backend has not confirmed yet, with the entries recorded on
// them meanwhile. Records outlive sign-out and restarts; each sign-in sends what is left.

import { isTempId } from '../ledger/ids';
import { recalcDebt } from '../ledger/risk';
import { S, sameId } from '../ledger/state';
import type { Customer, HeldTransaction, Id } from '../ledger/types';
import { callerFor } from './caller';
import { ensureClientId } from './clientId';
import { insertCustomer, insertTransaction, type Row, sb, updateRow } from './gateway';
import { redrawList, setSyncState } from './hooks';
import { isOnline } from './online';
import { queueOp } from './pending';
import { remapTempId } from './remap';
import { txRow } from './rows';
import { customerChain, inOrder } from './sendOrder';
import { backendUser } from './session';
import { readJson, type StoredValue, writeJson } from './storage';

export const TCUST_KEY = 'tvl_temp_custs';

export interface UnsyncedCustomer {
  /** The `customers` row to insert, under the backend's column names. */
  data: Row;
  txs: HeldTransaction[];
}

export type TempCustStore = Record<string, UnsyncedCustomer>;

function isStore(v: unknown): v is TempCustStore {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function isRecord(r: unknown): r is UnsyncedCustomer {
  if (typeof r !== 'object' || r === null) return false;
  const rec = r as Partial<UnsyncedCustomer>;
  return typeof rec.data === 'object' && rec.data !== null && Array.isArray(rec.txs);
}

/** The stored records by temporary id, in the order they were added. */
export function readStore(): StoredValue<TempCustStore> {
  return readJson(TCUST_KEY, isStore, () => ({}));
}

function change(edit: (store: TempCustStore) => boolean): void {
  const s = readStore();
  if (!s.writable) return;
  if (edit(s.value)) writeJson(TCUST_KEY, s.value);
}

/** Stores the row of a new customer; a record already there keeps its entries. */
export function saveTempCust(tempId: string, custData: Row): void {
  change((store) => {
    const held = store[tempId];
    store[tempId] = { data: custData, txs: isRecord(held) ? held.txs : [] };
    return true;
  });
}

/** Appends an entry to the record of a customer; nothing when there is no record. */
export function addTempCustTx(tempId: string, txData: HeldTransaction): void {
  change((store) => {
    const rec = store[tempId];
    if (!isRecord(rec)) return false;
    rec.txs.push(txData);
    return true;
  });
}

export function clearTempCust(tempId: string): void {
  change((store) => {
    if (!(tempId in store)) return false;
    delete store[tempId];
    return true;
  });
}

/** Marks a held-back entry voided wherever it waits in the store. */
export function voidTempCustTx(clientId: string): void {
  change((store) => {
    let changed = false;
    for (const rec of Object.values(store)) {
      if (!isRecord(rec)) continue;
      for (const t of rec.txs) {
        if (t && t.client_id === clientId && !t.voided) {
          t.voided = true;
          changed = true;
        }
      }
    }
    return changed;
  });
}

/** The customer with this id in either list. */
function findAnywhere(id: Id): Customer | undefined {
  return S.customers.find((c) => sameId(c.id, id)) ?? S.deleted.find((c) => sameId(c.id, id));
}

/** The stored entries, then those held only in memory, each once. */
function heldEntries(stored: HeldTransaction[], inMemory: HeldTransaction[]): HeldTransaction[] {
  const out = stored.map((t) => ({ ...t }));
  for (const t of inMemory) {
    const same = t.client_id ? out.find((o) => o.client_id === t.client_id) : undefined;
    if (same) same.voided = same.voided || t.voided;
    else out.push({ ...t });
  }
  return out;
}

/**
 * A new customer's insert was answered with its server id: the id replaces the temporary one
 * everywhere, then the entries held back for it go out one after another in entry order. When
 * one fails, it and every later one are queued in that order, for the user who made the customer
 * (not whoever is signed in by then). Then the store record goes.
 */
export function settleCustomer(
  tempId: string,
  serverId: Id,
  user: string | undefined,
  customer?: Customer,
): Promise<void> {
  remapTempId(tempId, serverId);
  const c = customer ?? findAnywhere(serverId);
  return inOrder(customerChain(serverId), async () => {
    const rec = readStore().value[tempId];
    const stored = isRecord(rec) ? rec.txs : [];
    const held = heldEntries(stored, c?._pendingSync ?? []);
    const owner = (isRecord(rec) ? rec.data.owner_id : undefined) || user || null;
    const client = sb;
    // Sent at once only with the session of the customer's user; otherwise they wait for that user.
    const caller = client && typeof owner === 'string' ? await callerFor(client, owner) : null;
    let i = 0;
    for (; caller && i < held.length; i++) {
      const t = held[i] as HeldTransaction;
      const r = await insertTransaction(caller, txRow(serverId, owner, t), 'tx insert');
      if (!r.ok) break;
    }
    for (; i < held.length; i++) {
      queueOp({
        table: 'transactions',
        action: 'insert',
        data: txRow(serverId, owner, held[i] as HeldTransaction),
        ...(typeof owner === 'string' && owner ? { userId: owner } : {}),
      });
    }
    if (c) {
      if (held.length > 0 && caller)
        void updateRow(caller, 'customers', { id: serverId }, { debt: c.debt }, 'cust update');
      delete c._pendingSync;
    }
    clearTempCust(tempId);
  });
}

/** Gives entries and customers of old records a client id before they are first sent; true when any was given. */
function ensureClientIds(rec: UnsyncedCustomer): boolean {
  let changed = ensureClientId(rec.data);
  for (const t of rec.txs) if (t && ensureClientId(t)) changed = true;
  return changed;
}

/** The loaded customer a record stands for: by client id, or by exact name and phone for old records. */
function matchCustomer(data: Row, hadClientId: boolean): Customer | undefined {
  if (hadClientId) return S.customers.find((c) => c.clientId === data.client_id);
  return S.customers.find((c) => c.name === data.name && String(c.phone) === String(data.phone));
}

/**
 * Sends the records left over, one customer after another, under the signed-in user. A record
 * stays until its customer and every entry are known to be on the backend; records of other
 * users stay untouched.
 */
export async function flushOrphanedTempCusts(): Promise<void> {
  const client = sb;
  const user = backendUser();
  if (!client || !user || !isOnline()) return;
  const ids = Object.keys(readStore().value);
  if (ids.length === 0) return;
  const caller = await callerFor(client, user);
  if (!caller) return;
  setSyncState('sync');
  for (const tempId of ids) {
    // Read afresh: the ledger operations may change the store while this waits.
    const s = readStore();
    const rec = s.value[tempId];
    if (!isRecord(rec) || rec.data.owner_id !== user) continue;
    const hadClientId = typeof rec.data.client_id === 'string' && rec.data.client_id !== '';
    if (ensureClientIds(rec) && s.writable) writeJson(TCUST_KEY, s.value);

    let serverId: Id;
    const match = matchCustomer(rec.data, hadClientId);
    if (match && !isTempId(match.id)) {
      serverId = match.id;
    } else {
      const r = await insertCustomer(caller, rec.data, 'cust orphan insert');
      if (!r.ok) continue;
      serverId = r.id;
    }
    remapTempId(tempId, serverId);

    const cust = S.customers.find((c) => sameId(c.id, serverId));
    let all = true;
    const stamp = Date.now();
    for (const [i, t] of rec.txs.entries()) {
      const r = await insertTransaction(caller, txRow(serverId, user, t), 'tx orphan insert');
      if (!r.ok) {
        all = false;
        break;
      }
      if (cust && !cust.transactions.some((x) => x.clientId !== undefined && x.clientId === t.client_id)) {
        cust.transactions.push({
          id: `tmp_${stamp}_${i}`,
          type: t.type,
          amount: t.amount,
          date: t.tx_date,
          note: t.note,
          voided: Boolean(t.voided),
          ...(t.client_id ? { clientId: t.client_id } : {}),
        });
        recalcDebt(cust);
      }
    }
    if (cust) redrawList();
    if (all) clearTempCust(tempId);
  }
  setSyncState(isOnline() ? 'on' : 'off');
}
