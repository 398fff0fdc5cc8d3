// The eight operations that change the ledger. Each applies its change in memory at once, asks for
// a fresh debt-list file, and then carries the change to the backend: directly when it can, by the
// pending-operation queue when it cannot or when the direct call fails. They sit above sync/ and
// below the page; the ledger core never imports them.

import { td } from '../ledger/dates';
import { scheduleBackup } from '../ledger/debtList';
import { esc, fmt, round2 } from '../ledger/format';
import { isTempId, tempId } from '../ledger/ids';
import { recalcDebt } from '../ledger/risk';
import { fC, S, sameId } from '../ledger/state';
import type { Customer, Id, Transaction, TxType } from '../ledger/types';
import { newClientId } from '../sync/clientId';
import { insertCustomer, insertTransaction, type Row, sb, updateRow } from '../sync/gateway';
import { isOnline } from '../sync/online';
import {
  hasWaitingOp,
  insertsEntry,
  namesCustomer,
  namesShop,
  type PendingOp,
  queueOp,
  removeWaitingOp,
  voidWaitingInsert,
} from '../sync/pending';
import { heldOf, txRow } from '../sync/rows';
import { inOrder } from '../sync/sendOrder';
import { backendUser, isDemo, isSignedIn, me } from '../sync/session';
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

/** A backend client, a signed-in user and the network: tested when an operation runs. */
function connected(): boolean {
  return sb !== null && backendUser() !== '' && isOnline();
}

function owner(): string | null {
  return backendUser() || null;
}

function debtOp(c: Customer): PendingOp {
  return { table: 'customers', action: 'update', id: c.id, data: { debt: c.debt } };
}

function entryRow(c: Customer, t: Transaction): Row {
  return txRow(c.id, owner(), heldOf(t));
}

/** The debt column is a copy the page never reads: its update is sent and not looked at. */
function sendDebt(c: Customer): void {
  const client = sb;
  if (client) void updateRow(client, 'customers', { id: c.id }, { debt: c.debt });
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
    id: tempId(Date.now()),
    clientId: newClientId(),
    type,
    amount: round2(amount),
    date: td(),
    note,
    voided: false,
  };
  c.transactions.push(t);
  recalcDebt(c);
  scheduleBackup();
  if (isDemo()) return;

  const client = sb;
  if (client && connected()) {
    if (isTempId(c.id)) {
      // Held back until the customer's insert brings its server id.
      const held = heldOf(t);
      c._pendingSync ??= [];
      c._pendingSync.push(held);
      addTempCustTx(String(c.id), { ...held });
      return;
    }
    // Entries of one customer reach the backend in the order they were made, never past one
    // that waits in the queue.
    void inOrder(String(c.id), async () => {
      const r = hasWaitingOp(namesCustomer(c.id))
        ? { ok: false }
        : await insertTransaction(client, entryRow(c, t));
      if (!r.ok) {
        queueOp({ table: 'transactions', action: 'insert', data: entryRow(c, t) });
        queueOp(debtOp(c));
      }
    });
    sendDebt(c);
    return;
  }
  queueOp({ table: 'transactions', action: 'insert', data: entryRow(c, t) });
  queueOp(debtOp(c));
}

/** Voids an entry: it stays in the list, struck through, and no longer counts. */
export function deleteTransaction(custId: Id, txId: Id): void {
  const c = fC(custId);
  const t = c?.transactions.find((x) => sameId(x.id, txId));
  if (!c || !t || t.voided) return;
  t.voided = true;
  recalcDebt(c);
  scheduleBackup();
  if (isDemo()) return;

  const known = !isTempId(t.id);
  const cid = t.clientId;
  if (!known && cid) {
    // Wherever its insert still waits, it goes out voided.
    voidWaitingInsert(cid);
    voidTempCustTx(cid);
    for (const h of c._pendingSync ?? []) if (h.client_id === cid) h.voided = true;
  }
  const user = backendUser();
  const voidOp: PendingOp | null = known
    ? { table: 'transactions', action: 'update', id: t.id, data: { voided: true } }
    : cid
      ? { table: 'transactions', action: 'update', clientId: cid, data: { voided: true } }
      : null;

  if (!known && voidOp) {
    // An entry whose server id is unknown may still have its insert on the way: the void follows
    // it on the customer's chain, and goes to the queue while an insert of it waits there.
    void inOrder(String(c.id), async () => {
      const client = sb;
      const direct = client && connected() && !isTempId(c.id) && !hasWaitingOp(insertsEntry(cid as string));
      const r = direct
        ? await updateRow(client, 'transactions', { clientId: cid as string, owner: user }, { voided: true })
        : null;
      if (!r?.ok) {
        queueOp(voidOp);
        queueOp(debtOp(c));
      } else sendDebt(c);
    });
    return;
  }
  const client = sb;
  if (client && connected() && !isTempId(c.id)) {
    if (voidOp) {
      void updateRow(client, 'transactions', { id: t.id }, { voided: true }).then((r) => {
        if (!r.ok) {
          queueOp(voidOp);
          queueOp(debtOp(c));
        }
      });
    }
    sendDebt(c);
    return;
  }
  if (voidOp) queueOp(voidOp);
  queueOp(debtOp(c));
}

