// The eight operations that change the ledger. Each applies its change in memory at once, asks for
// a fresh debt-list file, and then carries the change to the backend: directly when it can, by the
// pending-operation queue when it cannot or when the direct call fails. They sit above sync/ and
// below the page; the ledger core never imports them.

import type { SupabaseClient } from '@supabase/supabase-js';
import { td } from '../ledger/dates';
import { scheduleBackup } from '../ledger/debtList';
import { esc, fmt, round2 } from '../ledger/format';
import { isTempId, tempId } from '../ledger/ids';
import { recalcDebt } from '../ledger/risk';
import { fC, S, sameId } from '../ledger/state';
import type { Customer, Id, Transaction, TxType } from '../ledger/types';
import { asCaller, type Caller, callerFor } from '../sync/caller';
import { newClientId, newOpId } from '../sync/clientId';
import { insertCustomer, insertTransaction, type Row, sb, updateRow, withTimeout } from '../sync/gateway';
import { holdUntilEnded } from '../sync/holds';
import { keepLedgerSoon } from '../sync/ledgerCache';
import { isOnline } from '../sync/online';
import {
  insertsEntry,
  namesCustomer,
  namesShop,
  type PendingOp,
  queueOp,
  removeWaitingOp,
  voidWaitingInsert,
  waitsInQueue,
} from '../sync/pending';
import { heldOf, txRow } from '../sync/rows';
import { inOrder } from '../sync/sendOrder';
import { backendUser, isDemo, isSignedIn, me } from '../sync/session';
import { nextStamp } from '../sync/stamp';
import { addTempCustTx, saveTempCust, settleCustomer, voidTempCustTx } from '../sync/store';

/** What the operations ask of the UI, registered at start-up. */
export interface OperationHooks {
  /** The confirmation dialog: title, message as markup, confirm label, then the two outcomes. */
  confirm(title: string, msg: string, lbl: string, onOk: () => void, onCancel?: () => void): void;
  toast(msg: string): void;
}

const hooks: Partial<OperationHooks> = {};

export function registerOperationHooks(h: Partial<OperationHooks>): void {
  Object.assign(hooks, h);
}

/** After every change: a fresh debt-list file, and the ledger kept on the device. */
function changed(): void {
  scheduleBackup();
  keepLedgerSoon();
}

/** A backend client, a signed-in user and the network: tested when an operation runs. */
function connected(): boolean {
  return sb !== null && backendUser() !== '' && isOnline();
}

function owner(): string | null {
  return backendUser() || null;
}

/**
 * A new operation with an op id of its own, marked with the user who made the change: the one
 * signed in now, or, for one that follows an earlier operation, that operation's user (who is
 * signed in may have changed while its call was on its way).
 */
function newOp(op: PendingOp, user: string | undefined = backendUser()): PendingOp & { opId: string } {
  return { ...op, ...(user ? { userId: user } : {}), opId: newOpId() };
}

/** Whether the direct call of an operation may go out now: the network is there and its user is signed in. */
function mayCall(op: PendingOp): boolean {
  return isOnline() && op.userId !== undefined && op.userId === backendUser();
}

/**
 * The caller for the direct call of an operation: the user who made it is still the one signed
 * in and the client's session is theirs; the call then carries that session whatever happens
 * while it is on its way. Null when it waits in the queue for that user instead.
 */
async function directCaller(client: SupabaseClient, op: PendingOp): Promise<Caller | null> {
  if (!mayCall(op)) return null;
  const caller = await callerFor(client, op.userId);
  return caller && mayCall(op) ? caller : null;
}

function debtOp(c: Customer, user?: string): PendingOp {
  return newOp({ table: 'customers', action: 'update', id: c.id, data: { debt: c.debt } }, user);
}

function entryRow(c: Customer, t: Transaction): Row {
  return txRow(c.id, owner(), heldOf(t));
}

/** The debt column is a copy the page never reads: its update is sent along with `op` and not looked at. */
function sendDebt(client: SupabaseClient, c: Customer, op: PendingOp): void {
  const ref = { id: c.id };
  const debt = c.debt;
  void directCaller(client, op).then(
    (caller) => caller && updateRow(caller, 'customers', ref, { debt }, 'cust update'),
  );
}

/** The limit question's message, as markup. */
export function limitMessage(c: Customer, newDebt: number): string {
  return (
    `<b>${esc(c.name)}</b> üçün bu borc limiti <b>${fmt(newDebt - c.limit)} ₼</b> aşır. ` +
    `Yeni borc <b>${fmt(newDebt)} ₼</b> (limit: ${fmt(c.limit)} ₼) olacaq. Davam edilsin?`
  );
}