export function addCustomer(name: string, phone: string, limit: number): void {
  const id = tempId(Date.now());
  const c: Customer = { id, clientId: newClientId(), name, phone, limit, debt: 0, transactions: [] };
  S.customers.push(c);
  scheduleBackup();
  if (isDemo()) return;

  const data: Row = { owner_id: owner(), name, phone, debt_limit: limit, debt: 0, client_id: c.clientId };
  const insertOp = (): PendingOp => ({ table: 'customers', action: 'insert', tempId: id, data: { ...data } });
  const client = sb;
  if (client && connected()) {
    saveTempCust(id, data);
    void insertCustomer(client, data).then((r) => {
      if (r.ok) {
        c.id = r.id;
        void settleCustomer(id, r.id, c);
        return;
      }
      if (r.failure) saveTempCust(id, data);
      // Queued as well, so the customer and its held-back entries arrive in this session; the
      // client id keeps the queue and the store from making two rows.
      queueOp(insertOp());
    });
    return;
  }
  if (isSignedIn()) saveTempCust(id, data);
  queueOp(insertOp());
}

/**
 * Sends a change of one customer's row, or queues it; a customer still waiting for its server id
 * is queued at once. A direct change is written to the queue first and taken out when it
 * succeeds, so a change queued while it is on its way can never end up in front of it.
 */
function carryCustomerChange(c: Customer, data: Row): void {
  const op: PendingOp = { table: 'customers', action: 'update', id: c.id, data };
  const client = sb;
  if (client && connected()) {
    if (isTempId(c.id)) {
      queueOp(op);
      return;
    }
    const opId = newClientId();
    queueOp({ ...op, opId });
    void inOrder(String(c.id), async () => {
      if (hasWaitingOp(namesCustomer(c.id, opId))) return;
      const r = await updateRow(client, 'customers', { id: c.id }, data);
      if (r.ok) removeWaitingOp(opId);
    });
    return;
  }
  if (backendUser()) queueOp(op);
}

export function updateCustomer(c: Customer, name: string, phone: string, limit: number): void {
  c.name = name;
  c.phone = phone;
  c.limit = limit;
  scheduleBackup();
  if (isDemo()) return;
  carryCustomerChange(c, { name, phone, debt_limit: limit });
}

/** Moves a customer to the trash; its entries and debt go with it. */
export function deleteCustomer(c: Customer): void {
  const day = td();
  c.deletedAt = day;
  S.deleted.push(c);
  for (let i = S.customers.length - 1; i >= 0; i--) {
    if (sameId(S.customers[i]?.id, c.id)) S.customers.splice(i, 1);
  }
  scheduleBackup();
  if (isDemo()) return;
  carryCustomerChange(c, { deleted_at: day });
}

export function restoreCustomer(c: Customer): void {
  delete c.deletedAt;
  const at = S.deleted.indexOf(c);
  if (at >= 0) S.deleted.splice(at, 1);
  S.customers.push(c);
  scheduleBackup();
  if (isDemo()) return;
  carryCustomerChange(c, { deleted_at: null });
}

export const SHOP_SAVE_FAILED = 'Xəta: yadda saxlanmadı — ';
export const SHOP_NOT_WRITTEN = 'Xəbərdarlıq: dəyişiklik bazaya yazılmadı';

export function updateShopName(name: string): void {
  S.shopName = name;
  if (isSignedIn()) me.shopName = name;
  scheduleBackup();
  if (isDemo()) return;

  const user = backendUser();
  const op: PendingOp = { table: 'shops', action: 'update', id: user, data: { shop_name: name } };
  const client = sb;
  if (client && connected()) {
    // Renames arrive in the order they were made, never past one that waits in the queue: each
    // is written to the queue first and taken out when its direct call has written it.
    const opId = newClientId();
    queueOp({ ...op, opId });
    void inOrder('shop', async () => {
      if (hasWaitingOp(namesShop(opId))) return;
      try {
        const res = await client.from('shops').update({ shop_name: name }).eq('id', user).select();
        if (res.error) {
          if (res.status !== 0) hooks.toast?.(SHOP_SAVE_FAILED + res.error.message);
        } else if (!Array.isArray(res.data) || res.data.length === 0) {
          hooks.toast?.(SHOP_NOT_WRITTEN);
        } else removeWaitingOp(opId);
      } catch {
        // Stays queued.
      }
    });
    return;
  }
  if (user) queueOp(op);
}