/** Records a debt or payment; a debt that would pass the limit is asked about first. */
export function tryAddTransaction(
  custId: Id,
  type: TxType,
  amount: number,
  note: string,
  onDone: (added: boolean) => void,
): void {
  const c = fC(custId);
  if (!c) {
    onDone(false);
    return;
  }
  const amt = round2(amount);
  if (type === 'borc') {
    const newDebt = c.debt + amt;
    if (newDebt > c.limit) {
      const ask = hooks.confirm;
      if (!ask) {
        onDone(false);
        return;
      }
      ask(
        'Limit Aşımı',
        limitMessage(c, newDebt),
        'Davam Et',
        () => {
          addTransaction(custId, type, amt, note);
          onDone(true);
        },
        () => onDone(false),
      );
      return;
    }
  }
  addTransaction(custId, type, amt, note);
  onDone(true);
}

export function addTransaction(custId: Id, type: TxType, amount: number, note: string): void {
  const c = fC(custId);
  if (!c) return;
  const t: Transaction = {
    id: tempId(nextStamp()),
    clientId: newClientId(),
    type,
    amount: round2(amount),
    date: td(),
    note,
    voided: false,
  };
  c.transactions.push(t);
  recalcDebt(c);
  changed();
  if (isDemo()) return;

  const client = sb;
  if (client && connected() && isTempId(c.id)) {
    // Held back until the customer's insert brings its server id.
    const held = heldOf(t);
    c._pendingSync ??= [];
    c._pendingSync.push(held);
    addTempCustTx(String(c.id), { ...held });
    return;
  }
  // In the queue before any call: a closed window or a crash loses nothing.
  const op = newOp({ table: 'transactions', action: 'insert', data: entryRow(c, t) });
  queueOp(op);
  if (!client || !connected()) {
    queueOp(debtOp(c));
    return;
  }
  // Entries of one customer reach the backend in the order they were made, never past one
  // that waits in the queue.
  void inOrder(String(c.id), async () => {
    const caller = await directCaller(client, op);
    const sent =
      caller !== null &&
      !waitsInQueue(op.opId, namesCustomer(c.id)) &&
      (await insertTransaction(caller, op.data as Row, 'tx insert', holdUntilEnded(op))).ok;
    if (sent) removeWaitingOp(op.opId);
    else queueOp(debtOp(c, op.userId));
  });
  sendDebt(client, c, op);
}

/** Voids an entry: it stays in the list, struck through, and no longer counts. */
export function deleteTransaction(custId: Id, txId: Id): void {
  const c = fC(custId);
  const t = c?.transactions.find((x) => sameId(x.id, txId));
  if (!c || !t || t.voided) return;
  t.voided = true;
  recalcDebt(c);
  changed();
  if (isDemo()) return;

  const known = !isTempId(t.id);
  const cid = t.clientId;
  if (!known && cid) {
    // Wherever its insert still waits, it goes out voided.
    voidWaitingInsert(cid);
    voidTempCustTx(cid);
    for (const h of c._pendingSync ?? []) if (h.client_id === cid) h.voided = true;
  }
  const client = sb;
  if (!known && !cid) {
    queueOp(debtOp(c));
    return;
  }
  const op = newOp(
    known
      ? { table: 'transactions', action: 'update', id: t.id, data: { voided: true } }
      : { table: 'transactions', action: 'update', clientId: cid as string, data: { voided: true } },
  );
  queueOp(op);
  if (!client || !connected() || isTempId(c.id)) {
    queueOp(debtOp(c));
    return;
  }
  // An entry whose server id is unknown may still have its insert on the way: the void follows
  // it on the customer's chain, and waits in the queue while an insert of it waits there.
  void inOrder(String(c.id), async () => {
    const ref = known ? { id: t.id } : { clientId: cid as string, owner: op.userId as string };
    const caller = await directCaller(client, op);
    const sent =
      caller !== null &&
      !waitsInQueue(op.opId, known ? () => false : insertsEntry(cid as string)) &&
      (await updateRow(caller, 'transactions', ref, { voided: true }, 'tx update', holdUntilEnded(op))).ok;
    if (sent) removeWaitingOp(op.opId);
    else queueOp(debtOp(c, op.userId));
  });
  sendDebt(client, c, op);
}

export function addCustomer(name: string, phone: string, limit: number): void {
  const id = tempId(nextStamp());
  const c: Customer = { id, clientId: newClientId(), name, phone, limit, debt: 0, transactions: [] };
  S.customers.push(c);
  changed();
  if (isDemo()) return;

  const data: Row = { owner_id: owner(), name, phone, debt_limit: limit, debt: 0, client_id: c.clientId };
  if (isSignedIn()) saveTempCust(id, data);
  const op = newOp({ table: 'customers', action: 'insert', tempId: id, data: { ...data } });
  queueOp(op);
  const client = sb;
  if (!client || !connected()) return;
  // The queue's copy waits while this call is on its way; the client id keeps the two from
  // making two rows.
  void inOrder(id, async () => {
    const caller = await directCaller(client, op);
    if (!caller) return;
    const r = await insertCustomer(caller, data, 'cust insert', holdUntilEnded(op));
    if (r.ok) {
      removeWaitingOp(op.opId);
      c.id = r.id;
      void settleCustomer(id, r.id, op.userId, c);
      return;
    }
    if (r.failure) saveTempCust(id, data);
  });
}

/**
 * Carries a change of one customer's row: written to the queue first, then sent directly when it
 * can be, and taken out when that succeeds. A change queued while it is on its way can never end
 * up in front of it; a customer still waiting for its server id waits in the queue.
 */
function carryCustomerChange(c: Customer, data: Row): void {
  if (!backendUser()) return;
  const op = newOp({ table: 'customers', action: 'update', id: c.id, data });
  queueOp(op);
  const client = sb;
  if (!client || !connected() || isTempId(c.id)) return;
  const id = c.id;
  void inOrder(String(id), async () => {
    const caller = await directCaller(client, op);
    if (!caller || waitsInQueue(op.opId, namesCustomer(id))) return;
    const r = await updateRow(caller, 'customers', { id }, data, 'cust update', holdUntilEnded(op));
    if (r.ok) removeWaitingOp(op.opId);
  });
}

export function updateCustomer(c: Customer, name: string, phone: string, limit: number): void {
  c.name = name;
  c.phone = phone;
  c.limit = limit;
  changed();
  if (isDemo()) return;
  carryCustomerChange(c, { name, phone, debt_limit: limit, details_stamp: nextStamp() });
}

/** Moves a customer to the trash; its entries and debt go with it. */
export function deleteCustomer(c: Customer): void {
  const day = td();
  c.deletedAt = day;
  S.deleted.push(c);
  for (let i = S.customers.length - 1; i >= 0; i--) {
    if (sameId(S.customers[i]?.id, c.id)) S.customers.splice(i, 1);
  }
  changed();
  if (isDemo()) return;
  carryCustomerChange(c, { deleted_at: day, removal_stamp: nextStamp() });
}

export function restoreCustomer(c: Customer): void {
  delete c.deletedAt;
  const at = S.deleted.indexOf(c);
  if (at >= 0) S.deleted.splice(at, 1);
  S.customers.push(c);
  changed();
  if (isDemo()) return;
  carryCustomerChange(c, { deleted_at: null, removal_stamp: nextStamp() });
}

export const SHOP_SAVE_FAILED = 'Xəta: yadda saxlanmadı — ';
export const SHOP_NOT_WRITTEN = 'Xəbərdarlıq: dəyişiklik bazaya yazılmadı';

export function updateShopName(name: string): void {
  S.shopName = name;
  if (isSignedIn()) me.shopName = name;
  changed();
  if (isDemo()) return;

  const user = backendUser();
  if (!user) return;
  const data: Row = { shop_name: name, name_stamp: nextStamp() };
  const op = newOp({ table: 'shops', action: 'update', id: user, data });
  // Renames arrive in the order they were made, never past one that waits in the queue: each is
  // written to the queue first and taken out when its direct call has written it.
  queueOp(op);
  const client = sb;
  if (!client || !connected()) return;
  void inOrder('shop', async () => {
    const caller = await directCaller(client, op);
    if (!caller || waitsInQueue(op.opId, namesShop())) return;
    try {
      const abort = new AbortController();
      const call = asCaller(caller, client.from('shops').update(data).eq('id', user).select()).abortSignal(
        abort.signal,
      );
      const res = await withTimeout(call, 'shop update', holdUntilEnded(op), abort);
      if (res.error) {
        if (res.status !== 0) hooks.toast?.(SHOP_SAVE_FAILED + res.error.message);
      } else if (!Array.isArray(res.data) || res.data.length === 0) {
        hooks.toast?.(SHOP_NOT_WRITTEN);
      } else removeWaitingOp(op.opId);
    } catch {
      // Stays queued.
    }
  });
}
